"""Drives the packed Windows program under Wine as an operator does.

Wine has no accessibility bridge, so what the operator sees is read in other
ways: windows by their titles (xdotool), the texts of message boxes by
Ctrl+C, which a Windows message box answers by putting its caption, text and
buttons on the clipboard (read back with xclip), and the grid by the colours
it paints (the current cell in navy, the quantity column in light yellow).
What was written is read from the database.

scripts/windows-test runs the Wine tests with the server and the environment
of the end-to-end layer, and:
  ACERTO_WINE_ZIP      the package to unpack
  ACERTO_WINE_DB_NAME  the server's name for scripts/lib/common.sh (wine)
  WINEPREFIX           a prepared Wine prefix
"""

import os
import re
import subprocess
import sys
import tempfile
import time
import traceback
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import fixture  # noqa: E402
import harness  # noqa: E402
from harness import wait_until  # noqa: E402

TIMEOUT = 60  # Wine starts slowly on a loaded machine
DB_NAME = os.environ.get("ACERTO_WINE_DB_NAME", "wine")

MAIN_TITLE = "^Acerto \\(Vers"
BOX_TITLE = "^Atenção$"
# The default error display and the start-up dialog: the application title.
APP_TITLE = "^Acerto$"

QUESTION = "Deseja atualizar as quantidades das receitas?"
SUCCESS = "Quantidades atualizada com sucesso!!!"
INVALID = "Quantidade inválida."
NO_DATA = "Não existem dados para essa seleção"
BAD_RANGE = "Você não pode definir a data inicial maior que a data final."

TITLE_BLUE = (0, 64, 128)
NAVY = (0, 0, 128)
YELLOW = (252, 253, 189)
ODD_ROW = (186, 211, 254)


def wine_env(desktop):
    env = dict(desktop.env)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LANG="pt_BR.UTF-8",
               LC_ALL="pt_BR.UTF-8")
    return env


def unpack(zip_path):
    """The package unzipped into a fresh folder; returns the program's folder."""
    folder = tempfile.mkdtemp(prefix="acerto-wine-")
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(folder)
    return os.path.join(folder, os.listdir(folder)[0])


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


# ---------------------------------------------------------------------------
# Windows and keys


def windows_named(desktop, pattern):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                         env=desktop.env, capture_output=True, text=True)
    return out.stdout.split()


def wait_window(desktop, pattern, what, timeout=TIMEOUT):
    return wait_until(lambda: windows_named(desktop, pattern), what, timeout)[0]


def wait_gone(desktop, pattern, what, timeout=TIMEOUT):
    wait_until(lambda: not windows_named(desktop, pattern), what, timeout)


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


# ---------------------------------------------------------------------------
# Message boxes, read as the operator can copy them


def clipboard(desktop):
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=desktop.env,
                         capture_output=True, timeout=10)
    return out.stdout.decode("utf-8", "replace").replace("\r", "") if out.returncode == 0 else ""


def _set_clipboard(desktop, text):
    # xclip stays behind to serve the text until the box takes the clipboard.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(),
                   env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=10)


class Box:
    def __init__(self, window, caption, text, buttons):
        self.window = window
        self.caption = caption
        self.text = text
        self.buttons = buttons

    def __repr__(self):
        return "<box %r: %r %s>" % (self.caption, self.text, self.buttons)


def read_box(desktop, pattern, timeout=TIMEOUT):
    """Waits for a box whose title matches, copies it with Ctrl+C and returns
    its caption, text and buttons as the clipboard holds them."""
    window = wait_window(desktop, pattern, "a box titled %s" % pattern, timeout)
    marker = "acerto-wine-%f" % time.monotonic()
    _set_clipboard(desktop, marker)
    wait_until(lambda: clipboard(desktop) == marker, "the clipboard cleared", 10)
    key(desktop, window, "ctrl+c")
    copied = wait_until(lambda: (lambda t: t if t != marker and t.startswith("---") else None)(
        clipboard(desktop)), "the box's text on the clipboard", 10)
    # ---\ncaption\n---\ntext\n---\nbuttons\n---
    parts = [p.strip("\n") for p in re.split(r"^-{5,}\n?", copied, flags=re.M)]
    parts = [p for p in parts if p]
    if len(parts) < 2:
        raise AssertionError("the box copied %r" % copied)
    # Buttons come with their access-key marks ("&Sim").
    buttons = parts[2].replace("&", "").split() if len(parts) > 2 else []
    return Box(window, parts[0], parts[1], buttons)


def answer(desktop, pattern, keys=("Return",), timeout=TIMEOUT):
    """Reads the box, answers it with keys and waits for it to close."""
    box = read_box(desktop, pattern, timeout)
    key(desktop, box.window, *keys)
    wait_until(lambda: box.window not in windows_named(desktop, pattern),
               "the box %r to close" % box.text, timeout)
    return box


def no_box(desktop, seconds=1.5):
    """True when no box of the program shows up for a while."""
    return harness.holds(lambda: not windows_named(desktop, BOX_TITLE)
                         and not windows_named(desktop, APP_TITLE), seconds)


# ---------------------------------------------------------------------------
# The screen


class Shot:
    """One capture of the whole screen."""

    def __init__(self, desktop):
        self.w, self.h = harness.SCREEN
        out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                             env=desktop.env, capture_output=True, check=True, timeout=30)
        self.data = out.stdout
        if len(self.data) != self.w * self.h * 3:
            raise RuntimeError("a screen of %d bytes" % len(self.data))

    def px(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.data[i:i + 3])

    def run_down(self, x, y, colours):
        """The first y at or below y whose pixel is not one of colours."""
        while y < self.h and self.px(x, y) in colours:
            y += 1
        return y


class GridView:
    """The grid as painted: rows counted down the quantity column, whose
    cells are light yellow, the current one navy."""

    def __init__(self, shot):
        self.shot = shot
        s = shot
        # The title row: the first screen line with a stretch of its dark blue
        # (column separators break it up).
        run = bytes(TITLE_BLUE) * 60
        top = None
        for y in range(s.h):
            line = s.data[y * s.w * 3:(y + 1) * s.w * 3]
            i = line.find(run)
            while i >= 0 and i % 3:
                i = line.find(run, i + 1)
            if i >= 0:
                top, x = y, i // 3
                break
        if top is None:
            raise LookupError("no grid on the screen")
        self.data_top = s.run_down(x + 30, top, {TITLE_BLUE})
        x = 0
        qty = None
        for y in range(self.data_top, self.data_top + 40):
            for cx in range(x, min(x + 1000, s.w)):
                if s.px(cx, y) in (YELLOW, NAVY) and s.px(cx + 20, y) in (YELLOW, NAVY):
                    qty = cx
                    break
            if qty is not None:
                break
        if qty is None:
            raise LookupError("no quantity column below the titles at y %d" % self.data_top)
        self.qty_left = qty
        self.qty_right = qty
        while s.px(self.qty_right + 1, self.data_top + 2) in (YELLOW, NAVY):
            self.qty_right += 1
        px = qty + 2
        self.rows_bottom = s.run_down(px, self.data_top, {YELLOW, NAVY})
        navy = [y for y in range(self.data_top, self.rows_bottom) if s.px(px, y) == NAVY]
        self.current_span = (navy[0], navy[-1] + 1) if navy else None

    def row_height(self):
        if not self.current_span:
            raise LookupError("no current cell to measure a row by")
        return self.current_span[1] - self.current_span[0]

    def rows(self):
        """How many rows the quantity column shows (a blank row counts)."""
        h = self.row_height() if self.current_span else None
        if h is None:
            return 1 if self.rows_bottom > self.data_top else 0
        return round((self.rows_bottom - self.data_top) / h)

    def current(self):
        """The row index of the navy cell in the quantity column, or None."""
        if not self.current_span:
            return None
        return round((self.current_span[0] - self.data_top) / self.row_height())

    def has_text(self, row):
        """Whether the row's quantity cell shows any text."""
        h = self.row_height()
        y0 = self.data_top + row * h
        for y in range(y0 + 1, y0 + h - 1):
            for x in range(self.qty_left + 1, self.qty_right):
                p = self.shot.px(x, y)
                if p not in (YELLOW, NAVY):
                    return True
        return False


def grid(desktop):
    return GridView(Shot(desktop))


def wait_grid(desktop, what, check, timeout=TIMEOUT):
    """Waits until check(GridView) holds; returns that view."""
    last = []

    def probe():
        g = grid(desktop)
        last[:] = [g]
        return g if check(g) else None
    try:
        return wait_until(probe, what, timeout)
    except harness.Timeout as e:
        g = last[0] if last else None
        state = ("%d rows, current %s" % (g.rows(), g.current()) if g and g.current_span
                 else "no current cell" if g else "no grid")
        raise harness.Timeout("%s; the grid shows %s" % (e, state)) from None


# ---------------------------------------------------------------------------
# The database


def changed():
    """[(prescription number, quantity)] of the rows whose quantity differs
    from the one loaded, by number."""
    rows = harness.sql("SELECT v.numero, IFNULL(v.qtde, 'NULL') FROM venda_receita v "
                       "JOIN %s.venda_receita s USING (venda_receita_id) "
                       "WHERE NOT v.qtde <=> s.qtde ORDER BY v.numero" % fixture.SEED_DATABASE)
    return [tuple(r) for r in rows]


def program_connections():
    """Ids of the server connections that use the sales database."""
    rows = harness.sql("SELECT id FROM information_schema.processlist WHERE db = '%s' "
                       "AND id <> CONNECTION_ID()" % fixture.DATABASE, "mysql")
    return [r[0] for r in rows]


def kill_connections():
    ids = program_connections()
    for i in ids:
        harness.sql("KILL %s" % i, "mysql")
    return ids


def db_ctl(action):
    """Stops or starts the server as scripts/windows-test runs it."""
    common = os.path.join(harness.ROOT, "scripts", "lib", "common.sh")
    if action == "stop":
        cmd = 'source "$1"; db_stop "$2"'
    else:
        cmd = 'source "$1"; db_start "$2" 3306 "$3" "$4"'
    subprocess.run(["bash", "-c", cmd, "_", common, DB_NAME, harness.DB_PASSWORD,
                    harness.DB_HOST], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


# ---------------------------------------------------------------------------
# One run of the program


class Program:
    """acerto.exe started from the unpacked folder, its main window shown."""

    def __init__(self, desktop, folder):
        self.desktop = desktop
        self.folder = folder
        self.proc = None
        self.main = None

    def start(self):
        self.proc = start(self.desktop, self.folder)
        self.main = wait_window(self.desktop, MAIN_TITLE, "the main window")
        wait_grid(self.desktop, "the window painted", lambda g: True)
        return self

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def key(self, *keys):
        """Keys to the main window (activated first)."""
        key(self.desktop, self.main, *keys)

    def type(self, text):
        self.desktop.xdotool("windowactivate", "--sync", self.main)
        self.desktop.type(text)

    def wait_exit(self, timeout=TIMEOUT):
        wait_until(lambda: not self.running(), "acerto.exe to end", timeout)

    def stop(self):
        harness._end(self.proc)


def run_cases(desktop, cases, before=None, prefix="wine"):
    """Runs (name, fn) cases, each given the desktop; prints one line per
    case and returns (passed, failed). A failure leaves a screenshot and its
    traceback in the log folder."""
    passed = failed = 0
    os.makedirs(harness.LOGS, exist_ok=True)
    for name, fn in cases:
        began = time.monotonic()
        try:
            if before:
                before()
            fn(desktop)
            passed += 1
            print("ok      %5.1fs  %s" % (time.monotonic() - began, name), flush=True)
        except Exception as e:  # noqa: BLE001 - report and go on
            failed += 1
            stem = os.path.join(harness.LOGS, "%s-%s" % (prefix, re.sub(r"[^A-Za-z0-9_.-]+", "_",
                                                                         name)))
            desktop.screenshot(stem + ".png")
            with open(stem + ".txt", "w") as f:
                f.write(traceback.format_exc())
            detail = str(e) if isinstance(e, AssertionError) else traceback.format_exc().rstrip()
            print("FAILED  %5.1fs  %s\n        %s" % (time.monotonic() - began, name,
                                                      detail.replace("\n", "\n        ")),
                  flush=True)
    return passed, failed
