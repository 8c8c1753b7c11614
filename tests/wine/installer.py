#!/usr/bin/python3
"""The setup program under Wine, as a technician uses it: refused on a Windows
older than the program's, a silent install into a folder with blanks and
accents whose settings file is checked byte by byte and whose program then
searches the test server, an upgrade that keeps the settings, an uninstall
that leaves nothing behind, a sales system's folder that is refused and never
touched, its settings file copied, an install moved to another folder, the
folder's safety (its access, links planted in it, files held open during an
uninstall and an upgrade, acerto running), and one install driven through
its pages with keys (screenshots in the logs).

scripts/windows-test runs it with the server and the environment of the smoke,
and:
  ACERTO_WINE_SETUP    the setup program
  ACERTO_FILE_PROBE    tests/windows/file_probe.exe of the Windows build
  ACERTO_INSTALLER_ONLY  a,b: only the cases whose names hold a or b
  WINEPREFIX           a prepared Wine prefix
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the imported smoke
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import fixture  # noqa: E402
import harness  # noqa: E402
import smoke  # noqa: E402
from run import load_database  # noqa: E402

TIMEOUT = 120  # unpacking Qt under Wine on a loaded machine
SETUP = os.environ.get("ACERTO_WINE_SETUP", "")
PROBE = os.environ.get("ACERTO_FILE_PROBE", "")
PREFIX = os.environ.get("WINEPREFIX", "")
UNINST_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\acerto"
FOLDER = r"C:\Program Files\Farmácia Açaí\acerto"
DEFAULT_FOLDER = r"C:\Program Files\acerto"
# A sales system's folder, made by the test: what the setup must never touch.
SALES = r"C:\Vendas Açaí"
SALES_FILES = {
    "Vendas.exe": b"MZ sales system",
    "libmysql.dll": b"MZ 32-bit client library",
    "sistema_kuv.ini": b"[ip]\r\ndatabase=vendas\r\nlocal=192.168.0.10\r\nsenha=0A1B2C\r\n\r\n"
                       b"[FilialMatriz]\r\nCodLogica=3\r\n\r\n[Vendas]\r\nImpressora=LPT1\r\n",
    os.path.join("Dados", "caixa.dat"): b"sales data",
}
MOVED_A = r"C:\acerto A"
MOVED_B = r"C:\Program Files\acerto B"
# Folders of the safety cases: one the setup makes under C:\, one that
# exists before, and what lies outside the install.
MADE = r"C:\acerto Novo"
EXISTING = r"C:\acerto Existente"
OUTSIDE = r"C:\Fora"
FOREIGN = "guarda arquivos que a instalação do acerto não gravou"
SHORTCUTS = (r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\acerto.lnk",
             r"C:\users\Public\Desktop\acerto.lnk")
HOST_REFUSAL = ("O servidor do banco de dados não é um nome de máquina nem um endereço IP "
                "válido. Corrija a chave local da seção [ip] do arquivo sistema_kuv.ini.")


def env(desktop=None):
    e = dict(desktop.env if desktop else os.environ)
    # No menu entries of the host for the shortcuts the setup makes.
    # LC_ALL too, as for the other Wine programs: without it, the accents of
    # a /D= path have arrived changed.
    e.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d",
             LANG="pt_BR.UTF-8", LC_ALL="pt_BR.UTF-8")
    return e


def unix(path):
    """The host path of a C: path of the prefix."""
    assert path[:3].upper() == "C:\\", path
    return os.path.join(PREFIX, "drive_c", *path[3:].split("\\"))


def wine_command(args):
    # Wine quotes an argument holding blanks, but the setup program takes /D=
    # only unquoted: split at blanks, Wine joins the parts with one blank.
    parts = []
    for a in args:
        parts.extend(a.split(" "))
    return ["wine", *parts]


def run_setup(setup, *args, log=None):
    log = log or os.path.join(tempfile.mkdtemp(prefix="acerto-setup-"), "setup.log")
    out = subprocess.run(wine_command([setup, "/S", "/LOG=Z:" + log.replace("/", "\\"),
                                       *args]), env=env(), capture_output=True,
                         timeout=TIMEOUT)
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    text = read_log(log)
    return out.returncode, text


def read_log(path):
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("utf-16")


def as_win10(name, yes=True):
    """The prefix answers as Windows 7 unless told otherwise, per program."""
    key = r"HKCU\Software\Wine\AppDefaults\%s" % name
    if yes:
        cmd = ["wine", "reg", "add", key, "/v", "Version", "/d", "win10", "/f"]
    else:
        cmd = ["wine", "reg", "delete", key, "/f"]
    subprocess.run(cmd, env=env(), capture_output=True, timeout=TIMEOUT)


def registered():
    out = subprocess.run(["wine", "reg", "query", UNINST_KEY], env=env(), capture_output=True,
                         timeout=TIMEOUT)
    # reg writes in the console's code page.
    return out.stdout.decode("cp850", "replace") if out.returncode == 0 else None


def installed_files(folder):
    root = unix(folder)
    found = set()
    for base, _, files in os.walk(root):
        for f in files:
            found.add(os.path.relpath(os.path.join(base, f), root))
    return found


def ini_bytes(folder):
    with open(os.path.join(unix(folder), "sistema_kuv.ini"), "rb") as f:
        return f.read()


def check_ini(data, database, host, branch, password_length):
    m = re.fullmatch(rb"\[ip\]\r\ndatabase=(.*)\r\nlocal=(.*)\r\nsenha=([0-9A-F]*)\r\n\r\n"
                     rb"\[FilialMatriz\]\r\nCodLogica=(.*)\r\n", data)
    assert m, "unexpected settings file %r" % data
    assert m.group(1) == database.encode("cp1252"), m.group(1)
    assert m.group(2) == host.encode("cp1252"), m.group(2)
    assert len(m.group(3)) == 2 + 2 * password_length, m.group(3)
    assert m.group(4) == str(branch).encode(), m.group(4)


def make_sales_folder():
    root = unix(SALES)
    for name, data in SALES_FILES.items():
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)


def assert_sales_untouched():
    root = unix(SALES)
    assert installed_files(SALES) == set(SALES_FILES), sorted(installed_files(SALES))
    for name, data in SALES_FILES.items():
        with open(os.path.join(root, name), "rb") as f:
            assert f.read() == data, "%s changed" % name


def shortcut_target(path):
    """The program a shortcut of the prefix points to, as a lower-case C: path."""
    with open(unix(path), "rb") as f:
        data = f.read()
    for text in (data.decode("latin-1"), data.decode("utf-16-le", "replace"),
                 data[1:].decode("utf-16-le", "replace")):
        m = re.search(r"[Cc]:\\[^\x00]*?acerto\.exe", text)
        if m:
            return m.group(0).lower()
    return ""


def searches(desktop, folder, shots, name):
    """The installed program starts and lists the fixture's day."""
    program = smoke.start(desktop, unix(folder))
    try:
        main = smoke.wait_window(desktop, "^Acerto \\(Vers", "the main window")
        x, y = smoke.geometry(desktop, main)
        # Keys sent while Wine still maps the window get lost.
        time.sleep(1.5)
        smoke.key(desktop, main, "Home")
        desktop.type(fixture.DAY)
        desktop.key("Return", "Home")
        desktop.type(fixture.DAY)
        desktop.key("Return")
        harness.wait_until(
            lambda: any(desktop.pixel(x + 76, y + dy) == smoke.ODD_ROW for dy in range(0, 48, 4)),
            "the first row painted", smoke.TIMEOUT)
        desktop.screenshot(os.path.join(shots, name))
        smoke.key(desktop, main, "Escape")
        harness.wait_until(lambda: program.poll() is not None, "acerto.exe to end", smoke.TIMEOUT)
    except Exception:
        desktop.screenshot(os.path.join(shots, "failed-" + name))
        raise
    finally:
        harness._end(program)


# ---------------------------------------------------------------------------

def old_windows(desktop, setup, shots):
    as_win10(os.path.basename(setup), yes=False)
    try:
        code, log = run_setup(setup, "/SERVIDOR=h", "/BANCO=b", "/FILIAL=1", "/SENHA=s")
    finally:
        as_win10(os.path.basename(setup))
    assert code == 3, "exit code %s\n%s" % (code, log)
    assert "requer o Windows 10" in log, log
    assert registered() is None and not os.path.exists(unix(DEFAULT_FOLDER))


def refused_settings(desktop, setup, shots):
    code, log = run_setup(setup, "/SERVIDOR=srv;plugin_dir=x", "/BANCO=b", "/FILIAL=1",
                          "/SENHA=s", "/D=" + FOLDER)
    assert code == 2, "exit code %s\n%s" % (code, log)
    assert HOST_REFUSAL in log, log
    code, log = run_setup(setup, "/SERVIDOR=h", "/BANCO=b", "/FILIAL=1a", "/SENHA=s",
                          "/D=" + FOLDER)
    assert code == 2 and "O código da filial não é um número inteiro." in log, log
    assert not os.path.exists(unix(FOLDER)) and registered() is None


def silent_install(desktop, setup, shots):
    code, log = run_setup(setup, "/SERVIDOR=" + harness.DB_HOST, "/BANCO=" + fixture.DATABASE,
                          "/FILIAL=%d" % fixture.BRANCH, "/SENHA=" + harness.DB_PASSWORD,
                          "/ATALHO", "/D=" + FOLDER)
    assert code == 0, "exit code %s\n%s" % (code, log)
    assert "Instalação concluída." in log, log
    assert harness.DB_PASSWORD not in log, "the password is in the log"
    files = installed_files(FOLDER)
    for f in ("acerto.exe", "acerto-senha.exe", "acerto-diario.exe", "libmysql.dll", "Qt6Core.dll",
              "uninstall.exe", "sistema_kuv.ini", os.path.join("platforms", "qwindows.dll")):
        assert f in files, "%s not installed: %s" % (f, sorted(files))
    check_ini(ini_bytes(FOLDER), fixture.DATABASE, harness.DB_HOST, fixture.BRANCH,
              len(harness.DB_PASSWORD))
    for s in SHORTCUTS:
        assert os.path.exists(unix(s)), s
    entry = registered()
    assert entry, "no entry in the installed programs"
    for value in ("DisplayName", "DisplayVersion", "Publisher", "EstimatedSize",
                  "UninstallString", FOLDER):
        assert value in entry, "%s missing in\n%s" % (value, entry)
    # The senha came back as the password: the program reaches the server.
    searches(desktop, FOLDER, shots, "wine-setup-search.png")


def upgrade(desktop, setup, shots):
    before = ini_bytes(FOLDER)
    # An older version installed: the setup replaces it without a question.
    subprocess.run(["wine", "reg", "add", UNINST_KEY, "/v", "DisplayVersion", "/d", "1.0.0.0",
                    "/f"], env=env(), capture_output=True, timeout=TIMEOUT)
    stale = os.path.join(unix(FOLDER), "LEIA-ME.txt")
    os.remove(stale)
    code, log = run_setup(setup)
    assert code == 0, "exit code %s\n%s" % (code, log)
    assert "Versão instalada: 1.0.0.0" in log and "Mantido" in log, log
    assert os.path.exists(stale), "the program files were not replaced"
    assert ini_bytes(FOLDER) == before, "the settings changed"
    assert "DisplayVersion    REG_SZ    1.0.0.0" not in registered()
    # Settings given again: the ones not given stay.
    code, log = run_setup(setup, "/FILIAL=7")
    assert code == 0, log
    after = ini_bytes(FOLDER)
    assert after == before.replace(b"CodLogica=%d" % fixture.BRANCH, b"CodLogica=7"), after
    code, log = run_setup(setup, "/FILIAL=%d" % fixture.BRANCH)
    assert code == 0 and ini_bytes(FOLDER).split(b"senha=")[1] == before.split(b"senha=")[1]


def uninstall(desktop, setup, shots, folder=FOLDER):
    out = subprocess.run(["wine", unix(folder) + "/uninstall.exe", "/S"], env=env(),
                         capture_output=True, timeout=TIMEOUT)
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    assert out.returncode == 0, out
    left = installed_files(folder)
    assert left == {"sistema_kuv.ini"}, "left behind: %s" % sorted(left)
    for s in SHORTCUTS:
        assert not os.path.exists(unix(s)), s
    assert registered() is None, "the entry is still there"
    # The settings file was all that kept the folder.
    os.remove(os.path.join(unix(folder), "sistema_kuv.ini"))
    os.rmdir(unix(folder))


def sales_system(desktop, setup, shots):
    """The sales system's folder is refused with its own exit code and stays
    as it was; its settings file is then copied byte for byte."""
    make_sales_folder()
    code, log = run_setup(setup, "/SERVIDOR=h", "/BANCO=b", "/FILIAL=1", "/SENHA=s",
                          "/D=" + SALES)
    assert code == 6, "exit code %s\n%s" % (code, log)
    assert FOREIGN in log and "Vendas.exe" in log and "libmysql.dll" in log, log
    assert DEFAULT_FOLDER in log, "no folder proposed\n" + log
    assert_sales_untouched()
    assert registered() is None and not os.path.exists(unix(DEFAULT_FOLDER))

    ini = "/INI=" + SALES + "\\sistema_kuv.ini"
    code, log = run_setup(setup, ini, "/D=" + DEFAULT_FOLDER)
    assert code == 0, "exit code %s\n%s" % (code, log)
    assert ini_bytes(DEFAULT_FOLDER) == SALES_FILES["sistema_kuv.ini"], ini_bytes(DEFAULT_FOLDER)
    # Values given with it: written in the program's form, its other values kept.
    code, log = run_setup(setup, ini, "/FILIAL=9", "/DIARIO=D:\\Diário", "/TLS=exigir",
                          "/CA=C:\\certs\\ca.pem")
    assert code == 0, "exit code %s\n%s" % (code, log)
    assert ini_bytes(DEFAULT_FOLDER) == (
        b"[ip]\r\ndatabase=vendas\r\nlocal=192.168.0.10\r\nsenha=0A1B2C\r\n\r\n"
        b"[FilialMatriz]\r\nCodLogica=9\r\n\r\n[diario]\r\npasta=D:\\Di\xe1rio\r\n\r\n"
        b"[seguranca]\r\ntls=exigir\r\nca=C:\\certs\\ca.pem\r\n"), ini_bytes(DEFAULT_FOLDER)
    code, log = run_setup(setup, "/INI=C:\\nada\\sistema_kuv.ini")
    assert code == 2 and "não existe" in log, log

    # The uninstaller leaves what it did not write, or what changed since.
    root = unix(DEFAULT_FOLDER)
    with open(os.path.join(root, "notas.txt"), "wb") as f:
        f.write(b"the technician's notes")
    with open(os.path.join(root, "LEIA-ME.txt"), "ab") as f:
        f.write(b"edited")
    out = subprocess.run(["wine", root + "/uninstall.exe", "/S"], env=env(), capture_output=True,
                         timeout=TIMEOUT)
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    assert out.returncode == 0, out
    left = installed_files(DEFAULT_FOLDER)
    assert left == {"notas.txt", "LEIA-ME.txt", "sistema_kuv.ini"}, sorted(left)
    assert registered() is None
    assert_sales_untouched()
    shutil.rmtree(root)


def moved(desktop, setup, shots):
    """One install per machine: installing into another folder moves it, and
    an uninstaller left in the old folder leaves the new install alone."""
    code, log = run_setup(setup, "/SERVIDOR=h", "/BANCO=b", "/FILIAL=1", "/SENHA=s", "/ATALHO",
                          "/D=" + MOVED_A)
    assert code == 0, "exit code %s\n%s" % (code, log)
    settings = ini_bytes(MOVED_A)
    code, log = run_setup(setup, "/D=" + MOVED_B)
    assert code == 0, "exit code %s\n%s" % (code, log)
    assert ini_bytes(MOVED_B) == settings, "the settings did not come along"
    assert not os.path.exists(unix(MOVED_A)), sorted(installed_files(MOVED_A))
    entry = registered()
    assert entry and MOVED_B in entry and MOVED_A not in entry, entry
    for s in SHORTCUTS:
        assert shortcut_target(s) == (MOVED_B + "\\acerto.exe").lower(), (s, shortcut_target(s))

    # An uninstaller left behind in A (copied there, as an older setup left
    # its own) removes neither B's files nor its entry and shortcuts.
    os.makedirs(unix(MOVED_A))
    shutil.copy(os.path.join(unix(MOVED_B), "uninstall.exe"), unix(MOVED_A))
    out = subprocess.run(["wine", unix(MOVED_A) + "/uninstall.exe", "/S"], env=env(),
                         capture_output=True, timeout=TIMEOUT)
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    assert out.returncode == 0, out
    entry = registered()
    assert entry and MOVED_B in entry, entry
    out = subprocess.run(["wine", "reg", "query",
                          r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"],
                         env=env(), capture_output=True, timeout=TIMEOUT)
    assert out.stdout.decode("cp850", "replace").lower().count("\\acerto") == 1, out.stdout
    for s in SHORTCUTS:
        assert os.path.exists(unix(s)), s
    assert "acerto.exe" in installed_files(MOVED_B)
    shutil.rmtree(unix(MOVED_A), ignore_errors=True)
    uninstall(desktop, setup, shots, MOVED_B)


# --------------------------------------------------------------- the folder's safety

def probe(*args, stdin=subprocess.DEVNULL):
    """file_probe.exe, run to its end: (exit code, its first line; the
    error when it failed)."""
    out = subprocess.run(["wine", PROBE, *args], env=env(), stdin=stdin, capture_output=True,
                         timeout=TIMEOUT)
    text = out.stdout if out.returncode == 0 else out.stderr
    lines = text.decode("utf-8", "replace").strip().splitlines()
    return out.returncode, lines[0].strip() if lines else ""


class Held:
    """A file held open by a Windows program, as one using it would: others
    may read it, never write, rename or remove it."""

    def __init__(self, path):
        self.proc = subprocess.Popen(["wine", PROBE, "hold", path], env=env(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        line = self.proc.stdout.readline()
        assert line.strip() == b"held", "the file was not held: %r" % line

    def release(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(TIMEOUT)


def folder_state(folder):
    """Every file of the folder with its bytes, and every link."""
    root = unix(folder)
    state = {}
    for base, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                state[rel] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    state[rel] = f.read()
    return state


def listed_names(folder):
    with open(os.path.join(unix(folder), "acerto-arquivos.txt"), "rb") as f:
        return [line[66:].decode().strip() for line in f.read().split(b"\n")
                if len(line) > 66 and not line.startswith(b"#")]


def uninstall_log(folder, *args):
    """Runs the folder's uninstaller silently; its log once it has ended.
    The uninstaller hands over to a copy of itself and ends at once, so its
    end is read in the log (nothing else runs while a file is held)."""
    log = os.path.join(tempfile.mkdtemp(prefix="acerto-uninstall-"), "uninstall.log")
    subprocess.run(["wine", unix(folder) + "/uninstall.exe", "/S",
                    "/LOG=Z:" + log.replace("/", "\\"), *args], env=env(), capture_output=True,
                   timeout=TIMEOUT)
    harness.wait_until(lambda: re.search("Remoção concluída|não foi removido por inteiro",
                                         read_log(log)), "the uninstall to end", TIMEOUT)
    time.sleep(1)
    return read_log(log)


def install_quietly(folder):
    code, log = run_setup(SETUP, "/SERVIDOR=h", "/BANCO=b", "/FILIAL=1", "/SENHA=s",
                          "/D=" + folder)
    assert code == 0, "exit code %s\n%s" % (code, log)
    return log


def writes_to(rights):
    """Whether an SDDL right lets its holder change the folder or its files."""
    if rights.startswith("0x"):
        mask = int(rights, 16)
        return bool(mask & (0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 |
                            0x10000000 | 0x40000000))
    return any(rights[i:i + 2] in ("FA", "FW", "GA", "GW", "WD", "WO", "SD", "DC", "CC", "DT")
               for i in range(0, len(rights), 2))


def program_folder_access(desktop, setup, shots):
    """A folder the setup makes lets the users read and run, not write, as
    %ProgramFiles% does; a folder that exists keeps its access."""
    clean()
    install_quietly(MADE)
    code, acl = probe("acl", MADE)
    assert code == 0, acl
    with open(os.path.join(shots, "wine-setup-acl.txt"), "w") as f:
        f.write(acl + "\n")
    aces = re.findall(r"\(([^;]*);([^;]*);([^;]*);[^;]*;[^;]*;([^)]*)\)", acl)
    assert aces, acl
    # Nobody but the system, the administrators and the owner may change it.
    for kind, _, rights, who in aces:
        if kind == "A" and who in ("BU", "AU", "WD", "IU"):
            assert not writes_to(rights), "%s may write: %s" % (who, acl)
    if acl.startswith("D:P"):
        # As Windows keeps it: its own list, the users reading and running.
        assert any(kind == "A" and who == "BU" for kind, _, _, who in aces), acl
        assert any(kind == "A" and who == "BA" and writes_to(rights)
                   for kind, _, rights, who in aces), acl
    else:
        # Wine keeps no access list of its own here: it shows one made from
        # the Unix mode, to which it maps the list the setup gave; a folder
        # made without one shows its parent's.
        code, parent = probe("acl", "C:\\")
        assert acl != parent, "the folder took its parent's access: " + acl
    uninstall_log(MADE)
    shutil.rmtree(unix(MADE))

    os.makedirs(unix(EXISTING))
    code, before = probe("acl", EXISTING)
    assert code == 0, before
    install_quietly(EXISTING)
    assert probe("acl", EXISTING) == (0, before), "an existing folder's access changed"
    uninstall_log(EXISTING)
    shutil.rmtree(unix(EXISTING))


def links_in_folder(desktop, setup, shots):
    """A link planted in the install folder, with a line of the list through
    it: the setup refuses the folder and the uninstaller leaves the file
    outside it."""
    clean()
    os.makedirs(unix(OUTSIDE), exist_ok=True)
    target = os.path.join(unix(OUTSIDE), "alvo.dll")
    with open(target, "wb") as f:
        f.write(b"outside the install")
    digest = hashlib.sha256(b"outside the install").hexdigest().encode()
    install_quietly(MADE)
    # A junction made by Windows' own call where Wine has it; a symbolic
    # link to a folder otherwise, which Wine reports as a reparse point.
    link = MADE + "\\dados"
    code, said = probe("junction", link, OUTSIDE)
    how = "junction" if code == 0 else "unix symlink (no junction under Wine: %s)" % said
    if code != 0:
        os.symlink(unix(OUTSIDE), unix(link))
    code, attributes = probe("attributes", link)
    with open(os.path.join(shots, "wine-setup-links.txt"), "w") as f:
        f.write("%s; attributes %s\n" % (how, attributes))
    assert code == 0 and int(attributes, 16) & 0x400, "not a reparse point: " + attributes
    with open(os.path.join(unix(MADE), "acerto-arquivos.txt"), "ab") as f:
        f.write(digest + b"  dados\\alvo.dll\r\n")

    code, log = run_setup(setup, "/D=" + MADE)
    assert code == 6 and FOREIGN in log and "dados" in log, "exit code %s\n%s" % (code, log)
    log = uninstall_log(MADE)
    assert "Recusados" in log and "dados\\alvo.dll" in log, log
    with open(target, "rb") as f:
        assert f.read() == b"outside the install", "the file outside changed"
    assert "acerto.exe" not in installed_files(MADE), sorted(installed_files(MADE))
    assert registered() is None
    if os.path.islink(unix(link)):
        os.remove(unix(link))
    shutil.rmtree(unix(MADE))
    shutil.rmtree(unix(OUTSIDE))


def held_files(desktop, setup, shots):
    """A file held open without delete sharing: the uninstall names it and
    keeps it listed with the uninstaller; an upgrade meanwhile fails halfway
    and leaves the folder as it was; released, the next setup goes on."""
    clean()
    install_quietly(MADE)
    held = Held(MADE + "\\libmysql.dll")
    try:
        log = uninstall_log(MADE)
        assert "Em uso" in log and "libmysql.dll" in log, log
        assert "não foi removido por inteiro" in log, log
        left = installed_files(MADE)
        assert {"libmysql.dll", "uninstall.exe", "acerto-arquivos.txt"} <= left, sorted(left)
        assert "acerto.exe" not in left, sorted(left)
        assert listed_names(MADE) == ["libmysql.dll", "uninstall.exe"], listed_names(MADE)
        assert registered(), "the entry went with files left"

        # The setup recognises its files, and puts the new ones in place
        # until the held one, then undoes it all.
        before = folder_state(MADE)
        log = os.path.join(tempfile.mkdtemp(prefix="acerto-setup-"), "setup.log")
        out = subprocess.run(wine_command([setup, "/S", "/LOG=Z:" + log.replace("/", "\\"),
                                           "/D=" + MADE]), env=env(), capture_output=True,
                             timeout=TIMEOUT)
        text = read_log(log)
        assert out.returncode == 5, "exit code %s\n%s" % (out.returncode, text)
        assert "libmysql.dll" in text and "em uso" in text and "Nada foi alterado" in text, text
        assert folder_state(MADE) == before, "the folder changed: %s" % sorted(
            set(folder_state(MADE)) ^ set(before))
    finally:
        held.release()
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    code, log = run_setup(setup, "/D=" + MADE)
    assert code == 0, "exit code %s\n%s" % (code, log)
    assert "acerto.exe" in installed_files(MADE)

    # The upgrade over a complete install, held halfway: the old version
    # stays byte for byte.
    before = folder_state(MADE)
    held = Held(MADE + "\\libmysql.dll")
    try:
        log = os.path.join(tempfile.mkdtemp(prefix="acerto-setup-"), "setup.log")
        out = subprocess.run(wine_command([setup, "/S", "/LOG=Z:" + log.replace("/", "\\"),
                                           "/D=" + MADE]), env=env(), capture_output=True,
                             timeout=TIMEOUT)
        assert out.returncode == 5, read_log(log)
        assert folder_state(MADE) == before, "the folder changed"
    finally:
        held.release()
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    log = uninstall_log(MADE)
    assert "Remoção concluída" in log, log
    assert installed_files(MADE) == {"sistema_kuv.ini"}, sorted(installed_files(MADE))
    assert registered() is None
    shutil.rmtree(unix(MADE))


def acerto_running(desktop, setup, shots):
    """acerto open from the folder: the silent uninstall waits for it."""
    clean()
    install_quietly(MADE)
    program = smoke.start(desktop, unix(MADE))
    try:
        # Seen running by Windows (its window may wait on the server).
        message = os.path.join(tempfile.mkdtemp(prefix="acerto-em-uso-"), "m.txt")
        harness.wait_until(
            lambda: subprocess.run(["wine", unix(MADE) + "/acerto-senha.exe", "--em-uso", MADE,
                                    "Z:" + message.replace("/", "\\")], env=env(desktop),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   timeout=TIMEOUT).returncode == 2,
            "acerto.exe to run", TIMEOUT)
        log = os.path.join(tempfile.mkdtemp(prefix="acerto-uninstall-"), "uninstall.log")
        subprocess.run(["wine", unix(MADE) + "/uninstall.exe", "/S",
                        "/LOG=Z:" + log.replace("/", "\\")], env=env(desktop),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        harness.wait_until(lambda: "está aberto" in read_log(log), "the uninstall to wait",
                           TIMEOUT)
        time.sleep(3)
        assert "acerto.exe" in installed_files(MADE), "removed while running"
    finally:
        harness._end(program)
    harness.wait_until(lambda: "Remoção concluída" in read_log(log), "the uninstall to end",
                       TIMEOUT)
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    assert installed_files(MADE) == {"sistema_kuv.ini"}, sorted(installed_files(MADE))
    shutil.rmtree(unix(MADE))


def setup_window(desktop):
    return smoke.wait_window(desktop, "Instala", "the setup window")


def launch(desktop, *command):
    """The setup program, or another Windows program, started on the desktop."""
    return subprocess.Popen(["wine", *command], env=env(desktop), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def shooter(desktop, shots):
    """A function that saves a screenshot of the page once it has settled."""
    def shot(name):
        time.sleep(1.0)
        desktop.screenshot(os.path.join(shots, "wine-setup-%s.png" % name))
    return shot


def interactive(desktop, setup, shots):
    # Started on the sales system's folder: refused, the default proposed.
    make_sales_folder()
    proc = launch(desktop, setup, *("/D=" + SALES).split(" "))
    shot = shooter(desktop, shots)

    try:
        window = setup_window(desktop)
        shot("1-aviso")
        smoke.key(desktop, window, "Return")
        shot("2-pasta-vendas")
        smoke.key(desktop, window, "Return")
        harness.wait_until(lambda: len(smoke.windows_named(desktop, "Instala")) >= 2,
                           "the folder's refusal", TIMEOUT)
        shot("2-pasta-recusada")
        desktop.key("Return")
        shot("2-pasta")
        smoke.key(desktop, window, "Return")
        shot("3-configuracoes")
        # Server, database, branch, password twice; first a server that the
        # program would refuse.
        desktop.type("srv;plugin_dir=x")
        desktop.key("Tab")
        desktop.type(fixture.DATABASE)
        desktop.key("Tab")
        desktop.type(str(fixture.BRANCH))
        desktop.key("Tab")
        desktop.type(harness.DB_PASSWORD)
        desktop.key("Tab")
        desktop.type(harness.DB_PASSWORD)
        desktop.key("Return")
        # The box carries the setup window's caption.
        harness.wait_until(lambda: len(smoke.windows_named(desktop, "Instala")) >= 2,
                           "the refusal", TIMEOUT)
        shot("4-recusa")
        desktop.key("Return")
        time.sleep(1.0)
        smoke.key(desktop, window, "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab",
                  "ctrl+a")
        desktop.type(harness.DB_HOST)
        shot("5-configuracoes-corrigidas")
        desktop.key("Return")
        shot("5-opcoes")
        desktop.key("Return")
        # The caption stays; the finish page comes once the entry is written.
        harness.wait_until(lambda: registered(), "the install", TIMEOUT)
        time.sleep(3)
        shot("6-fim")
        desktop.key("Return")
        harness.wait_until(lambda: proc.poll() is not None, "the setup to end", TIMEOUT)
    finally:
        harness._end(proc)
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    check_ini(ini_bytes(DEFAULT_FOLDER), fixture.DATABASE, harness.DB_HOST, fixture.BRANCH,
              len(harness.DB_PASSWORD))
    assert_sales_untouched()
    searches(desktop, DEFAULT_FOLDER, shots, "wine-setup-interactive-search.png")
    reinstall(desktop, setup, shots)
    uninstall(desktop, setup, shots, DEFAULT_FOLDER)


def copied_on_page(desktop, setup, shots):
    """The settings page filled from the sales system's file by "Copiar de…":
    left unchanged, the file is copied byte for byte."""
    make_sales_folder()
    # Typed into the file dialog: a path without accents.
    os.makedirs(unix(r"C:\Vendas"), exist_ok=True)
    shutil.copy(os.path.join(unix(SALES), "sistema_kuv.ini"), unix(r"C:\Vendas"))
    proc = launch(desktop, setup)
    shot = shooter(desktop, shots)
    try:
        window = setup_window(desktop)
        smoke.key(desktop, window, "Return")
        time.sleep(1.0)
        smoke.key(desktop, window, "Return")
        time.sleep(1.0)
        smoke.key(desktop, window, "alt+o")
        dialog = smoke.wait_window(desktop, "Abrir|Open", "the file dialog")
        time.sleep(1.0)
        smoke.key(desktop, dialog, "ctrl+a")
        desktop.type(r"C:\Vendas\sistema_kuv.ini")
        desktop.key("Return")
        smoke.wait_gone(desktop, "Abrir|Open", "the file dialog")
        shot("12-copiado")
        smoke.key(desktop, window, "Return")
        shot("13-opcoes-copiadas")
        desktop.key("Return")
        harness.wait_until(lambda: registered(), "the install", TIMEOUT)
        time.sleep(3)
        desktop.key("Return")
        harness.wait_until(lambda: proc.poll() is not None, "the setup to end", TIMEOUT)
    finally:
        harness._end(proc)
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    assert ini_bytes(DEFAULT_FOLDER) == SALES_FILES["sistema_kuv.ini"], ini_bytes(DEFAULT_FOLDER)
    assert_sales_untouched()
    uninstall(desktop, setup, shots, DEFAULT_FOLDER)


def reinstall(desktop, setup, shots):
    """The same version again: a question first, then the pages show the
    settings in place, and going through them leaves the file as it was."""
    before = ini_bytes(DEFAULT_FOLDER)
    log = os.path.join(tempfile.mkdtemp(prefix="acerto-setup-"), "setup.log")
    proc = launch(desktop, setup, "/LOG=Z:" + log.replace("/", "\\"))
    shot = shooter(desktop, shots)

    try:
        question = setup_window(desktop)
        harness.wait_until(lambda: "já está instalada" in read_log(log) or
                           "Versão instalada" in read_log(log), "the question", TIMEOUT)
        shot("7-reinstalar")
        smoke.key(desktop, question, "Return")  # Yes is the default
        window = harness.wait_until(
            lambda: [w for w in smoke.windows_named(desktop, "Instala") if w != question],
            "the setup window", TIMEOUT)[0]
        shot("8-aviso")
        smoke.key(desktop, window, "Return")
        shot("9-pasta")
        smoke.key(desktop, window, "Return")
        shot("10-configuracoes-existentes")
        desktop.key("Return")
        shot("10-opcoes")
        desktop.key("Return")
        harness.wait_until(lambda: "Instalação concluída." in read_log(log), "the install",
                           TIMEOUT)
        shot("11-fim")
        desktop.key("Return")
        harness.wait_until(lambda: proc.poll() is not None, "the setup to end", TIMEOUT)
    finally:
        harness._end(proc)
    subprocess.run(["wineserver", "-w"], env=env(), timeout=TIMEOUT)
    text = read_log(log)
    assert "Reinstalando sobre a versão" in text and "Mantido" in text, text
    assert ini_bytes(DEFAULT_FOLDER) == before, "the settings changed"


def clean():
    """What an earlier run that stopped half-way left in the prefix."""
    subprocess.run(["wine", "reg", "delete", UNINST_KEY, "/f"], env=env(), capture_output=True,
                   timeout=TIMEOUT)
    for path in (FOLDER, DEFAULT_FOLDER, SALES, MOVED_A, MOVED_B, r"C:\Vendas", MADE, EXISTING,
                 OUTSIDE) + SHORTCUTS:
        if os.path.islink(unix(path)):
            os.remove(unix(path))
        elif os.path.isdir(unix(path)):
            shutil.rmtree(unix(path))
        elif os.path.exists(unix(path)):
            os.remove(unix(path))


def main():
    shots = harness.LOGS
    os.makedirs(shots, exist_ok=True)
    load_database()
    setup = SETUP
    # A Wine server left from another X server would keep this one's windows
    # from the clipboard and the desktop.
    smoke.end_wine()
    clean()
    as_win10(os.path.basename(setup))
    desktop = harness.Desktop().start()
    # ACERTO_INSTALLER_ONLY=a,b: only the cases whose names hold a or b.
    only = [o for o in os.environ.get("ACERTO_INSTALLER_ONLY", "").split(",") if o]
    try:
        passed, failed = smoke.run_cases(
            desktop, [(name, lambda d, step=step: step(d, setup, shots))
                      for name, step in (("refused on Windows 7", old_windows),
                                         ("settings refused", refused_settings),
                                         ("silent install", silent_install),
                                         ("upgrade keeps settings", upgrade),
                                         ("uninstall", uninstall),
                                         ("sales system's folder", sales_system),
                                         ("install moved", moved),
                                         ("the folder's access", program_folder_access),
                                         ("links in the folder", links_in_folder),
                                         ("files held open", held_files),
                                         ("acerto running", acerto_running),
                                         ("pages driven by keys", interactive),
                                         ("settings copied on the page", copied_on_page))
                      if not only or any(o in name for o in only)],
            prefix="wine-setup")
    finally:
        desktop.stop()
        clean()
        smoke.end_wine()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
