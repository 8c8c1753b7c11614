#!/usr/bin/env python3
"""A program that answers for a MySQL server, to test acerto's login against
a machine that impersonates the pharmacy's server, and against an honest
MySQL 8 whose accounts use caching_sha2_password.

It listens on 127.0.0.1 (a free port, printed as "port N" on the first line
of its output), serves connections one after the other until it is stopped,
and appends every byte it receives to DIR/received.log: after a TLS
handshake the decrypted stream, and the plaintext of any password it could
decrypt with its own RSA key. A test then looks there for the password and
the statements. Keys and certificates are made with openssl in DIR.

  --tls none|offer|broken   no TLS; TLS with its own certificate; TLS offered
                            but the handshake broken by an alert
  --switch PLUGIN           the plugin it asks for after the login packet
  --password PW             answers as an honest server for this password
                            (caching_sha2_password full authentication)
  --error-greeting          a "Too many connections" error instead of the
                            greeting
"""
import argparse
import os
import socket
import ssl
import struct
import subprocess
import sys

CLIENT_SSL = 0x800
CAPS = (0x1 | 0x2 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x20000 | 0x80000 | 0x200000)
OK = b"\x00\x00\x00" + struct.pack("<H", 2) + b"\x00\x00"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_keys(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    if not os.path.exists(cert):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                "-days", "2", "-subj", "/CN=servidor-falso")
    rsa, pub = os.path.join(folder, "rsa.pem"), os.path.join(folder, "rsa.pub.pem")
    if not os.path.exists(pub):
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", rsa)
        openssl("pkey", "-in", rsa, "-pubout", "-out", pub)
    return cert, key, rsa, pub


class Connection:
    def __init__(self, sock, log):
        self.sock, self.log, self.seq = sock, log, 0

    def exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            self.log.write(chunk)
            self.log.flush()
            data += chunk
        return data

    def read(self):
        head = self.exact(4)
        self.seq = head[3] + 1
        return self.exact(int.from_bytes(head[:3], "little"))

    def write(self, payload):
        self.sock.sendall(struct.pack("<I", len(payload))[:3] + bytes([self.seq & 255]) + payload)
        self.seq += 1


def greeting(tls, scramble, plugin):
    caps = CAPS | (CLIENT_SSL if tls != "none" else 0)
    return (b"\x0a" + b"8.0.36-falso\x00" + struct.pack("<I", 34) + scramble[:8] + b"\x00" +
            struct.pack("<H", caps & 0xFFFF) + bytes([8]) + struct.pack("<H", 2) +
            struct.pack("<H", caps >> 16) + bytes([21]) + b"\x00" * 10 + scramble[8:] +
            b"\x00" + plugin.encode() + b"\x00")


def decrypt(rsa, data, scramble):
    done = subprocess.run(["openssl", "pkeyutl", "-decrypt", "-inkey", rsa, "-pkeyopt",
                           "rsa_padding_mode:oaep"], input=data, capture_output=True)
    if done.returncode != 0:
        return b""
    return bytes(b ^ scramble[i % len(scramble)] for i, b in enumerate(done.stdout))


def serve(conn, args, keys):
    cert, key, rsa, pub = keys
    if args.error_greeting:
        conn.write(b"\xff" + struct.pack("<H", 1040) + b"#08004Too many connections")
        return
    conn.write(greeting(args.tls, os.urandom(20), "caching_sha2_password"))
    login = conn.read()
    if len(login) == 32 and struct.unpack("<I", login[:4])[0] & CLIENT_SSL:
        if args.tls == "broken":
            conn.exact(5)  # the client's hello begins
            conn.sock.sendall(b"\x15\x03\x01\x00\x02\x02\x28")  # handshake_failure
            return
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        conn.sock = context.wrap_socket(conn.sock, server_side=True)
        conn.read()
    scramble = os.urandom(20)
    data = {"dialog": b"\x04Password: ", "mysql_clear_password": b""}.get(
        args.switch, scramble + b"\x00")
    conn.write(b"\xfe" + args.switch.encode() + b"\x00" + data)
    answer = conn.read()
    if args.switch == "caching_sha2_password":
        conn.write(b"\x01\x04")  # full authentication
        answer = conn.read()
        if answer == b"\x02":  # the client asks for the key: this one's own
            with open(pub, "rb") as f:
                conn.write(b"\x01" + f.read())
            answer = conn.read()
        if len(answer) == 256:
            answer = decrypt(rsa, answer, scramble)
            conn.log.write(b"\ndecrypted:" + answer + b"\n")
            conn.log.flush()
    if args.password is None or answer.rstrip(b"\x00") != args.password.encode():
        conn.write(b"\xff" + struct.pack("<H", 1045) + b"#28000Access denied")
        return
    conn.write(OK)
    while True:
        command = conn.read()
        if command[:1] == b"\x01":
            return
        conn.write(OK)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--tls", choices=["none", "offer", "broken"], default="none")
    parser.add_argument("--switch", default="caching_sha2_password")
    parser.add_argument("--password")
    parser.add_argument("--error-greeting", action="store_true")
    args = parser.parse_args()
    keys = make_keys(args.dir)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("port", listener.getsockname()[1], flush=True)
    with open(os.path.join(args.dir, "received.log"), "ab") as log:
        while True:
            sock, _ = listener.accept()
            conn = Connection(sock, log)
            try:
                serve(conn, args, keys)
            except (EOFError, OSError, ssl.SSLError):
                pass
            finally:
                conn.sock.close()
            print("served", flush=True)


if __name__ == "__main__":
    sys.exit(main())
