"""The operator journeys: each runs against a fresh program that has just
opened its window, with the database's quantities as loaded."""

import csv
import os
import select
import shutil
import subprocess

import fixture
import harness
from harness import QTY, RECEITA, wait_until

JOURNEYS = []

QUESTION = "Deseja atualizar as quantidades das receitas?"
SUCCESS = "Quantidades atualizada com sucesso!!!"
INVALID = "Quantidade inválida."


class Journey:
    def __init__(self, name, fn, case):
        self.name = name
        self.fn = fn
        self.case = case

    def run(self, ctx):
        if self.case is None:
            self.fn(ctx)
        else:
            self.fn(ctx, self.case)


def journey(*cases):
    """Registers a journey; with cases, one journey per case (name, value)."""
    def register(fn):
        if not cases:
            JOURNEYS.append(Journey(fn.__name__, fn, None))
        for name, value in cases:
            JOURNEYS.append(Journey("%s[%s]" % (fn.__name__, name), fn, value))
        return fn
    return register


class Context:
    def __init__(self, desktop, program, listed):
        self.desktop = desktop
        self.p = program
        self.listed = listed

    def key(self, *keys):
        self.desktop.key(*keys)

    def type(self, text):
        self.desktop.type(text)

    def search_day(self):
        grid = self.p.search(fixture.DAY)
        wait_until(lambda: grid.rows() == len(self.listed[fixture.DAY]), "the day's rows")
        grid.wait_current(0, QTY)
        return grid

    def go_to_row(self, grid, row):
        here = grid.current()[0]
        if row != here:
            self.key(*(["Down"] if row > here else ["Up"]) * abs(row - here))
        grid.wait_current(row, grid.current()[1])

    def apply(self):
        """F5, Yes, and the success box answered; returns nothing."""
        self.key("F5")
        assert_equal(self.p.answer("Return", harness.BOX_CAPTION), QUESTION, "question")
        assert_equal(self.p.answer("Return", harness.BOX_CAPTION), SUCCESS, "after the apply")

    def stored(self, receita):
        rows = harness.sql("SELECT qtde FROM venda_receita WHERE numero = '%s'" % receita)
        assert len(rows) == 1, rows
        return None if rows[0][0] == "NULL" else rows[0][0]

    def seed(self, receita):
        rows = harness.sql("SELECT s.qtde FROM venda_receita v JOIN %s.venda_receita s "
                           "USING (venda_receita_id) WHERE v.numero = '%s'"
                           % (fixture.SEED_DATABASE, receita))
        return None if rows[0][0] == "NULL" else rows[0][0]


def assert_equal(got, want, what):
    if got != want:
        raise AssertionError("%s: got %r, want %r" % (what, got, want))


# ---------------------------------------------------------------------------
# Search


@journey()
def search_lists_the_day_with_enter_through_the_dates(ctx):
    p = ctx.p
    p.wait_focus("Data inicial")
    ctx.key("Home")
    ctx.type(fixture.DAY)
    ctx.key("Return")
    p.wait_focus("Data final")
    ctx.key("Home")
    ctx.type(fixture.DAY)
    ctx.key("Return")
    p.wait_focus("grid")
    grid = p.grid()
    want = ctx.listed[fixture.DAY]
    wait_until(lambda: grid.rows() == len(want), "%d rows" % len(want))
    assert_equal(grid.headers(), harness.COLUMNS, "column titles")
    got = sorted(grid.row_texts(r) for r in range(grid.rows()))
    assert_equal(got, sorted(want), "the rows")
    grid.wait_current(0, QTY)


@journey(("no lines that day", ("01012024", "01012024", "Não existem dados para essa seleção")),
         ("end before start", ("13032024", "12032024",
                               "Você não pode definir a data inicial maior que a data final.")))
def search_refused_keeps_the_list(ctx, case):
    first, last, message = case
    p = ctx.p
    grid = ctx.search_day()
    ctx.go_to_row(grid, 3)
    ctx.type("9")
    ctx.key("Return")
    p.set_date("Data inicial", first)
    p.set_date("Data final", last)
    ctx.key("F3")
    assert_equal(p.answer("Return", harness.BOX_CAPTION), message, "the box")
    p.wait_focus("Data inicial")
    if message.startswith("Você"):
        assert_equal(grid.text(3, QTY), "9", "the pending correction")
    else:
        wait_until(grid.is_empty, "the grid emptied")


# ---------------------------------------------------------------------------
# Correcting a quantity: each commit point, then the value reaches the
# database through an apply.

COMMIT_POINTS = [
    ("Enter", (["Return"], 0)),
    ("Tab", (["Tab"], 1)),
    ("Down", (["Down"], 1)),
    ("F5 with the text pending", ([], 0)),
]


@journey(*COMMIT_POINTS)
def correct_then_apply(ctx, case):
    keys, move = case
    grid = ctx.search_day()
    row = 2
    ctx.go_to_row(grid, row)
    receita = grid.text(row, RECEITA)
    ctx.type("7")
    if keys:
        ctx.key(*keys)
        wait_until(lambda: grid.text(row, QTY) == "7", "the cell to show 7")
        grid.wait_current(row + move, QTY)
        assert_equal(ctx.stored(receita), ctx.seed(receita), "stored before the apply")
    ctx.apply()
    assert_equal(ctx.stored(receita), "7", "stored after the apply")
    assert_equal(grid.text(row, QTY), "7", "the cell after the apply")
    changed = harness.sql("SELECT count(*) FROM venda_receita v JOIN %s.venda_receita s "
                          "USING (venda_receita_id) WHERE NOT v.qtde <=> s.qtde"
                          % fixture.SEED_DATABASE)
    assert_equal(changed, [["1"]], "rows changed in the database")


# ---------------------------------------------------------------------------
# Applying with a failing row


@journey()
def apply_stops_at_a_row_without_quantity(ctx):
    p = ctx.p
    grid = p.search(fixture.BAD_DAY)
    wait_until(lambda: grid.rows() == 3, "three rows")
    empty = [r for r in range(3) if grid.text(r, QTY) == ""]
    assert_equal(len(empty), 1, "rows without quantity")
    # A correction on another row first: it must not be written.
    other = 0 if empty[0] != 0 else 1
    ctx.go_to_row(grid, other)
    other_receita = grid.text(other, RECEITA)
    ctx.type("5")
    ctx.key("Return")
    ctx.key("F5")
    p.answer("Return", harness.BOX_CAPTION)  # the question
    assert_equal(p.answer("Return", harness.BOX_CAPTION), INVALID, "the check's box")
    p.wait_focus("grid")
    grid.wait_current(empty[0], QTY)
    assert_equal(ctx.stored(other_receita), ctx.seed(other_receita), "written despite the failure")
    ctx.type("4")
    ctx.key("Return")
    ctx.apply()
    assert_equal(ctx.stored(grid.text(empty[0], RECEITA)), "4", "the filled quantity")
    assert_equal(ctx.stored(other_receita), "5", "the other correction")


@journey()
def apply_reports_a_row_the_server_refuses(ctx):
    p = ctx.p
    grid = ctx.search_day()
    receitas = [grid.text(r, RECEITA) for r in (1, 2, 3)]
    ctx.go_to_row(grid, 1)
    for value in ("5", str(fixture.REFUSED_QTDE), "6"):
        ctx.type(value)
        ctx.key("Down")
    grid.wait_current(4, QTY)
    ctx.key("F5")
    p.answer("Return", harness.BOX_CAPTION)
    box = p.box(harness.ERROR_CAPTION)
    assert box.text.startswith("Transacao: ") and fixture.REFUSED_MESSAGE in box.text, box
    p.answer("Return", harness.ERROR_CAPTION)
    assert_equal([ctx.stored(r) for r in receitas],
                 ["5", ctx.seed(receitas[1]), ctx.seed(receitas[2])], "stored after the failure")
    # The operator fixes the refused row; the next apply writes the rest.
    ctx.go_to_row(grid, 2)
    ctx.type("8")
    ctx.key("Return")
    ctx.apply()
    assert_equal([ctx.stored(r) for r in receitas], ["5", "8", "6"], "stored at last")


@journey()
def apply_stops_at_a_prescription_renumbered_meanwhile(ctx):
    """Two prescriptions of one sale line; after the search another program
    renumbers the one corrected: the apply writes the rows before it, stops
    there with a box naming its number, and sends nothing after it."""
    p = ctx.p
    want = ctx.listed[fixture.TWIN_DAY]
    grid = p.search(fixture.TWIN_DAY)
    wait_until(lambda: grid.rows() == len(want), "%d rows" % len(want))
    grid.wait_current(0, QTY)
    first, twin, other, last = (row[RECEITA] for row in want)
    renumbered = "770001-A"
    for receita, value in ((first, "5"), (twin, "6"), (last, "7")):
        ctx.go_to_row(grid, grid.row_of(receita))
        ctx.type(value)
        ctx.key("Return")
    harness.sql("UPDATE venda_receita SET numero = '%s' WHERE numero = '%s'" % (renumbered, twin))
    try:
        ctx.key("F5")
        assert_equal(p.answer("Return", harness.BOX_CAPTION), QUESTION, "question")
        box = p.box(harness.ERROR_CAPTION)
        assert_equal(box.text, 'A receita nº "%s" foi alterada por outro programa '
                     "depois da pesquisa; a quantidade dela e as das correções seguintes não "
                     "foram gravadas. Pesquise novamente." % twin, "the box")
        p.answer("Return", harness.ERROR_CAPTION)
        assert_equal([ctx.stored(r) for r in (first, renumbered, other, last)],
                     ["5", ctx.seed(renumbered), ctx.seed(other), ctx.seed(last)], "stored")
        assert_equal([grid.text(grid.row_of(r), QTY) for r in (first, twin, other, last)],
                     ["5", "6", "2", "7"], "the grid")
        # Searched again, the corrections go through.
        ctx.key("F3")
        p.wait_focus("grid")
        wait_until(lambda: renumbered in grid.column(RECEITA), "the new number listed")
        for receita, value in ((renumbered, "6"), (last, "7")):
            ctx.go_to_row(grid, grid.row_of(receita))
            ctx.type(value)
            ctx.key("Return")
        ctx.apply()
        assert_equal([ctx.stored(r) for r in (first, renumbered, other, last)],
                     ["5", "6", ctx.seed(other), "7"], "stored at last")
    finally:
        harness.sql("UPDATE venda_receita SET numero = '%s' WHERE numero = '%s'"
                    % (twin, renumbered))


@journey()
def two_desks_never_write_over_each_other(ctx):
    """Two operators on two displays correct the same prescription after
    searching the same day: the first to apply writes; the other's apply
    stops there with a box giving the quantity stored now, writes nothing
    over it, and goes through once searched again. Each desk's journal holds
    its own lines."""
    def folder(desktop):
        return os.path.join(desktop.env["HOME"], ".local", "state", "acerto", "diario")

    # Earlier journeys on this desktop applied too: its journal starts empty
    # here, and acerto makes the folder again at its next apply.
    shutil.rmtree(folder(ctx.desktop), ignore_errors=True)
    desktop2 = harness.Desktop(beside=ctx.desktop).start()
    desk2 = None
    try:
        desk2 = harness.Program(desktop2, "second desk", fixture.DATABASE, fixture.BRANCH).start()
        ctx2 = Context(desktop2, desk2, ctx.listed)
        grid1, grid2 = ctx.search_day(), ctx2.search_day()
        row = 2
        receita = grid1.text(row, RECEITA)
        for c, grid, value in ((ctx2, grid2, "8"), (ctx, grid1, "9")):
            c.go_to_row(grid, row)
            c.type(value)
            c.key("Return")
            wait_until(lambda: grid.text(row, QTY) == value, "the cell to show " + value)
        ctx2.apply()
        assert_equal(ctx.stored(receita), "8", "stored by the second desk")

        ctx.key("F5")
        assert_equal(ctx.p.answer("Return", harness.BOX_CAPTION), QUESTION, "question")
        assert_equal(ctx.p.answer("Return", harness.ERROR_CAPTION),
                     'A quantidade da receita nº "%s" foi alterada por outro programa depois '
                     "da pesquisa (agora 8); a quantidade dela não foi gravada. Pesquise "
                     "novamente." % receita, "the first desk's box")
        assert_equal(ctx.stored(receita), "8", "stored after the first desk's stop")

        ctx.key("F3")
        wait_until(lambda: grid1.text(row, QTY) == "8", "the first desk to show 8")
        ctx.go_to_row(grid1, row)
        ctx.type("9")
        ctx.key("Return")
        ctx.apply()
        assert_equal(ctx.stored(receita), "9", "stored at last")

        def journal(desktop):
            files = os.listdir(folder(desktop))
            assert_equal(len(files), 1, "journal files in " + folder(desktop))
            with open(os.path.join(folder(desktop), files[0]), encoding="utf-8-sig",
                      newline="") as f:
                return [line[11:13] for line in list(csv.reader(f, delimiter=";"))[1:]]
        # Each statement: its line before it was sent, then what the server did.
        assert_equal(journal(desktop2), [["8", "enviada"], ["8", "gravada"]],
                     "the second desk's journal")
        assert_equal(journal(ctx.desktop), [["9", "enviada"], ["9", "alterada por outro programa"],
                                            ["9", "enviada"], ["9", "gravada"]],
                     "the first desk's journal")
    finally:
        if desk2 is not None:
            desk2.stop()
        desktop2.stop()


# ---------------------------------------------------------------------------
# The server goes away and comes back


@journey()
def search_after_the_server_was_lost(ctx):
    p = ctx.p
    grid = ctx.search_day()
    try:
        harness.db_ctl("stop")
        ctx.key("F3")
        box = p.box(harness.ERROR_CAPTION)
        assert box.text, box
        p.answer("Return", harness.ERROR_CAPTION)
        wait_until(grid.is_empty, "the grid emptied")
    finally:
        harness.db_ctl("start")
    ctx.key("F3")
    p.wait_focus("grid")
    wait_until(lambda: grid.rows() == len(ctx.listed[fixture.DAY]), "the day's rows again")
    assert p.running()


# ---------------------------------------------------------------------------
# The keyboard table: each command key from each place the focus can be.
# Before each key a search has listed the day and the current row is the
# fourth, so a search is told by the current row going back to the first.


def _focus_on(ctx, where):
    p = ctx.p
    if where == "Data inicial (no search)":
        p.wait_focus("Data inicial")
        return
    grid = ctx.search_day()
    ctx.go_to_row(grid, 3)
    if where == "grid":
        return
    if where == "Data inicial":
        ctx.key("F4")
    else:
        ctx.desktop.click(p.date_field("Data final"))
        p.wait_focus("Data final")
        tabs = {"Data final": 0, "Pesquisar (F3)": 1, "Atualizar Qtde (F5)": 2}[where]
        if tabs:
            ctx.key(*["Tab"] * tabs)
    p.wait_focus(where)


def _searched(ctx):
    ctx.p.wait_focus("grid")
    ctx.p.grid().wait_current(0, QTY)


def _asked(ctx):
    assert_equal(ctx.p.answer("Return", harness.BOX_CAPTION), QUESTION, "the box")
    assert_equal(ctx.p.answer("Return", harness.BOX_CAPTION), SUCCESS, "after the apply")


def _focus(where):
    def check(ctx):
        ctx.p.wait_focus(where)
        if where == "grid" or where == "Data inicial":
            assert_equal(ctx.p.grid().current()[1], QTY, "the current column")
    return check


def _nothing(ctx):
    before = ctx.p.focus_name()
    assert harness.holds(lambda: not ctx.p.boxes() and ctx.p.focus_name() == before, 1.0), (
        "something happened: %s, focus in %s" % (ctx.p.boxes(), ctx.p.focus_name()))


def _exited(ctx):
    ctx.p.wait_exit()


KEYS = [
    ("F3 in Data inicial", ("Data inicial", "F3", _searched)),
    ("F3 in Data final", ("Data final", "F3", _searched)),
    ("F3 in the grid", ("grid", "F3", _searched)),
    ("F3 on Atualizar", ("Atualizar Qtde (F5)", "F3", _searched)),
    ("F4 before a search", ("Data inicial (no search)", "F4", _nothing)),
    ("F4 in the grid", ("grid", "F4", _focus("Data inicial"))),
    ("F4 in Data inicial", ("Data inicial", "F4", _focus("grid"))),
    ("F4 in Data final", ("Data final", "F4", _focus("grid"))),
    ("F4 on Pesquisar", ("Pesquisar (F3)", "F4", _focus("grid"))),
    ("F5 before a search", ("Data inicial (no search)", "F5", _nothing)),
    ("F5 in the grid", ("grid", "F5", _asked)),
    ("F5 in Data inicial", ("Data inicial", "F5", _asked)),
    ("F5 on Pesquisar", ("Pesquisar (F3)", "F5", _asked)),
    ("Escape before a search", ("Data inicial (no search)", "Escape", _exited)),
    ("Escape in the grid", ("grid", "Escape", _exited)),
    ("Escape in Data final", ("Data final", "Escape", _exited)),
    ("Enter in Data inicial", ("Data inicial", "Return", _focus("Data final"))),
    ("Enter in Data final", ("Data final", "Return", _searched)),
    ("Enter on Pesquisar", ("Pesquisar (F3)", "Return", _searched)),
    ("Enter on Atualizar", ("Atualizar Qtde (F5)", "Return", _asked)),
]


@journey(*KEYS)
def keys(ctx, case):
    where, key, check = case
    _focus_on(ctx, where)
    ctx.key(key)
    check(ctx)


# ---------------------------------------------------------------------------
# The current row stays in view on the long list.


def _down_past_the_screen(ctx, grid):
    shown = grid.visible_rows()
    ctx.key(*["Down"] * (len(shown) + 2))
    return len(shown) + 2


def _page_down_twice(ctx, grid):
    ctx.key("Next", "Next")
    return None


def _ctrl_end(ctx, grid):
    ctx.key("ctrl+End")
    return grid.rows() - 1


@journey(("Down past the last row shown", _down_past_the_screen),
         ("PgDn", _page_down_twice), ("Ctrl+End", _ctrl_end))
def current_row_stays_in_view(ctx, move):
    grid = ctx.p.search(fixture.BIG_FIRST, fixture.BIG_LAST)
    wait_until(lambda: grid.rows() == fixture.BIG_ROWS, "the month's rows", 60)
    grid.wait_current(0, QTY)
    first_screen = grid.visible_rows()
    want = move(ctx, grid)
    if want is not None:
        wait_until(lambda: grid.current()[0] == want, "the current row %d" % want)
    else:
        wait_until(lambda: grid.current()[0] > first_screen[-1], "the current row past the screen")
    here = grid.current()
    shown = grid.visible_rows()
    assert_equal(grid.current_on_screen(), here, "the current cell on screen (rows %s to %s shown)"
                 % (shown[0], shown[-1]))


# ---------------------------------------------------------------------------
# After a box the typing goes on in the grid.


# (typed text, commit key, keys after the box, the row then current, its text)
AFTER_INVALID = [
    ("refused, Enter", ("12-", "Return", ["BackSpace"], 0, "127")),
    ("refused, Tab", ("12-", "Tab", ["BackSpace"], 0, "127")),
    ("negative, Enter", ("-3", "Return", [], 0, "7")),
    ("negative, Tab", ("-3", "Tab", [], 1, "7")),
]


@journey(*AFTER_INVALID)
def typing_goes_on_in_the_grid_after_an_invalid_quantity(ctx, case):
    text, key, after, move, want = case
    grid = ctx.search_day()
    ctx.go_to_row(grid, 2)
    ctx.type(text)
    ctx.key(key)
    assert_equal(ctx.p.answer("Return", harness.BOX_CAPTION), INVALID, "the box")
    if after:
        ctx.key(*after)  # the editor still holds the refused text
    else:
        ctx.p.wait_focus("grid")
    ctx.type("7")
    ctx.key("Return")
    wait_until(lambda: grid.text(2 + move, QTY) == want, "the cell to show %s" % want)
    ctx.p.wait_focus("grid")
    grid.wait_current(2 + move, QTY)
    assert_equal(ctx.p.date_text("Data inicial"), "12/03/2024", "the start date")


@journey()
def typing_goes_on_in_the_grid_after_the_success_box(ctx):
    grid = ctx.search_day()
    ctx.go_to_row(grid, 2)
    ctx.type("5")
    ctx.apply()
    ctx.p.wait_focus("grid")
    ctx.type("7")
    ctx.key("Return")
    wait_until(lambda: grid.text(2, QTY) == "7", "the cell to show 7")
    assert_equal(ctx.p.date_text("Data inicial"), "12/03/2024", "the start date")


# ---------------------------------------------------------------------------
# A click that the date field's rule refuses does nothing else.


def _click_pesquisar(ctx, grid):
    ctx.desktop.click(ctx.p.button("Pesquisar (F3)"))


def _click_atualizar(ctx, grid):
    ctx.desktop.click(ctx.p.button("Atualizar Qtde (F5)"))


def _click_row(ctx, grid):
    ctx.desktop.click(grid.cell(6, 1))


@journey(("Pesquisar", _click_pesquisar), ("Atualizar", _click_atualizar),
         ("another row", _click_row))
def refused_click_has_no_effect(ctx, click):
    p = ctx.p
    grid = ctx.search_day()
    ctx.go_to_row(grid, 3)
    ctx.type("9")
    ctx.key("Return")
    ctx.key("F4")
    p.wait_focus("Data inicial")
    ctx.key("Home", "Delete")
    click(ctx, grid)
    box = p.box(harness.ERROR_CAPTION)
    assert "Invalid input value" in box.text, box
    p.answer("Return", harness.ERROR_CAPTION)
    assert harness.holds(lambda: not p.boxes(), 1.0), "another box: %s" % p.boxes()
    p.wait_focus("Data inicial")
    assert_equal(grid.text(3, QTY), "9", "the pending correction")
    assert_equal(grid.current(), (3, QTY), "the current cell")


# ---------------------------------------------------------------------------
# Deleting a row in the middle makes the next row current.


@journey()
def ctrl_delete_makes_the_next_row_current(ctx):
    p = ctx.p
    grid = ctx.search_day()
    ctx.go_to_row(grid, 4)
    gone, following = grid.text(4, RECEITA), grid.text(5, RECEITA)
    ctx.key("ctrl+Delete")
    box = p.box("Confirm")
    assert "Delete record?" in box.text, box
    p.answer("Return", "Confirm")
    wait_until(lambda: grid.rows() == len(ctx.listed[fixture.DAY]) - 1, "one row less")
    assert gone not in grid.column(RECEITA)
    row, col = grid.current()
    assert_equal(grid.text(row, RECEITA), following, "the current row's prescription")


# ---------------------------------------------------------------------------
# Keys typed while an apply waits for the server do not answer its outcome.


def _while_the_server_is_busy(ctx, key):
    """Three corrections; another program holds the table, so the apply's
    first write waits while the keys arrive."""
    p = ctx.p
    grid = ctx.search_day()
    receitas = [grid.text(r, RECEITA) for r in range(3)]
    for value in ("4", "5", "6"):
        ctx.type(value)
        ctx.key("Down")
    holder = subprocess.Popen(["mariadb", "--defaults-file=%s" % harness.DB_CNF, "-N", "-B",
                               "--unbuffered", fixture.DATABASE], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        holder.stdin.write("LOCK TABLES venda_receita WRITE; SELECT 'locked';\n")
        holder.stdin.flush()
        wait_until(lambda: select.select([holder.stdout], [], [], 0)[0], "the table locked")
        assert_equal(holder.stdout.readline().strip(), "locked", "the lock")
        ctx.key("F5")
        assert_equal(p.box(harness.BOX_CAPTION).text, QUESTION, "the question")
        # From the Yes on, the program waits for the server and answers no
        # accessibility call: the server tells where it is.
        ctx.key("Return")
        wait_until(lambda: harness.sql(
            "SELECT count(*) FROM information_schema.processlist WHERE state LIKE "
            "'Waiting for table%lock'", "mysql") != [["0"]], "the write waiting for the lock")
        ctx.key(key, key, key)
        holder.stdin.write("UNLOCK TABLES;\n")
        holder.stdin.flush()
    finally:
        holder.stdin.close()
        holder.wait(10)
    return dict(zip(receitas, ("4", "5", "6")))


LONG_APPLY_ROWS = 1000


def _over_a_thousand_rows(ctx, key):
    """The first rows of the month corrected to a quantity the server is slow
    to store; the keys follow the Yes at once."""
    p = ctx.p
    grid = p.search(fixture.BIG_FIRST, fixture.BIG_LAST)
    wait_until(lambda: grid.rows() == fixture.BIG_ROWS, "the month's rows", 60)
    grid.wait_current(0, QTY)
    ctx.desktop.type("%d\t" % fixture.SLOW_QTDE * LONG_APPLY_ROWS, delay=2)
    wait_until(lambda: grid.current() == (LONG_APPLY_ROWS, QTY), "the typing to reach row %d"
               % LONG_APPLY_ROWS, 120)
    value = str(fixture.SLOW_QTDE)
    want = {grid.text(r, RECEITA): value for r in (0, LONG_APPLY_ROWS // 2, LONG_APPLY_ROWS - 1)}
    ctx.key("F5")
    p.box(harness.BOX_CAPTION)
    # The writes alone take LONG_APPLY_ROWS * SLOW_WRITE = 4 s.
    ctx.key("Return", key, key, key)
    return want


@journey(("Escape, server busy", ("Escape", _while_the_server_is_busy)),
         ("Enter, server busy", ("Return", _while_the_server_is_busy)),
         ("Escape, a thousand rows", ("Escape", _over_a_thousand_rows)),
         ("Enter, a thousand rows", ("Return", _over_a_thousand_rows)))
def keys_during_a_long_apply_leave_the_outcome_box(ctx, case):
    key, apply = case
    p = ctx.p
    want = apply(ctx, key)
    box = p.box(harness.BOX_CAPTION, 30)
    assert_equal(box.text, SUCCESS, "the outcome")
    assert harness.holds(box.showing, 1.5), "the outcome box closed by itself"
    assert p.running(), "the program ended"
    p.answer("Return", harness.BOX_CAPTION)
    assert_equal({r: ctx.stored(r) for r in want}, want, "stored")


# ---------------------------------------------------------------------------
# Colours that matter, read from the screen.


@journey()
def corner_above_the_row_indicator_is_dark_blue(ctx):
    grid = ctx.search_day()
    x, y, w, h = harness.extents(grid.acc)
    hx, hy, hw, hh = harness.extents(grid.table.getColumnHeader(0))
    assert hx - x >= 4, "no room left of the titles: grid at %d, titles at %d" % (x, hx)
    corner = ((x + hx) // 2, hy + hh // 2)
    assert_equal(ctx.desktop.pixel(*corner), (0, 64, 128), "the corner at %s" % (corner,))
    assert_equal(ctx.desktop.pixel(hx + hw - 6, hy + hh // 2), (0, 64, 128), "the title row")


# ---------------------------------------------------------------------------
# A long search: the rows show as the server sends them, the window answers
# meanwhile, and Escape stops the statement on the server.


def _slow_doctors(seconds):
    """Each row costs the server `seconds`, as a loaded server far away."""
    harness.sql("CREATE OR REPLACE ALGORITHM=MERGE VIEW medico AS SELECT medico_id,"
                " IF(SLEEP(%s) = 0, nome, nome) AS nome, apagado FROM medico_lento" % seconds)


def _search_running():
    rows = harness.sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                       " WHERE COMMAND = 'Query' AND INFO LIKE 'select data_hora%'")
    return int(rows[0][0])


@journey()
def a_long_search_shows_rows_as_they_come_and_escape_stops_it(ctx):
    p = ctx.p
    harness.sql("RENAME TABLE medico TO medico_lento")
    try:
        _slow_doctors("0.003")
        grid = p.search(fixture.BIG_FIRST, fixture.BIG_LAST)
        # The first screen long before the last row: the server still runs it.
        wait_until(lambda: grid.rows() > 1, "the first rows")
        assert _search_running() == 1, "the statement ended before the first screen"
        assert grid.rows() < fixture.BIG_ROWS, grid.rows()
        grid.wait_current(0, QTY)
        # Moving and typing while rows come.
        ctx.key("Down")
        grid.wait_current(1, QTY)
        ctx.type("5")
        ctx.key("Return")
        wait_until(lambda: grid.text(1, QTY) == "5", "the typed quantity")
        # The writing waits for the end of the reading.
        ctx.key("F5")
        refused = p.answer("Return", harness.BOX_CAPTION)
        assert "Esc" in refused, refused
        ctx.key("Escape")
        wait_until(lambda: _search_running() == 0, "the statement gone from the server", 5)
        assert p.running()
        wait_until(lambda: grid.text(1, QTY) == "5", "the typed quantity kept")
        assert grid.rows() < fixture.BIG_ROWS, grid.rows()
        # F3 again, the server quick: the whole month.
        _slow_doctors("0")
        ctx.key("F3")
        wait_until(lambda: grid.rows() == fixture.BIG_ROWS, "the month's rows", 60)
    finally:
        harness.sql("DROP VIEW IF EXISTS medico")
        harness.sql("RENAME TABLE medico_lento TO medico")
