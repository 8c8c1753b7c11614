#!/usr/bin/python3
"""The Windows build's TLS (Schannel) under Wine: acerto.exe logs in over TLS
to a server that offers it, proven by an account that takes no login in
clear, and to a server with require_secure_transport=ON, and lists the day's
rows; with [seguranca] ca= it refuses what it cannot verify. The first TLS
login remembers the certificate's SHA-256 fingerprint (read from Schannel) in
%LOCALAPPDATA%\\acerto\\servidores-conhecidos.txt; another one remembered there
is refused at start with both fingerprints, and accepted once its line is
deleted.

scripts/windows-test runs it with the server and the environment of the
end-to-end layer, and:
  ACERTO_WINE_ZIP       the package to unpack
  ACERTO_TLS_DB_CERTS   scripts/tlsdb's certificates
  WINEPREFIX            a prepared Wine prefix
The suite starts the Wine server again with the CA's certificate for
"localhost" (reached here by its address, so its name differs), and again
without TLS at its end, as the other suites expect it.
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
from winharness import (APP_TITLE, DB_NAME, ODD_ROW, TIMEOUT, end_wine, geometry,  # noqa: E402
                        key, read_box, run_cases, scramble, start, unpack, wine_env,
                        windows_named, write_ini)

CERTS = os.environ.get("ACERTO_TLS_DB_CERTS", os.path.join(harness.ROOT, ".tlsdb", "certs"))


def restart_server(*options):
    common = os.path.join(harness.ROOT, "scripts", "lib", "common.sh")
    subprocess.run(["bash", "-c", 'source "$1"; shift; db_stop "$1"; db_start "$@"', "_", common,
                    DB_NAME, "3306", harness.DB_PASSWORD, harness.DB_HOST, *options],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def root_accounts():
    return [(user, host) for user, host in
            harness.sql("SELECT user, host FROM mysql.user WHERE user = 'root' "
                        "AND host <> 'localhost'", "mysql")]


def known_servers():
    """%LOCALAPPDATA%\\acerto\\servidores-conhecidos.txt of the prefix, as a path
    of this machine."""
    env = wine_env()
    local = subprocess.run(["wine", "cmd", "/c", "echo", "%LOCALAPPDATA%"], env=env,
                           capture_output=True, text=True, timeout=TIMEOUT).stdout.strip()
    assert local and "%" not in local, "LOCALAPPDATA under Wine: %r" % local
    unix = subprocess.run(["winepath", "-u", local], env=env, capture_output=True, text=True,
                          timeout=TIMEOUT).stdout.strip()
    assert os.path.isabs(unix), "winepath gave %r for %r" % (unix, local)
    return os.path.join(unix, "acerto", "servidores-conhecidos.txt")


def forget_servers():
    """The prefix outlives the run: no other suite meets a remembered server."""
    try:
        os.remove(known_servers())
    except FileNotFoundError:
        pass


def fingerprint(certificate):
    out = subprocess.run(["openssl", "x509", "-in", os.path.join(CERTS, certificate), "-noout",
                          "-fingerprint", "-sha256"], capture_output=True, text=True, check=True)
    return out.stdout.strip().split("=", 1)[1]


def require_ssl(on):
    harness.sql("; ".join("ALTER USER '%s'@'%s' REQUIRE %s" % (u, h, "SSL" if on else "NONE")
                          for u, h in root_accounts()) + "; FLUSH PRIVILEGES", "mysql")


def write_settings(folder, security=""):
    write_ini(folder, scramble(folder, wine_env(), harness.DB_PASSWORD))
    if security:
        with open(os.path.join(folder, "sistema_kuv.ini"), "a", newline="") as f:
            f.write("\r\n[seguranca]\r\n" + security.replace("\n", "\r\n"))


def lists_the_day(desktop, folder, shot):
    """acerto.exe opens without a message and lists the day's rows."""
    program = start(desktop, folder)
    try:
        # A refused login shows the start-up message before the window.
        harness.wait_until(lambda: windows_named(desktop, "^Acerto \\(Vers")
                           or windows_named(desktop, APP_TITLE), "the main window", TIMEOUT)
        if windows_named(desktop, APP_TITLE):
            raise AssertionError("acerto.exe started with a message: %r"
                                 % read_box(desktop, APP_TITLE, 10).text)
        main = windows_named(desktop, "^Acerto \\(Vers")[0]
        x, y = geometry(desktop, main)
        key(desktop, main, "Home")
        desktop.type(fixture.DAY)
        desktop.key("Return", "Home")
        desktop.type(fixture.DAY)
        desktop.key("Return")
        harness.wait_until(
            lambda: any(desktop.pixel(x + 76, y + dy) == ODD_ROW for dy in range(0, 48, 4)),
            "the first row painted", TIMEOUT)
        desktop.screenshot(os.path.join(harness.LOGS, shot))
        key(desktop, main, "Escape")
        harness.wait_until(lambda: program.poll() is not None, "acerto.exe to end", TIMEOUT)
    finally:
        harness._end(program)


def offered(desktop, folder):
    """An account that takes no login in clear: only TLS gets acerto in."""
    write_settings(folder)
    require_ssl(True)
    try:
        lists_the_day(desktop, folder, "wine-tls-offered.png")
    finally:
        require_ssl(False)


def required_transport(desktop, folder):
    write_settings(folder)
    harness.sql("SET GLOBAL require_secure_transport = ON", "mysql")
    try:
        lists_the_day(desktop, folder, "wine-tls-required.png")
    finally:
        harness.sql("SET GLOBAL require_secure_transport = OFF", "mysql")


def other_name(desktop, folder):
    """ca= with the right CA, a relative path beside acerto.exe, and a
    certificate made for localhost: acerto.exe refuses at start and says why.
    Windows names the differing name; Wine's chain engine lacks the exclusive
    root that the client library asks for and refuses every certificate, so
    here only the refusal itself is certain: ca= never connects unverified."""
    shutil.copy(os.path.join(CERTS, "ca.pem"), os.path.join(folder, "farmacia-ca.pem"))
    write_settings(folder, "ca=farmacia-ca.pem\n")
    program = start(desktop, folder)
    try:
        box = read_box(desktop, APP_TITLE)
        named = ("Conexão recusada: o nome do servidor (%s) difere do nome no seu certificado."
                 % harness.DB_HOST)
        untrusted = ("Conexão recusada: o certificado do servidor não é confiável para a "
                     "autoridade certificadora de [seguranca] ca= (")
        if box.text != named and not box.text.startswith(untrusted):
            raise AssertionError("the start-up message is %r" % box.text)
    finally:
        harness._end(program)


def remembered(desktop, folder):
    """The first TLS login (of "TLS offered") remembered the certificate;
    another fingerprint remembered for the server is refused at start, with
    both, until its line is deleted."""
    known = known_servers()
    with open(known) as f:
        lines = f.read().split()
    expected = [harness.DB_HOST, "3306", fingerprint("server.pem")]
    assert lines == expected, "remembered %r, expected %r" % (lines, expected)
    other = ":".join(["AB"] * 32)
    with open(known, "w") as f:
        f.write("%s 3306 %s\n" % (harness.DB_HOST, other))
    write_settings(folder)
    program = start(desktop, folder)
    try:
        box = read_box(desktop, APP_TITLE)
        for part in ("o certificado do servidor %s mudou" % harness.DB_HOST, other,
                     fingerprint("server.pem"), "servidores-conhecidos.txt"):
            if part not in box.text:
                raise AssertionError("%r is not in the start-up message %r" % (part, box.text))
    finally:
        harness._end(program)
    forget_servers()
    lists_the_day(desktop, folder, "wine-tls-accepted-again.png")


def main():
    os.makedirs(harness.LOGS, exist_ok=True)
    restart_server("--ssl-cert=%s" % os.path.join(CERTS, "server.pem"),
                   "--ssl-key=%s" % os.path.join(CERTS, "server.key"))
    load_database()
    folder = unpack(os.environ["ACERTO_WINE_ZIP"])
    forget_servers()
    end_wine()
    desktop = harness.Desktop().start()
    try:
        passed, failed = run_cases(
            desktop, (("TLS offered", lambda d: offered(d, folder)),
                      ("certificate remembered", lambda d: remembered(d, folder)),
                      ("require_secure_transport", lambda d: required_transport(d, folder)),
                      ("ca= refuses", lambda d: other_name(d, folder))),
            prefix="tls")
    finally:
        desktop.stop()
        forget_servers()
        end_wine()
        shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
        restart_server()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
