#!/usr/bin/python3
"""The Windows package's client library under Wine: it holds every
authentication plugin the program may meet (asked through the library itself,
as the program loads it), imports only Windows' own DLLs, and acerto.exe logs
in to an account of MariaDB's ed25519 kind and finds the day's rows.

scripts/windows-test runs it with the server and the environment of the
end-to-end layer, and:
  ACERTO_WINE_ZIP       the package to unpack
  ACERTO_PLUGIN_CHECK   plugin_check.exe of the Windows build
  WINEPREFIX            a prepared Wine prefix
The server's root accounts over TCP are switched to ed25519 for the login and
put back to the password they had afterwards.
"""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import fixture  # noqa: E402
import harness  # noqa: E402
from run import load_database  # noqa: E402
from winharness import (ODD_ROW, TIMEOUT, end_wine, run_cases, scramble,  # noqa: E402
                        unpack, wine_env, windows_named, write_ini)
PLUGINS = ("mysql_native_password", "caching_sha2_password", "sha256_password", "client_ed25519",
           "mysql_clear_password", "dialog")
ED25519_PASSWORD = "Ed25519;farmacia=1"


def wine(folder, program, *args, stdin=None, env=None):
    return subprocess.run(["wine", os.path.join(folder, program), *args], input=stdin,
                          capture_output=True, text=True, errors="replace", env=env or wine_env(),
                          cwd=folder, timeout=TIMEOUT)


def system_dlls():
    with open(os.path.join(harness.ROOT, "scripts", "win", "system-dlls.txt")) as f:
        return {line.strip().lower() for line in f if line.strip()}


def client_library(folder):
    """libmysql.dll asked for each plugin through mysql_client_find_plugin,
    then its imports read from the file."""
    shutil.copy(os.environ["ACERTO_PLUGIN_CHECK"], folder)
    out = wine(folder, "plugin_check.exe", *PLUGINS)
    lines = out.stdout.replace("\r", "").splitlines()
    missing = [p for p in PLUGINS if "%s: built in" % p not in lines]
    if out.returncode != 0 or missing:
        raise AssertionError("plugins not in libmysql.dll: %s\n%s%s"
                             % (", ".join(missing) or "-", out.stdout, out.stderr))
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(folder, "libmysql.dll")],
                          capture_output=True, text=True, check=True).stdout
    imports = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
               if line.strip().startswith("DLL Name:")}
    foreign = sorted(imports - system_dlls())
    if not imports or foreign:
        raise AssertionError("libmysql.dll imports DLLs that are not Windows' own: %s" % foreign)


def root_accounts():
    """root's accounts that a TCP login from this machine can match."""
    return [(user, host) for user, host in
            harness.sql("SELECT user, host FROM mysql.user WHERE user = 'root' "
                        "AND host <> 'localhost'", "mysql")]


def set_root_auth(clause):
    harness.sql("; ".join("ALTER USER '%s'@'%s' IDENTIFIED VIA %s" % (u, h, clause)
                          for u, h in root_accounts()) + "; FLUSH PRIVILEGES", "mysql")


def quoted(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def tcp_sessions():
    """The server's sessions of root over TCP in the sales database."""
    return harness.sql("SELECT COUNT(*) FROM information_schema.processlist WHERE user = 'root' "
                       "AND host <> 'localhost' AND db = '%s'" % fixture.DATABASE, "mysql")[0][0]


def ed25519_login(desktop, folder, shots):
    """acerto.exe against root accounts of the ed25519 kind only: it opens
    without a message, holds a session and lists the day's rows."""
    if not harness.sql("SELECT 1 FROM information_schema.plugins WHERE plugin_name = 'ed25519'",
                       "mysql"):
        harness.sql("INSTALL SONAME 'auth_ed25519'", "mysql")
    env = wine_env(desktop)
    write_ini(folder, scramble(folder, env, ED25519_PASSWORD))
    set_root_auth("ed25519 USING PASSWORD(%s)" % quoted(ED25519_PASSWORD))
    program = None
    try:
        program = subprocess.Popen(["wine", os.path.join(folder, "acerto.exe")], cwd=folder, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        main = harness.wait_until(lambda: windows_named(desktop, "^Acerto \\(Vers"),
                                  "the main window", TIMEOUT)[0]
        if windows_named(desktop, "^Acerto$"):
            desktop.screenshot(os.path.join(shots, "wine-ed25519-refused.png"))
            raise AssertionError("acerto.exe started with a message (login refused?)")
        harness.wait_until(lambda: tcp_sessions() == "1", "acerto.exe's session on the server",
                           TIMEOUT)
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", main], env=desktop.env,
                             capture_output=True, text=True, check=True).stdout
        g = dict(line.split("=", 1) for line in out.split())
        x, y = int(g["X"]), int(g["Y"])
        desktop.xdotool("windowactivate", "--sync", main)
        desktop.key("Home")
        desktop.type(fixture.DAY)
        desktop.key("Return", "Home")
        desktop.type(fixture.DAY)
        desktop.key("Return")
        harness.wait_until(
            lambda: any(desktop.pixel(x + 76, y + dy) == ODD_ROW for dy in range(0, 48, 4)),
            "the first row painted", TIMEOUT)
        desktop.screenshot(os.path.join(shots, "wine-ed25519.png"))
        desktop.xdotool("windowactivate", "--sync", main)
        desktop.key("Escape")
        harness.wait_until(lambda: program.poll() is not None, "acerto.exe to end", TIMEOUT)
    finally:
        if program is not None:
            harness._end(program)
        set_root_auth("mysql_native_password USING PASSWORD(%s)" % quoted(harness.DB_PASSWORD))


def main():
    shots = harness.LOGS
    os.makedirs(shots, exist_ok=True)
    load_database()
    folder = unpack(os.environ["ACERTO_WINE_ZIP"])
    # A Wine server left from another X server would keep this one's windows
    # from the desktop.
    end_wine()
    desktop = harness.Desktop().start()
    try:
        passed, failed = run_cases(
            desktop, (("client library plugins", lambda d: client_library(folder)),
                      ("ed25519 login", lambda d: ed25519_login(d, folder, shots))),
            prefix="login")
    finally:
        desktop.stop()
        end_wine()
        shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
