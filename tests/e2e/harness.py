"""Drives the built program as an operator does: a private X server with a
window manager, the accessibility bus, keys and clicks through XTEST, the
state read back through AT-SPI.

Settings come from the environment that scripts/e2e exports:
  ACERTO_E2E_BUILD     folder holding acerto and acerto-senha
  ACERTO_E2E_LOGS      where screenshots and program output of failures go
  ACERTO_E2E_DB_HOST   the address of the test server (port 3306, user root)
  ACERTO_E2E_DB_PASSWORD
  ACERTO_E2E_DB_CNF    client option file of that server (admin access)
  ACERTO_E2E_ROOT      the repository (for scripts/lib/common.sh)
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

ENV = os.environ
ROOT = ENV.get("ACERTO_E2E_ROOT", os.path.abspath(os.path.join(os.path.dirname(__file__), "../..")))
BUILD = ENV.get("ACERTO_E2E_BUILD", os.path.join(ROOT, "build"))
LOGS = ENV.get("ACERTO_E2E_LOGS", os.path.join(ROOT, ".e2e", "logs"))
DB_HOST = ENV.get("ACERTO_E2E_DB_HOST", "127.0.0.2")
DB_PASSWORD = ENV.get("ACERTO_E2E_DB_PASSWORD", "acerto-e2e")
DB_CNF = ENV.get("ACERTO_E2E_DB_CNF", os.path.join(ROOT, ".e2e", "db", "client.cnf"))

SCREEN = (1280, 800)
TITLE = "Acerto (Versão 2.0.1.0 acima)"
BOX_CAPTION = "Atenção"
# The default error display is captioned with the application title.
ERROR_CAPTION = "acerto"

# Generous but bounded: the machine is shared and has two cores.
TIMEOUT = float(ENV.get("ACERTO_E2E_TIMEOUT", "30"))
POLL = 0.05


class Timeout(AssertionError):
    pass


TRACE = ENV.get("ACERTO_E2E_TRACE") == "1"


def wait_until(condition, what, timeout=TIMEOUT):
    """Polls condition() until it returns a true value and returns it."""
    start = time.monotonic()
    deadline = start + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                if TRACE:
                    print("        %5.2fs  %s" % (time.monotonic() - start, what), flush=True)
                return value
        except AssertionError:
            raise
        except Exception as e:  # the accessible tree changes under our feet
            last_error = e
        if time.monotonic() > deadline:
            raise Timeout("timed out after %.0f s waiting for %s%s" % (
                timeout, what, " (last error: %s)" % last_error if last_error else ""))
        time.sleep(POLL)


def holds(condition, seconds):
    """True when condition() stays true for the given time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not condition():
            return False
        time.sleep(POLL)
    return True


def _spawn(args, log, env=None, cwd=None):
    out = open(log, "ab")
    return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                            env=env, cwd=cwd, start_new_session=True)


def _end(proc, grace=5.0):
    """Ends a process this harness started, and its process group."""
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(grace)


# ---------------------------------------------------------------------------
# The desktop: X server, session bus, accessibility bus, window manager.

class Desktop:
    """A private X server with its window manager. A second desktop (another
    operator's, `beside` the first) has a display and a home of its own but
    shares the first one's session and accessibility buses, so that the
    programs on both are read back alike."""

    def __init__(self, beside=None):
        self.dir = tempfile.mkdtemp(prefix="acerto-e2e-")
        self.procs = []
        self.env = None
        self.beside = beside

    def start(self):
        try:
            return self._start()
        except BaseException:
            log = os.path.join(self.dir, "desktop.log")
            if os.path.exists(log):
                os.makedirs(LOGS, exist_ok=True)
                shutil.copy(log, os.path.join(LOGS, "desktop.log"))
            self.stop()
            raise

    def _start(self):
        display = 60
        while os.path.exists("/tmp/.X11-unix/X%d" % display) or os.path.exists(
                "/tmp/.X%d-lock" % display):
            display += 1
        env = dict(os.environ)
        for k in ("WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS",
                  "SESSION_MANAGER"):
            env.pop(k, None)
        home = os.path.join(self.dir, "home")
        run = os.path.join(self.dir, "run")
        os.makedirs(home)
        os.makedirs(run, mode=0o700)
        env.update(DISPLAY=":%d" % display, HOME=home, XDG_RUNTIME_DIR=run,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
        log = os.path.join(self.dir, "desktop.log")
        self.procs.append(_spawn(["Xvfb", env["DISPLAY"], "-screen", "0",
                                  "%dx%dx24" % SCREEN, "-nolisten", "tcp"], log, env))
        wait_until(lambda: subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0,
                   "the X server")
        if self.beside is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.beside.env["DBUS_SESSION_BUS_ADDRESS"]
            wm = _spawn(["openbox", "--sm-disable"], log, env)
            self.procs.append(wm)
            wait_until(lambda: "_NET_SUPPORTING_WM_CHECK" in subprocess.run(
                ["xprop", "-root"], env=env, capture_output=True, text=True).stdout,
                "the window manager", 30)
            self.env = env
            return self
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                              "--print-pid=1"], env=env, capture_output=True, text=True,
                             check=True).stdout.split()
        env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.bus_pid = int(bus[1])
        self.procs.append(_spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                 log, env))
        wait_until(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0, "the accessibility bus")
        # openbox now and then dies at start on a loaded machine: one more try.
        for attempt in (1, 2):
            wm = _spawn(["openbox", "--sm-disable"], log, env)
            self.procs.append(wm)
            wait_until(lambda: wm.poll() is not None or "_NET_SUPPORTING_WM_CHECK" in
                       subprocess.run(["xprop", "-root"], env=env, capture_output=True,
                                      text=True).stdout, "the window manager", 30)
            if wm.poll() is None:
                break
            if attempt == 2:
                raise RuntimeError("openbox exited with %s" % wm.returncode)
        self.env = env
        # pyatspi reaches the buses through our own environment.
        os.environ.update(DISPLAY=env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=bus[0],
                          XDG_RUNTIME_DIR=run, HOME=home)
        return self

    def stop(self):
        for proc in reversed(self.procs):
            _end(proc)
        try:
            if self.beside is None:
                os.kill(self.bus_pid, signal.SIGTERM)
        except (AttributeError, ProcessLookupError):
            pass
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- input -------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def key(self, *keys, delay=40):
        """Key combinations in xdotool's names: "F3", "ctrl+End", "Return"."""
        self.xdotool("key", "--delay", str(delay), *keys)

    def type(self, text, delay=30):
        self.xdotool("type", "--delay", str(delay), "--", text)

    def click(self, accessible):
        x, y, w, h = extents(accessible)
        self.click_at(x + w // 2, y + h // 2)

    def click_at(self, x, y):
        # No --sync: it waits for a motion event that may never come.
        self.xdotool("mousemove", str(x), str(y))
        wait_until(lambda: self.mouse() == (x, y), "the pointer at %d,%d" % (x, y))
        self.xdotool("click", "1")

    def mouse(self):
        out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env,
                             capture_output=True, text=True).stdout
        pos = dict(line.split("=", 1) for line in out.split())
        return int(pos["X"]), int(pos["Y"])

    # -- screen ------------------------------------------------------------

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pixel(self, x, y):
        """The colour of one screen pixel as (r, g, b)."""
        out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y),
                              "-depth", "8", "txt:-"], env=self.env, capture_output=True,
                             text=True, check=True).stdout
        # "0,0: (0,64,128)  #004080  srgb(0,64,128)"
        line = [ln for ln in out.splitlines() if ln.startswith("0,0:")][0]
        rgb = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        return tuple(int(float(v)) for v in rgb)


# ---------------------------------------------------------------------------
# Accessibility.

_pyatspi = None


def atspi():
    global _pyatspi
    if _pyatspi is None:
        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi  # needs the session bus of the desktop in os.environ
        from gi.repository import Atspi
        # A loaded machine answers slowly: 5 s for a call (the default 0.8 s
        # fails calls that merely wait their turn).
        Atspi.set_timeout(5000, 15000)
        _pyatspi = pyatspi
    return _pyatspi


def extents(acc):
    e = acc.queryComponent().getExtents(atspi().DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def has_state(acc, state):
    return acc.getState().contains(state)


def text_of(acc):
    """What an operator reads in the object: its text, else its name."""
    try:
        t = acc.queryText()
        return t.getText(0, -1)
    except NotImplementedError:
        return acc.name
    except Exception:
        return acc.name


def _key(acc):
    """What tells one accessible object from another across look-ups."""
    return acc.path


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def find_all(root, pred, skip_tables=True):
    pa = atspi()
    found = []
    stack = [root]
    while stack:
        a = stack.pop()
        if a is None:
            continue
        if pred(a):
            found.append(a)
        if skip_tables and a.getRole() == pa.ROLE_TABLE:
            continue
        stack.extend(reversed(children(a)))
    return found


# ---------------------------------------------------------------------------
# The program.

DATE_FIELDS = ("Data inicial", "Data final")

ROLE_NAMES = {"button": "ROLE_PUSH_BUTTON", "table": "ROLE_TABLE"}


class Program:
    """One run of acerto from a folder of its own with its settings file."""

    def __init__(self, desktop, name, database, branch):
        self.desktop = desktop
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="acerto-", dir=desktop.dir)
        shutil.copy2(os.path.join(BUILD, "acerto"), self.dir)
        scrambled = subprocess.run([os.path.join(BUILD, "acerto-senha")],
                                   input=DB_PASSWORD + "\n", capture_output=True, text=True,
                                   check=True).stdout.strip().splitlines()[-1]
        with open(os.path.join(self.dir, "sistema_kuv.ini"), "w", encoding="latin-1") as f:
            f.write("[ip]\r\ndatabase=%s\r\nlocal=%s\r\nsenha=%s\r\n\r\n[FilialMatriz]\r\n"
                    "CodLogica=%s\r\n" % (database, DB_HOST, scrambled, branch))
        self.log = os.path.join(self.dir, "acerto.log")
        self.proc = None
        self.app = None

    def start(self):
        env = dict(self.desktop.env)
        env.update(LANG="pt_BR.UTF-8", LC_ALL="pt_BR.UTF-8", QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.proc = _spawn([os.path.join(self.dir, "acerto")], self.log, env, cwd=self.dir)
        self.app = wait_until(self._find_app, "the program on the accessibility bus")
        self.window = wait_until(self._main_window, "the main window")
        self.wait_focus("Data inicial")
        return self

    def _find_app(self):
        pa = atspi()
        if self.proc.poll() is not None:
            raise AssertionError("acerto exited with %s at start" % self.proc.returncode)
        desktop = pa.Registry.getDesktop(0)
        for app in children(desktop):
            if app is not None and app.get_process_id() == self.proc.pid:
                from gi.repository import Atspi
                # Read every state afresh: nothing pumps the events that keep a cache.
                Atspi.Accessible.set_cache_mask(app, Atspi.Cache.NONE)
                return app
        return None

    def _main_window(self):
        for w in children(self.app):
            if w.name == TITLE and has_state(w, atspi().STATE_SHOWING):
                return w
        return None

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout=TIMEOUT):
        wait_until(lambda: not self.running(), "the program to end", timeout)
        return self.proc.returncode

    def stop(self):
        _end(self.proc)

    # -- finding things ------------------------------------------------------

    def windows(self):
        return [w for w in children(self.app) if w is not None]

    def find(self, role, name, root=None):
        """The one showing object of that role and accessible name."""
        pa = atspi()
        want = getattr(pa, ROLE_NAMES.get(role, role))
        hits = find_all(root or self.window, lambda a: a.getRole() == want and a.name == name)
        if len(hits) != 1:
            raise LookupError("%d objects of role %s named %r" % (len(hits), role, name))
        return hits[0]

    def button(self, name):
        return self.find("button", name)

    def date_fields(self):
        """{"Data inicial": field, "Data final": field}, found by name."""
        pa = atspi()
        fields = {}
        for name in DATE_FIELDS:
            # The name may sit on the field and on its text; the outermost counts.
            hits = find_all(self.window,
                            lambda a, n=name: a.name == n and a.getRole() != pa.ROLE_PUSH_BUTTON)
            if not hits:
                raise LookupError("no date field named %r" % name)
            fields[name] = hits[0]
        return fields

    def date_field(self, which):
        """The text of the start ("Data inicial") or end ("Data final") date."""
        field = self.date_fields()[which]
        if field.getRole() == atspi().ROLE_TEXT:
            return field
        texts = find_all(field, lambda a: a.getRole() == atspi().ROLE_TEXT)
        return texts[0] if texts else field

    def date_text(self, which):
        return text_of(self.date_field(which))

    def grid(self):
        return Grid(self, self.find("table", "Receitas"))

    # -- focus ---------------------------------------------------------------

    def focused(self):
        """The deepest focused object of the active window, or None."""
        pa = atspi()
        for w in self.windows():
            if not has_state(w, pa.STATE_ACTIVE):
                continue
            hits = find_all(w, lambda a: has_state(a, pa.STATE_FOCUSED))
            if hits:
                return hits[-1]
        return None

    def focus_name(self):
        """Where the keyboard focus is, as the operator would say it: "grid",
        "Data inicial", "Data final", a button's name, or a box's caption."""
        pa = atspi()
        f = self.focused()
        if f is None:
            return None
        if f.getRole() == pa.ROLE_TABLE:
            return "grid"
        dates = {_key(v): k for k, v in self.date_fields().items()} if self._in_main(f) else {}
        a = f
        while a is not None and a.getRole() != pa.ROLE_APPLICATION:
            if _key(a) in dates:
                return dates[_key(a)]
            if a.getRole() == pa.ROLE_TABLE:
                return "grid"
            if a.getRole() in (pa.ROLE_ALERT, pa.ROLE_DIALOG):
                return "box " + a.name
            a = a.parent
        return f.name or f.getRoleName()

    def _in_main(self, acc):
        a = acc
        while a is not None and a.getRole() != atspi().ROLE_APPLICATION:
            if _key(a) == _key(self.window):
                return True
            a = a.parent
        return False

    def wait_focus(self, name, timeout=TIMEOUT):
        last = []

        def check():
            last[:] = [self.focus_name()]
            return last[0] == name
        try:
            wait_until(check, "the focus in %s" % name, timeout)
        except Timeout as e:
            raise Timeout("%s; it is in %s" % (e, last[0] if last else None)) from None

    # -- message boxes -------------------------------------------------------

    def boxes(self):
        pa = atspi()
        return [Box(self, w) for w in self.windows()
                if w.getRole() in (pa.ROLE_ALERT, pa.ROLE_DIALOG)
                and has_state(w, pa.STATE_SHOWING)]

    def box(self, caption=None, timeout=TIMEOUT):
        """Waits for a message box (with that caption) and returns it."""
        def one():
            boxes = [b for b in self.boxes() if caption is None or b.caption == caption]
            return boxes[0] if boxes else None
        return wait_until(one, "a message box%s" % (" captioned %r" % caption if caption else ""),
                          timeout)

    def no_box(self, timeout=TIMEOUT):
        wait_until(lambda: not self.boxes(), "no message box open", timeout)

    # -- operator steps ------------------------------------------------------

    def set_date(self, which, digits):
        """Types a date ("ddmmyyyy") over the date field's text."""
        self.desktop.click(self.date_field(which))
        self.wait_focus(which)
        self.desktop.key("Home")
        self.desktop.type(digits)

    def search(self, first, last=None):
        """Sets the two dates and presses F3; returns the grid when rows came."""
        self.set_date("Data inicial", first)
        self.set_date("Data final", last or first)
        self.desktop.key("F3")
        self.wait_focus("grid")
        return self.grid()

    def answer(self, key="Return", caption=None):
        """Answers the message box shown now with a key press; returns its text."""
        box = self.box(caption)
        text = box.text
        self.desktop.key(key)
        wait_until(lambda: not box.showing(), "the box %r to close" % text)
        return text


class Box:
    def __init__(self, program, acc):
        self.program = program
        self.acc = acc
        self.caption = acc.name
        pa = atspi()
        labels = find_all(acc, lambda a: a.getRole() == pa.ROLE_LABEL and a.name)
        self.text = "\n".join(a.name for a in labels)

    def showing(self):
        try:
            return has_state(self.acc, atspi().STATE_SHOWING) and any(
                w == self.acc for w in self.program.windows())
        except Exception:
            return False

    def __repr__(self):
        return "<box %r: %r>" % (self.caption, self.text)


COLUMNS = ["Data Hora", "Produto", "Cliente", "Médico", "Nº Receita", "Operação",
           "Qtde Vendida", "Qtde Receita"]
QTY = 7
RECEITA = 4


class Grid:
    def __init__(self, program, acc):
        self.program = program
        self.acc = acc
        self.table = acc.queryTable()

    def rows(self):
        return self.table.nRows

    def cell(self, row, col):
        cell = self.table.getAccessibleAt(row, col)
        if cell is None:
            raise LookupError("no cell at row %d, column %d" % (row, col))
        return cell

    def text(self, row, col):
        return self.cell(row, col).name

    def is_empty(self):
        """No rows, or the one blank row of a closed or empty list."""
        n = self.rows()
        return n == 0 or (n == 1 and not any(self.row_texts(0)))

    def row_texts(self, row):
        return [self.text(row, c) for c in range(len(COLUMNS))]

    def column(self, col):
        return [self.text(r, col) for r in range(self.rows())]

    def row_of(self, receita):
        """The row showing that prescription number."""
        for r in range(self.rows()):
            if self.text(r, RECEITA) == receita:
                return r
        raise LookupError("no row shows prescription %s" % receita)

    def headers(self):
        return [self.table.getColumnHeader(c).name for c in range(self.table.nColumns)]

    def _focused_in(self, rows, cols=range(len(COLUMNS))):
        pa = atspi()
        for r in rows:
            for c in cols:
                cell = self.cell(r, c)
                if cell is not None and has_state(cell, pa.STATE_FOCUSED):
                    return r, c
        return None

    def visible_rows(self):
        """Indexes of the rows the grid shows on screen now."""
        pa = atspi()
        comp = self.acc.queryComponent()
        x, y, w, h = extents(self.acc)
        hx, hy, hw, hh = extents(self.table.getColumnHeader(0))
        cx = hx + hw // 2
        rows = []
        py = hy + hh + 2
        while py < y + h:
            a = comp.getAccessibleAtPoint(cx, py, pa.DESKTOP_COORDS)
            if a is None or a.getRole() != pa.ROLE_TABLE_CELL:
                break
            r = self.table.getRowAtIndex(a.getIndexInParent())
            _, cy, _, ch = extents(a)
            # Only a row shown whole counts as visible.
            if cy + ch <= y + h and (not rows or rows[-1] != r):
                rows.append(r)
            py = cy + max(ch, 1) + 1
        return rows

    def current(self):
        """(row, column) of the grid's current cell, looked for on screen
        first, then through every row."""
        found = self._focused_in(self.visible_rows())
        if found:
            return found
        found = self._focused_in(range(self.rows()), [QTY])
        return found or self._focused_in(range(self.rows()))

    def current_on_screen(self):
        return self._focused_in(self.visible_rows())

    def wait_current(self, row, col=QTY):
        last = []

        def check():
            last[:] = [self.current()]
            return last[0] == (row, col)
        try:
            wait_until(check, "the current cell at row %d, column %d" % (row, col))
        except Timeout as e:
            raise Timeout("%s; it is at %s" % (e, last[0] if last else None)) from None


# ---------------------------------------------------------------------------
# The database, through the client with the server's option file.

def sql(statement, database="farmacia"):
    out = subprocess.run(["mariadb", "--defaults-file=%s" % DB_CNF, "--default-character-set=utf8mb4",
                          "-N", "-B", database, "-e", statement], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError("SQL failed: %s\n%s" % (statement, out.stderr))
    return [line.split("\t") for line in out.stdout.splitlines()]


def db_ctl(action):
    """Stops or starts the test server as scripts/e2e runs it."""
    common = os.path.join(ROOT, "scripts", "lib", "common.sh")
    if action == "stop":
        cmd = 'source "$1"; db_stop e2e'
    else:
        cmd = 'source "$1"; db_start e2e 3306 "$2" "$3"'
    subprocess.run(["bash", "-c", cmd, "_", common, DB_PASSWORD, DB_HOST], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
