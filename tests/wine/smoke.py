#!/usr/bin/python3
"""The Windows package under Wine, as an installer and an operator use it:
unpack the zip, write sistema_kuv.ini with a senha from acerto-senha.exe,
start acerto.exe, search a day, correct a quantity, apply, and find it in the
database; then a start with a wrong password shows the server's refusal in
the start-up dialog, and one with a settings file saved as UTF-8 with a mark
warns of it first.

The journey watches windows by title and the grid by the colour of its first
row; the dialog's text is copied with Ctrl+C (winharness.py). Run by
scripts/windows-test, with the environment described there.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# The helpers this file has always offered stay importable from it.
from winharness import (APP_TITLE, BOX_TITLE, ODD_ROW, TIMEOUT, answer, end_wine,  # noqa: E402,F401
                        fixture, geometry, harness, key, run_cases, scramble, start,
                        start_wine, unpack, wait_gone, wait_window, windows_named, wine_env,
                        write_ini)
from run import load_database  # noqa: E402

QTY = 7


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
        desktop.screenshot(os.path.join(shots, "wine-dates.png"))
        # Rows came when the first one shows the odd rows' colour.
        # Wine reports the window's place give or take its frame, so a short
        # column of pixels right of the first date's text is looked at.
        harness.wait_until(
            lambda: any(desktop.pixel(x + 76, y + dy) == ODD_ROW for dy in range(0, 48, 4)),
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
        desktop.screenshot(os.path.join(shots, "wine-journey-end.png"))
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
        # The start-up dialog is captioned with the program's name and says
        # why the server turned the program away.
        wait_window(desktop, APP_TITLE, "the start-up dialog")
        desktop.screenshot(os.path.join(shots, "wine-denied.png"))
        box = answer(desktop, APP_TITLE)
        if (box.caption != "acerto" or not box.text.startswith("Access denied for user 'root'@")
                or box.buttons != ["OK"]):
            raise AssertionError("the start-up dialog: %r" % box)
        main = wait_window(desktop, "^Acerto \\(Vers", "the main window after the dialog")
        key(desktop, main, "Escape")
        harness.wait_until(lambda: program.poll() is not None, "acerto.exe to end", TIMEOUT)
    finally:
        harness._end(program)


def utf8_mark(desktop, folder, shots):
    """A settings file saved as UTF-8 with a mark: Windows loses its first
    section, so the operator is told before the window opens, and the
    program starts all the same (Wine, unlike Windows, reads the file)."""
    env = wine_env(desktop)
    write_ini(folder, scramble(folder, env, harness.DB_PASSWORD))
    path = os.path.join(folder, "sistema_kuv.ini")
    with open(path, "rb") as f:
        content = f.read()
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbf" + content)
    program = start(desktop, folder)
    try:
        box = answer(desktop, BOX_TITLE)
        desktop.screenshot(os.path.join(shots, "wine-utf8-mark.png"))
        if (not box.text.startswith("O arquivo sistema_kuv.ini está gravado em UTF-8 com marca (BOM)")
                or "ANSI ou Unicode (UTF-16 LE)" not in box.text or box.buttons != ["OK"]):
            raise AssertionError("the warning: %r" % box)
        main = wait_window(desktop, "^Acerto \\(Vers", "the main window after the warning")
        key(desktop, main, "Escape")
        harness.wait_until(lambda: program.poll() is not None, "acerto.exe to end", TIMEOUT)
    finally:
        harness._end(program)


def main():
    shots = harness.LOGS
    os.makedirs(shots, exist_ok=True)
    load_database()
    folder = unpack(os.environ["ACERTO_WINE_ZIP"])
    desktop = harness.Desktop().start()
    start_wine(desktop)
    try:
        passed, failed = run_cases(desktop, (
            ("search, correct, apply", lambda d: journey(d, folder, shots)),
            ("wrong password", lambda d: wrong_password(d, folder, shots)),
            ("settings saved as UTF-8 with a mark",
             lambda d: utf8_mark(d, folder, shots))), prefix="smoke")
    finally:
        end_wine()
        desktop.stop()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
