#!/usr/bin/python3
"""The Windows package under Wine, as an installer and an operator use it:
unpack the zip, write sistema_kuv.ini with a senha from acerto-senha.exe,
start acerto.exe, search a day, correct a quantity, apply, and find it in the
database; then a start with a wrong password shows its message.

Wine has no accessibility bridge to read, so the journey watches windows by
title and the grid by the colour of its first row. scripts/windows-test runs
it with the server and the environment of the end-to-end layer, and:
  ACERTO_WINE_ZIP      the package to unpack
  WINEPREFIX           a prepared Wine prefix
"""

import os
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import fixture  # noqa: E402
import harness  # noqa: E402
from run import load_database  # noqa: E402

TIMEOUT = 60  # Wine starts slowly on a loaded machine
ODD_ROW = (186, 211, 254)
QTY = 7


def wine_env(desktop):
    env = dict(desktop.env)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LANG="pt_BR.UTF-8",
               LC_ALL="pt_BR.UTF-8")
    return env


def scramble(folder, env, password):
    out = subprocess.run(["wine", os.path.join(folder, "acerto-senha.exe")], input=password + "\n",
                         capture_output=True, text=True, env=env, cwd=folder, timeout=TIMEOUT)
    senha = out.stdout.strip()
    if out.returncode != 0 or not senha:
        raise AssertionError("acerto-senha.exe gave %r (%s)" % (senha, out.stderr.strip()))
    return senha


def write_ini(folder, senha):
    text = ("[ip]\r\ndatabase=%s\r\nlocal=%s\r\nsenha=%s\r\n\r\n[FilialMatriz]\r\nCodLogica=%d\r\n"
            % (fixture.DATABASE, harness.DB_HOST, senha, fixture.BRANCH))
    with open(os.path.join(folder, "sistema_kuv.ini"), "w", newline="") as f:
        f.write(text)


def windows_named(desktop, pattern):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                         env=desktop.env, capture_output=True, text=True)
    return out.stdout.split()


def wait_window(desktop, pattern, what):
    return harness.wait_until(lambda: windows_named(desktop, pattern), what, TIMEOUT)[0]


def wait_gone(desktop, pattern, what):
    harness.wait_until(lambda: not windows_named(desktop, pattern), what, TIMEOUT)


def geometry(desktop, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=desktop.env,
                         capture_output=True, text=True, check=True).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]), int(g["Y"])


def start(desktop, folder):
    return subprocess.Popen(["wine", os.path.join(folder, "acerto.exe")], cwd=folder,
                            env=wine_env(desktop), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def key(desktop, window, *keys):
    desktop.xdotool("windowactivate", "--sync", window)
    desktop.key(*keys)


def journey(desktop, folder, shots):
    env = wine_env(desktop)
    write_ini(folder, scramble(folder, env, harness.DB_PASSWORD))
    first = fixture_first_row()
    program = start(desktop, folder)
    try:
        main = wait_window(desktop, "^Acerto \\(Vers", "the main window")
        x, y = geometry(desktop, main)
        desktop.screenshot(os.path.join(shots, "wine-start.png"))
        # The focus starts in the start date: type the day in both fields.
        key(desktop, main, "Home")
        desktop.type(fixture.DAY)
        desktop.key("Return", "Home")
        desktop.type(fixture.DAY)
        desktop.key("Return")
        # Rows came when the first one shows the odd rows' colour.
        harness.wait_until(lambda: desktop.pixel(x + 40, y + 26) == ODD_ROW,
                           "the first row painted", TIMEOUT)
        desktop.screenshot(os.path.join(shots, "wine-search.png"))
        desktop.type(str(QTY))
        desktop.key("Return", "F5")
        wait_window(desktop, "^Aten", "the question")
        desktop.key("Return")
        harness.wait_until(lambda: len(windows_named(desktop, "^Aten")) == 1 and qtde(first) == QTY,
                           "the quantity written", TIMEOUT)
        desktop.screenshot(os.path.join(shots, "wine-applied.png"))
        desktop.key("Return")
        wait_gone(desktop, "^Aten", "the success box to close")
        key(desktop, main, "Escape")
        harness.wait_until(lambda: program.poll() is not None, "acerto.exe to end", TIMEOUT)
    finally:
        harness._end(program)


def fixture_first_row():
    """The prescription number of the day's first listed line."""
    rows = harness.sql(
        "SELECT r.numero FROM movment m JOIN venda_receita r USING (movment_id) "
        "WHERE m.data_hora BETWEEN '2024-03-12 00:00:00' AND '2024-03-12 23:59:59' "
        "AND r.filial_id = %d AND r.apagado <> 'S' ORDER BY m.movment_id LIMIT 1" % fixture.BRANCH)
    return rows[0][0]


def qtde(numero):
    rows = harness.sql("SELECT qtde FROM venda_receita WHERE numero = '%s' AND filial_id = %d"
                       % (numero, fixture.BRANCH))
    return int(rows[0][0]) if rows and rows[0][0] != "NULL" else None


def wrong_password(desktop, folder, shots):
    env = wine_env(desktop)
    write_ini(folder, scramble(folder, env, "not-the-password"))
    program = start(desktop, folder)
    try:
        # The start-up dialog is captioned with the program's name.
        dialog = wait_window(desktop, "^Acerto$", "the start-up dialog")
        desktop.screenshot(os.path.join(shots, "wine-denied.png"))
        key(desktop, dialog, "Return")
        main = wait_window(desktop, "^Acerto \\(Vers", "the main window after the dialog")
        key(desktop, main, "Escape")
        harness.wait_until(lambda: program.poll() is not None, "acerto.exe to end", TIMEOUT)
    finally:
        harness._end(program)


def main():
    shots = harness.LOGS
    os.makedirs(shots, exist_ok=True)
    load_database()
    folder = tempfile.mkdtemp(prefix="acerto-wine-")
    with zipfile.ZipFile(os.environ["ACERTO_WINE_ZIP"]) as z:
        z.extractall(folder)
    folder = os.path.join(folder, os.listdir(folder)[0])
    desktop = harness.Desktop().start()
    passed = failed = 0
    try:
        for name, step in (("search, correct, apply", journey),
                           ("wrong password", wrong_password)):
            began = time.monotonic()
            try:
                step(desktop, folder, shots)
                passed += 1
                print("ok      %-24s %5.1fs" % (name, time.monotonic() - began), flush=True)
            except Exception as e:  # noqa: BLE001 - report and go on
                failed += 1
                desktop.screenshot(os.path.join(shots, "wine-failed-%d.png" % failed))
                print("FAILED  %-24s %s" % (name, e), flush=True)
    finally:
        desktop.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
