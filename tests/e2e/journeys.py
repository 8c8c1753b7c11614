"""The operator journeys: each runs against a fresh program that has just
opened its window, with the database's quantities as loaded."""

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
        assert_equal(grid.rows() in (0, 1) and all(t == "" for t in grid.row_texts(0))
                     if grid.rows() else True, True, "the grid emptied")
    finally:
        harness.db_ctl("start")
    ctx.key("F3")
    p.wait_focus("grid")
    wait_until(lambda: grid.rows() == len(ctx.listed[fixture.DAY]), "the day's rows again")
    assert p.running()
