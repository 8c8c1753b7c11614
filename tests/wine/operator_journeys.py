#!/usr/bin/python3
"""More of the operator's day with the packed program under Wine: searching,
each way a typed quantity is committed, a refused quantity, an apply that
stops at a row, a lost server and a lost connection, Escape, the corrections
journal where the Windows build keeps it by default. Each journey
starts acerto.exe afresh with the quantities as loaded. What they check is
what the operator sees (the boxes' texts, the grid's colours) and what
reached the database (winharness.py says how these are read).

  operator_journeys.py [-k TEXT]...   only the journeys whose name contains a TEXT
"""

import argparse
import csv
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import winharness as w  # noqa: E402
from winharness import fixture, harness, wait_until  # noqa: E402
from run import load_database, reset_quantities  # noqa: E402

DAY_NUMBERS = {row[4] for row in fixture.build()[1][fixture.DAY]}
DAY_ROWS = len(DAY_NUMBERS)


class Context:
    def __init__(self, desktop, program):
        self.desktop = desktop
        self.p = program

    def key(self, *keys):
        self.p.key(*keys)

    def type(self, text):
        self.p.type(text)

    def box(self, want, title=w.BOX_TITLE, caption="Atenção", buttons=("OK",)):
        """Reads the box now shown, checks it and answers it with Enter."""
        box = w.answer(self.desktop, title)
        got = (box.caption, box.text, tuple(box.buttons))
        if got != (caption, want, tuple(buttons)):
            raise AssertionError("the box: got %r, want %r" % (got, (caption, want, buttons)))
        return box

    def dates(self, first, last):
        """The two dates typed from the start-date field; Enter in the end
        date searches."""
        self.key("Home")
        self.desktop.type(first)
        self.desktop.key("Return", "Home")
        self.desktop.type(last)
        self.desktop.key("Return")

    def search_day(self):
        self.dates(fixture.DAY, fixture.DAY)
        return w.wait_grid(self.desktop, "the day's rows with the first current",
                           lambda g: g.current() == 0 and g.rows() == DAY_ROWS)

    def go_to_row(self, row):
        here = w.grid(self.desktop).current()
        if row != here:
            self.key(*(["Down"] if row > here else ["Up"]) * abs(row - here))
        return self.wait_current(row)

    def wait_current(self, row):
        return w.wait_grid(self.desktop, "the current row %d" % row,
                           lambda g: g.current() == row)

    def apply(self):
        """F5, Yes, and the success box answered."""
        self.key("F5")
        self.box(w.QUESTION, buttons=("Sim", "Não"))
        self.box(w.SUCCESS)


def assert_equal(got, want, what):
    if got != want:
        raise AssertionError("%s: got %r, want %r" % (what, got, want))


def changed_values():
    return sorted(q for _, q in w.changed())


JOURNEYS = []


def journey(*cases):
    """Registers a journey; with cases, one per (name, value)."""
    def register(fn):
        if not cases:
            JOURNEYS.append((fn.__name__, lambda ctx: fn(ctx)))
        for name, value in cases:
            JOURNEYS.append(("%s[%s]" % (fn.__name__, name), lambda ctx, v=value: fn(ctx, v)))
        return fn
    return register


# ---------------------------------------------------------------------------
# Search


@journey()
def search_lists_the_day_with_enter_through_the_dates(ctx):
    g = ctx.search_day()
    assert all(g.has_text(r) for r in range(DAY_ROWS)), "a day's row shows no quantity"


@journey(("no lines that day", ("01012024", "01012024", w.NO_DATA)),
         ("end before start", ("13032024", "12032024", w.BAD_RANGE)))
def search_refused(ctx, case):
    first, last, message = case
    ctx.search_day()
    ctx.go_to_row(3)
    ctx.type("9")
    ctx.desktop.key("Return")
    ctx.key("F4")  # to the start date
    ctx.dates(first, last)
    ctx.box(message)
    if message == w.BAD_RANGE:
        # The list and its correction stay: the apply writes it.
        assert_equal(w.grid(ctx.desktop).current(), 3, "the current row")
        ctx.apply()
        assert_equal(changed_values(), ["9"], "quantities changed")
    else:
        w.wait_grid(ctx.desktop, "the grid emptied", lambda g: g.current() is None)
        ctx.key("F5")
        assert w.no_box(ctx.desktop), "F5 on an empty list showed a box"
        assert_equal(w.changed(), [], "quantities changed")


# ---------------------------------------------------------------------------
# A typed quantity is committed by Enter, Tab, Down or the apply itself;
# nothing reaches the database before the apply.


@journey(("Enter", (["Return"], 0)), ("Tab", (["Tab"], 1)), ("Down", (["Down"], 1)),
         ("F5 with the text pending", ([], 0)))
def correct_then_apply(ctx, case):
    keys, move = case
    ctx.search_day()
    ctx.go_to_row(2)
    ctx.type("7")
    if keys:
        ctx.desktop.key(*keys)
        ctx.wait_current(2 + move)
        assert_equal(w.changed(), [], "written before the apply")
    ctx.apply()
    got = w.changed()
    assert_equal([q for _, q in got], ["7"], "quantities changed")
    assert got[0][0] in DAY_NUMBERS, "%s is not a line of the day" % got[0][0]
    # Back on the row the operator was on.
    ctx.wait_current(2 + move)


# ---------------------------------------------------------------------------
# Quantities the entry rules turn down


@journey()
def refused_quantity_stays_in_the_cell(ctx):
    ctx.search_day()
    ctx.go_to_row(2)
    ctx.type("12-")
    ctx.desktop.key("Return")
    ctx.box(w.INVALID)
    # The editor still holds the text: one character less and a 7 give 127.
    ctx.desktop.key("BackSpace")
    ctx.type("7")
    ctx.desktop.key("Return")
    ctx.wait_current(2)
    assert_equal(w.changed(), [], "written before the apply")
    ctx.apply()
    assert_equal(changed_values(), ["127"], "quantities changed")


@journey()
def negative_quantity_warns_and_the_apply_stops_there(ctx):
    ctx.search_day()
    ctx.go_to_row(2)
    ctx.type("-3")
    ctx.desktop.key("Tab")
    ctx.box(w.INVALID)  # the warning: the value stays and the move goes on
    ctx.wait_current(3)
    ctx.key("F5")
    ctx.box(w.QUESTION, buttons=("Sim", "Não"))
    ctx.box(w.INVALID)
    ctx.wait_current(2)
    assert_equal(w.changed(), [], "written after the failed check")
    ctx.type("6")
    ctx.desktop.key("Return")
    ctx.apply()
    assert_equal(changed_values(), ["6"], "quantities changed")


# ---------------------------------------------------------------------------
# An apply stops at a row without quantity and writes nothing


@journey()
def apply_stops_at_a_row_without_quantity(ctx):
    ctx.dates(fixture.BAD_DAY, fixture.BAD_DAY)
    g = w.wait_grid(ctx.desktop, "three rows", lambda g: g.current() == 0 and g.rows() == 3)
    empty = [r for r in range(3) if not g.has_text(r)]
    assert_equal(len(empty), 1, "rows without quantity")
    other = 2 if empty[0] != 2 else 1
    ctx.go_to_row(other)
    ctx.type("5")
    ctx.desktop.key("Return")
    ctx.key("F5")
    ctx.box(w.QUESTION, buttons=("Sim", "Não"))
    ctx.box(w.INVALID)
    ctx.wait_current(empty[0])
    assert_equal(w.changed(), [], "written despite the failure")
    ctx.type("4")
    ctx.desktop.key("Return")
    ctx.apply()
    assert_equal(changed_values(), ["4", "5"], "quantities changed")
    numero = harness.sql("SELECT v.numero FROM venda_receita v JOIN %s.venda_receita s "
                         "USING (venda_receita_id) WHERE s.qtde IS NULL" % fixture.SEED_DATABASE)
    assert_equal(dict(w.changed()).get(numero[0][0]), "4", "the row that had no quantity")


# ---------------------------------------------------------------------------
# The server goes away and comes back


@journey()
def connection_killed_by_the_server(ctx):
    ctx.search_day()
    before = w.program_connections()
    assert_equal(len(before), 1, "the program's connections")
    w.kill_connections()
    wait_until(lambda: not w.program_connections(), "the connection gone")
    # The next search connects again and lists the day.
    ctx.go_to_row(4)
    ctx.key("F3")
    ctx.wait_current(0)
    after = w.program_connections()
    assert len(after) == 1 and after != before, "connections %s, then %s" % (before, after)
    # So does the apply, after another loss.
    ctx.go_to_row(1)
    ctx.type("7")
    ctx.desktop.key("Return")
    w.kill_connections()
    wait_until(lambda: not w.program_connections(), "the connection gone")
    ctx.apply()
    assert_equal(changed_values(), ["7"], "quantities changed")


@journey()
def search_while_the_server_is_down(ctx):
    ctx.search_day()
    try:
        w.db_ctl("stop")
        ctx.key("F3")
        # The error display, captioned with the program's name; 10061 is
        # Windows' "connection refused".
        ctx.box("Can't connect to server on '%s' (10061)" % harness.DB_HOST, w.APP_TITLE,
                "acerto")
        w.wait_grid(ctx.desktop, "the grid emptied", lambda g: g.current() is None)
    finally:
        w.db_ctl("start")
    ctx.key("F3")
    w.wait_grid(ctx.desktop, "the day's rows again",
                lambda g: g.current() == 0 and g.rows() == DAY_ROWS)
    assert ctx.p.running()


# ---------------------------------------------------------------------------
# The corrections journal, by default in the user's %LOCALAPPDATA%


JOURNAL_HEADER = ("data_hora;usuario;estacao;servidor;banco;filial;movment_id;num_receita;"
                  "data_venda;produto;qtde_anterior;qtde_nova;resultado;mensagem;sessao;id;seq;"
                  "hash")


def journal_folder(ctx):
    """%LOCALAPPDATA%\\acerto\\diario of the prefix, as Wine resolves it,
    as a path of this machine."""
    env = w.wine_env(ctx.desktop)
    local = subprocess.run(["wine", "cmd", "/c", "echo", "%LOCALAPPDATA%"], env=env,
                           capture_output=True, text=True, timeout=w.TIMEOUT).stdout.strip()
    assert local and "%" not in local, "LOCALAPPDATA under Wine: %r" % local
    unix = subprocess.run(["winepath", "-u", local], env=env, capture_output=True, text=True,
                          timeout=w.TIMEOUT).stdout.strip()
    assert os.path.isabs(unix), "winepath gave %r for %r" % (unix, local)
    return os.path.join(unix, "acerto", "diario")


@journey()
def apply_recorded_in_the_default_journal(ctx):
    folder = journal_folder(ctx)
    shutil.rmtree(folder, ignore_errors=True)  # the lines of earlier journeys; made again
    ctx.search_day()
    ctx.go_to_row(2)
    ctx.type("7")
    ctx.desktop.key("Return")
    ctx.wait_current(2)
    months = {time.strftime("%Y-%m")}
    ctx.apply()
    months.add(time.strftime("%Y-%m"))
    rows = harness.sql("SELECT v.movment_id, v.numero, IFNULL(s.qtde, ''), v.qtde "
                       "FROM venda_receita v "
                       "JOIN %s.venda_receita s USING (venda_receita_id) "
                       "WHERE NOT v.qtde <=> s.qtde" % fixture.SEED_DATABASE)
    assert_equal([r[3] for r in rows], ["7"], "quantities changed")
    movment_id, numero, before, _ = rows[0]

    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if len(names) != 1 or names[0] not in ["correcoes-%s.csv" % m for m in months]:
        raise AssertionError("the journal's files in %s: %r" % (folder, names))
    with open(os.path.join(folder, names[0]), "rb") as f:
        data = f.read()
    assert data.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte-order mark: %r" % data[:16]
    assert data.endswith(b"\r\n"), "the last line not ended by CR LF: %r" % data[-16:]
    lines = data[3:].split(b"\r\n")[:-1]
    bare = [l for l in lines if b"\n" in l or b"\r" in l]
    assert not bare, "lines not ended by CR LF: %r" % bare
    assert_equal(lines[0].decode("utf-8"), JOURNAL_HEADER, "the header")
    records = list(csv.reader([l.decode("utf-8") for l in lines[1:]], delimiter=";"))
    # The statement's line before it was sent, then the one that settles it.
    assert_equal(len(records), 2, "the journal's lines after the header")
    assert_equal(records[0][15], records[1][15], "one statement's id")
    for got, result, seq in ((records[0], "enviada", "1"), (records[1], "gravada", "2")):
        assert_equal(len(got), 18, "fields of %r" % got)
        assert_equal((got[3], got[4], got[5]),
                     (harness.DB_HOST, fixture.DATABASE, str(fixture.BRANCH)),
                     "servidor, banco, filial")
        assert_equal((got[6], got[7], got[10], got[11], got[12], got[13], got[16]),
                     (movment_id, "'" + numero, before, "7", result, "", seq),
                     "movment_id, num_receita, qtde_anterior, qtde_nova, resultado, mensagem, seq")
        assert time.strptime(got[0], "%Y-%m-%d %H:%M:%S").tm_year > 2000, "data_hora %r" % got[0]
        assert got[1] and got[2], "usuario %r, estacao %r" % (got[1], got[2])
        assert got[14].isdigit(), "sessao %r" % got[14]


# ---------------------------------------------------------------------------
# Escape ends the program at once, unapplied corrections dropped


def _typed(ctx):
    ctx.search_day()
    ctx.go_to_row(2)
    ctx.type("7")


def _committed(ctx):
    _typed(ctx)
    ctx.desktop.key("Return")
    ctx.wait_current(2)


@journey(("before a search", lambda ctx: None), ("a quantity being typed", _typed),
         ("a correction not applied", _committed))
def escape_ends_the_program(ctx, before):
    before(ctx)
    ctx.desktop.key("Escape")
    ctx.p.wait_exit()
    assert w.no_box(ctx.desktop, 0.5), "a box after Escape"
    assert_equal(w.changed(), [], "quantities changed")


# ---------------------------------------------------------------------------


def main():
    # A time-out or Ctrl+C still ends Wine and the desktop.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    parser = argparse.ArgumentParser()
    parser.add_argument("-k", action="append", default=[])
    args = parser.parse_args()
    selected = [(n, f) for n, f in JOURNEYS if not args.k or any(k in n for k in args.k)]
    load_database()
    folder = w.unpack(os.environ["ACERTO_WINE_ZIP"])
    desktop = harness.Desktop().start()
    w.start_wine(desktop)
    try:
        w.write_ini(folder, w.scramble(folder, w.wine_env(desktop), harness.DB_PASSWORD))

        running = []

        def one(fn):
            def run(desktop):
                running.append(w.Program(desktop, folder))
                fn(Context(desktop, running[-1].start()))
            return run

        def stop():
            while running:
                running.pop().stop()
        passed, failed = w.run_cases(desktop, [(n, one(f)) for n, f in selected],
                                     before=reset_quantities, after=stop)
    finally:
        w.end_wine()
        desktop.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not selected else 0


if __name__ == "__main__":
    sys.exit(main())
