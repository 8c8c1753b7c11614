"""Drives the packed Windows program under Wine as an operator does.

Wine has no accessibility bridge, so what the operator sees is read in other
ways: windows by their titles (xdotool), the texts of message boxes by
Ctrl+C, which a Windows message box answers by putting its caption, text and
buttons on the clipboard (read back with xclip), and the grid by the colours
it paints (the rows' light blue, the quantity column's light yellow, the mark
of the current row in the dark blue indicator column). What was written is
read from the database.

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
# The default error display and the start-up dialog: the application title
# ("acerto", from acerto.exe).
APP_TITLE = "^acerto$"

QUESTION = "Deseja atualizar as quantidades das receitas?"
SUCCESS = "Quantidades atualizada com sucesso!!!"
INVALID = "Quantidade inválida."
NO_DATA = "Não existem dados para essa seleção"
BAD_RANGE = "Você não pode definir a data inicial maior que a data final."

TITLE_BLUE = (0, 64, 128)
NAVY = (0, 0, 128)
YELLOW = (252, 253, 189)
ODD_ROW = (186, 211, 254)


def wine_env(desktop=None):
    env = dict(desktop.env if desktop else os.environ)
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LANG="pt_BR.UTF-8",
               LC_ALL="pt_BR.UTF-8")
    return env


def end_wine():
    """Ends the Wine server of the prefix and every Windows process it runs.
    Its helper processes outlive a program and stay bound to the X server
    they started on; the clipboard, for one, then no longer reaches the
    current X server. Each run starts and ends with none."""
    subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=TIMEOUT)
    subprocess.run(["wineserver", "-w"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=TIMEOUT)


def start_wine(desktop):
    """Ends any Wine server of the prefix and starts one that stays until
    end_wine(). Left to itself, the server ends its own processes
    (explorer.exe among them) a second or so after each program ends and
    starts them again with the next one; a program started while they end
    waits on them. A run that starts many programs keeps them instead."""
    end_wine()
    subprocess.run(["wineserver", "-p"], env=wine_env(desktop), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
    # The first program starts those processes, and they keep its standard
    # output: a program read through a pipe would never be seen to end.
    subprocess.run(["wine", "cmd", "/c", "exit"], env=wine_env(desktop),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=True)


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


def shown_windows(desktop):
    """The titles of the windows shown, for a failure's message."""
    names = []
    for window in windows_named(desktop, "."):
        out = subprocess.run(["xdotool", "getwindowname", window], env=desktop.env,
                             capture_output=True, text=True)
        names.append(out.stdout.strip())
    return names


def geometry(desktop, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=desktop.env,
                         capture_output=True, text=True, check=True).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]), int(g["Y"])


def start(desktop, folder):
    """acerto.exe started; what Wine prints goes to wine.log in the log folder."""
    os.makedirs(harness.LOGS, exist_ok=True)
    with open(os.path.join(harness.LOGS, "wine.log"), "ab") as log:
        log.write(b"--- %s\n" % time.strftime("%H:%M:%S").encode())
        log.flush()
        return subprocess.Popen(["wine", os.path.join(folder, "acerto.exe")], cwd=folder,
                                env=wine_env(desktop), stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log, start_new_session=True)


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

    def copied():
        text = clipboard(desktop)
        return text if text != marker and text.startswith("---") else None
    # A box just shown may not take the keys yet: copy again until it does.
    deadline = time.monotonic() + 20
    while True:
        key(desktop, window, "ctrl+c")
        try:
            copied = wait_until(copied, "the box's text on the clipboard", 1)
            break
        except harness.Timeout:
            if time.monotonic() > deadline:
                raise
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
    """The grid as painted. Rows are told by the light blue of the odd ones,
    the quantity column by its light yellow, the current row by the mark
    (arrow or pencil) in the dark blue indicator column at its left."""

    def __init__(self, shot):
        self.shot = s = shot
        # The title row: the screen lines with a stretch of its dark blue
        # (column separators break it up).
        run = bytes(TITLE_BLUE) * 60

        def has_run(y):
            line = s.data[y * s.w * 3:(y + 1) * s.w * 3]
            i = line.find(run)
            while i >= 0 and i % 3:
                i = line.find(run, i + 1)
            return i >= 0
        top = next((y for y in range(s.h) if has_run(y)), None)
        if top is None:
            raise LookupError("no grid on the screen")
        y0 = top
        while y0 < s.h and has_run(y0):
            y0 += 1
        self.data_top = y0
        self.left = next((x for x in range(s.w) if s.px(x, y0 + 1) == TITLE_BLUE), None)
        if self.left is None:
            raise LookupError("no indicator column at y %d" % y0)
        self.indicator_right = self.left
        while s.px(self.indicator_right, y0 + 1) == TITLE_BLUE:
            self.indicator_right += 1
        self.qty_left = None
        for y in range(y0 + 4, y0 + 12):
            for x in range(self.indicator_right, s.w - 21):
                if s.px(x, y) == YELLOW and s.px(x + 20, y) == YELLOW:
                    self.qty_left = x
                    break
            if self.qty_left is not None:
                break
        if self.qty_left is None:
            raise LookupError("no quantity column below the titles at y %d" % y0)
        # Its right edge above the digits, which stand at the right.
        self.qty_right = self.qty_left
        while YELLOW in (s.px(self.qty_right + 1, y0 + 2), s.px(self.qty_right + 2, y0 + 2)):
            self.qty_right += 1
        # Rows: the first band of the odd rows' blue gives their height; the
        # yellow of the quantity column (broken only by the focus frame's
        # dots) gives how far they go.
        band = self.qty_left - 30
        self.row_height = s.run_down(band, y0, {ODD_ROW}) - y0
        probe, y, gap, bottom = self.qty_left + 4, y0, 0, y0
        while y < s.h and gap <= 2:
            if s.px(probe, y) == YELLOW:
                bottom, gap = y + 1, 0
            else:
                gap += 1
            y += 1
        self.rows_bottom = bottom

    def rows(self):
        """How many rows are listed (0 for a closed or empty list, whose
        one blank row is not blue)."""
        if self.row_height < 4:
            return 0
        return round((self.rows_bottom - self.data_top) / self.row_height)

    def _cell(self, row):
        y0 = self.data_top + row * self.row_height
        return y0, y0 + self.row_height

    def current(self):
        """The index of the row marked in the indicator column, or None."""
        for r in range(self.rows()):
            y0, y1 = self._cell(r)
            if any(self.shot.px(x, y) != TITLE_BLUE for y in range(y0 + 1, y1 - 1)
                   for x in range(self.left + 1, self.indicator_right - 1)):
                return r
        return None

    def has_text(self, row):
        """Whether the row's quantity cell shows any (dark) text."""
        y0, y1 = self._cell(row)
        return any(sum(self.shot.px(x, y)) < 300 for y in range(y0 + 3, y1 - 3)
                   for x in range(self.qty_left + 3, self.qty_right - 2))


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
        state = "%d rows, current %s" % (g.rows(), g.current()) if g else "no grid"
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
        try:
            self.proc = start(self.desktop, self.folder)
            self.main = self._wait_main()
        except harness.Timeout as e:
            # A start under Wine on a loaded machine has once shown no main
            # window in time; one that shows nothing at all is started once
            # more, and said so.
            if not self.running() or any(windows_named(self.desktop, t)
                                         for t in (MAIN_TITLE, APP_TITLE, BOX_TITLE)):
                raise
            print("        note: %s; started again" % e, flush=True)
            self.stop()
            self.proc = start(self.desktop, self.folder)
            try:
                self.main = self._wait_main()
            except harness.Timeout as again:
                # One retry is all a start gets (scripts/windows-test counts them).
                raise harness.Timeout("%s; the start failed again after its one retry"
                                      % again) from None
        if len(windows_named(self.desktop, MAIN_TITLE)) != 1:
            raise AssertionError("more than one main window")
        wait_grid(self.desktop, "the window painted", lambda g: True)
        return self

    def _wait_main(self):
        def shown():
            if self.proc.poll() is not None:
                raise AssertionError("acerto.exe ended (exit code %d) before its main window "
                                     "showed" % self.proc.returncode)
            return windows_named(self.desktop, MAIN_TITLE)
        try:
            return wait_until(shown, "the main window", TIMEOUT)[0]
        except harness.Timeout as e:
            box = ""
            for title in (APP_TITLE, BOX_TITLE):
                if windows_named(self.desktop, title):
                    try:
                        box = "; it shows %r" % (read_box(self.desktop, title, 5),)
                    except Exception as read:  # noqa: BLE001 - the message says what it can
                        box = "; a box titled %s, unread (%s)" % (title, read)
            try:
                connections = len(program_connections())
            except Exception as asked:  # noqa: BLE001 - the server may be down
                connections = "unknown (%s)" % asked
            raise harness.Timeout("%s; acerto.exe %s; windows shown: %s%s; server connections "
                                  "to the sales database: %s" % (
                                      e, "running" if self.running() else "ended",
                                      shown_windows(self.desktop), box, connections)) from None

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
        """Ends the program and waits for its windows to go, so that the next
        run's windows are the only ones of their titles."""
        harness._end(self.proc)
        for title in (MAIN_TITLE, BOX_TITLE, APP_TITLE):
            wait_gone(self.desktop, title, "the windows of the ended program", 20)


def run_cases(desktop, cases, before=None, after=None, prefix="wine"):
    """Runs (name, fn) cases, each given the desktop, with before() and
    after() around each; prints one line per case and returns (passed,
    failed). A failure leaves a screenshot, taken before after() runs, and
    its traceback in the log folder."""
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
        finally:
            if after:
                after()
    return passed, failed
