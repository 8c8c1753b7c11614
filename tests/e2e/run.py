#!/usr/bin/python3
"""Runs the operator journeys against the built program; scripts/e2e starts
it. Each journey gets a fresh program and database state; a failing one
leaves a screenshot and the program's output in the log folder.

  run.py [-k TEXT]...   only the journeys whose name contains a TEXT
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fixture  # noqa: E402
import harness  # noqa: E402
import journeys  # noqa: E402


def load_database():
    sql, listed = fixture.build()
    harness.sql("DROP DATABASE IF EXISTS %s; DROP DATABASE IF EXISTS %s; "
                "CREATE DATABASE %s DEFAULT CHARACTER SET latin1 COLLATE latin1_swedish_ci; "
                "CREATE DATABASE %s" % (fixture.DATABASE, fixture.SEED_DATABASE,
                                        fixture.DATABASE, fixture.SEED_DATABASE), "mysql")
    with open(os.path.join(harness.ROOT, "scripts", "sql", "schema.sql"), encoding="utf-8") as f:
        schema = f.read()
    subprocess.run(["mariadb", "--defaults-file=%s" % harness.DB_CNF,
                    "--default-character-set=utf8mb4", fixture.DATABASE],
                   input=schema + "\n" + sql, text=True, check=True)
    # The quantities as loaded, to put back before every journey.
    harness.sql("CREATE TABLE %s.venda_receita AS SELECT venda_receita_id, qtde FROM "
                "%s.venda_receita" % (fixture.SEED_DATABASE, fixture.DATABASE))
    return listed


def reset_quantities():
    harness.sql("UPDATE venda_receita v JOIN %s.venda_receita s USING (venda_receita_id) "
                "SET v.qtde = s.qtde WHERE NOT v.qtde <=> s.qtde" % fixture.SEED_DATABASE)


JOURNEY_LIMIT = 150  # seconds; a journey that hangs fails, the others still run


def _terminated(signum, frame):
    raise SystemExit(128 + signum)


def _too_long(signum, frame):
    raise harness.Timeout("the journey took more than %d s" % JOURNEY_LIMIT)


def main():
    # A time-out or Ctrl+C still ends the desktop and the program.
    signal.signal(signal.SIGTERM, _terminated)
    signal.signal(signal.SIGALRM, _too_long)
    parser = argparse.ArgumentParser()
    parser.add_argument("-k", action="append", default=[])
    args = parser.parse_args()
    selected = [j for j in journeys.JOURNEYS
                if not args.k or any(k in j.name for k in args.k)]
    os.makedirs(harness.LOGS, exist_ok=True)

    start = time.monotonic()
    listed = load_database()
    desktop = harness.Desktop().start()
    passed, failed = [], []
    try:
        for j in selected:
            reset_quantities()
            t0 = time.monotonic()
            program = harness.Program(desktop, j.name, fixture.DATABASE, fixture.BRANCH)
            ctx = journeys.Context(desktop, program, listed)
            signal.alarm(JOURNEY_LIMIT)
            try:
                program.start()
                j.run(ctx)
                passed.append(j.name)
                print("ok      %5.1fs  %s" % (time.monotonic() - t0, j.name), flush=True)
            except Exception as e:
                failed.append(j.name)
                stem = os.path.join(harness.LOGS, re.sub(r"[^A-Za-z0-9_.-]+", "_", j.name))
                desktop.screenshot(stem + ".png")
                detail = (str(e) if isinstance(e, AssertionError)
                          else traceback.format_exc().rstrip())
                print("FAILED  %5.1fs  %s\n        %s" % (
                    time.monotonic() - t0, j.name, detail.replace("\n", "\n        ")),
                    flush=True)
                with open(stem + ".txt", "w") as f:
                    f.write(traceback.format_exc())
            finally:
                signal.alarm(0)
                program.stop()
                if j.name in failed and os.path.exists(program.log):
                    shutil.copy(program.log, stem + ".log")
    finally:
        desktop.stop()
    print()
    if failed:
        print("failed journeys (screenshots and output in %s):" % harness.LOGS)
        for name in failed:
            print("  " + name)
    print("%d passed, %d failed (%.0f s)" % (len(passed), len(failed), time.monotonic() - start))
    return 1 if failed or not selected else 0


if __name__ == "__main__":
    sys.exit(main())
