#!/usr/bin/env python3
"""Peers for the network stream tests: plain and TLS echo, a silent peer, a
refusing port, and listeners that record what reached them.

  tls_echo_server.py start DIR   make the certificates (openssl tool), start the
                                 server in the background, return once it listens
  tls_echo_server.py stop DIR    end the server started for DIR

DIR/ports.txt then holds "name=port" lines:
  echo       plain echo, 127.0.0.1 only
  tls        TLS echo presenting right.pem (self-signed, CN=localhost)
  tls_ca     TLS echo presenting leaf.pem, issued by ca.pem
  tls_twin   TLS echo presenting twin.pem, issued by right.pem with right.pem's
             own subject (CN=localhost) and no key identifiers
  tls_by_leaf  TLS echo presenting by_leaf.pem, signed with leaf.pem's key
             (leaf.pem is no CA)
  tls_expired  TLS echo presenting expired.pem, issued by right.pem, expired
             (absent where the openssl tool cannot make it)
  tls_watch  like tls, used by one test only: records handshakes and bytes
  tls_old    TLS echo that speaks TLS 1.1 at most (absent where OpenSSL cannot)
  greet      says "bye\n" and closes (tls_greet: the same over TLS, closing the
             TCP connection without close_notify; tls_greet_notify: over TLS,
             ending with close_notify)
  witness    plain, used by one test only: records connections
  silent     accepts, reads, never answers (a TLS handshake never completes)
  drip       sends one byte every 50 ms, 1200 of them, then closes
             (tls_drip: the same over TLS)
  refused    bound but not listening: connections are refused
  control    one line "stats NAME" answers "accepted=N bytes=M"
Certificates in DIR: right.pem, other.pem (another self-signed certificate
with the same subject), ca.pem, leaf.pem, twin.pem, by_leaf.pem, expired.pem,
and garbage.pem (not a certificate). Every server certificate names
CN=localhost.
A server left behind by a run that never stopped it ends itself after an hour.
Standard library only.
"""
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time

IDLE_LIMIT_S = 3600


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def self_signed(directory, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=localhost",
            "-keyout", os.path.join(directory, name + ".key"), "-out", os.path.join(directory, name + ".pem"))


def issue(directory, name, issuer, extensions, days="30"):
    """A CN=localhost certificate signed by issuer's key (days -1: expired a day ago)."""
    csr = os.path.join(directory, name + ".csr")
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
            "-keyout", os.path.join(directory, name + ".key"), "-out", csr)
    openssl("x509", "-req", "-in", csr, "-CA", os.path.join(directory, issuer + ".pem"),
            "-CAkey", os.path.join(directory, issuer + ".key"), "-CAcreateserial", "-days", days,
            "-extfile", extensions, "-out", os.path.join(directory, name + ".pem"))


def make_certificates(directory):
    self_signed(directory, "right")
    self_signed(directory, "other")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", os.path.join(directory, "ca.key"), "-out", os.path.join(directory, "ca.pem"))
    extensions = os.path.join(directory, "leaf.ext")
    with open(extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
    issue(directory, "leaf", "ca", extensions)
    # Without key identifiers, nothing but the signature tells the twin from
    # a self-signed certificate: OpenSSL's own chain check took it for one.
    twin_extensions = os.path.join(directory, "twin.ext")
    with open(twin_extensions, "w") as f:
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n"
                "subjectKeyIdentifier=none\nauthorityKeyIdentifier=none\n")
    issue(directory, "twin", "right", twin_extensions)
    issue(directory, "by_leaf", "leaf", extensions)
    try:
        issue(directory, "expired", "right", extensions, days="-1")
    except subprocess.CalledProcessError:
        pass  # an openssl tool that refuses to: the test that needs it is skipped
    with open(os.path.join(directory, "garbage.pem"), "w") as f:
        f.write("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n")


class Records:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}

    def add(self, name, accepted=0, received=0):
        with self.lock:
            a, b = self.counts.get(name, (0, 0))
            self.counts[name] = (a + accepted, b + received)

    def get(self, name):
        with self.lock:
            return self.counts.get(name, (0, 0))


def listener(host="127.0.0.1", family=socket.AF_INET):
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, 0))
    sock.listen(64)
    return sock


def tls_context(directory, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, name + ".pem"), os.path.join(directory, name + ".key"))
    return context


def old_tls_context(directory):
    """TLS 1.1 at most, for the check that nothing below TLS 1.2 is accepted;
    None where this OpenSSL cannot speak it any more."""
    try:
        context = tls_context(directory, "right")
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1_1
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        return context
    except (ValueError, ssl.SSLError):
        return None


def echo(conn, records, name):
    try:
        conn.settimeout(30)
        while True:
            data = conn.recv(65536)
            if not data:
                break
            records.add(name, received=len(data))
            conn.sendall(data)
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def greet(conn, records, name):
    """Says one line and closes the connection; over TLS without close_notify,
    as a dropped connection ends (Python's close() sends none)."""
    try:
        conn.sendall(b"bye\n")
    except OSError:
        pass
    finally:
        conn.close()


def greet_notify(conn, records, name):
    """Says one line and ends the TLS session with close_notify first."""
    try:
        conn.sendall(b"bye\n")
        conn.settimeout(10)
        conn = conn.unwrap()  # sends close_notify, then waits for the client's
    except (OSError, ValueError):
        pass
    finally:
        conn.close()


DRIP_BYTES = 1200
DRIP_EVERY_S = 0.05


def drip(conn, records, name):
    """Never silent long enough for a wait to time out; ends after a minute."""
    try:
        for _ in range(DRIP_BYTES):
            conn.sendall(b".")
            time.sleep(DRIP_EVERY_S)
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def silent(conn, records, name):
    try:
        conn.settimeout(30)
        while conn.recv(65536):
            pass
    except OSError:
        pass
    finally:
        conn.close()


def control(conn, records, name):
    try:
        conn.settimeout(10)
        line = b""
        while not line.endswith(b"\n"):
            chunk = conn.recv(256)
            if not chunk:
                return
            line += chunk
        words = line.decode().split()
        if len(words) == 2 and words[0] == "stats":
            accepted, received = records.get(words[1])
            conn.sendall(("accepted=%d bytes=%d\n" % (accepted, received)).encode())
    except OSError:
        pass
    finally:
        conn.close()


def serve_forever(sock, name, handler, records, context=None):
    while True:
        conn, _ = sock.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        records.add(name, accepted=1)

        def run(conn=conn):
            if context is not None:
                try:
                    conn.settimeout(10)
                    conn = context.wrap_socket(conn, server_side=True)
                except (OSError, ssl.SSLError):
                    conn.close()
                    return
            handler(conn, records, name)

        threading.Thread(target=run, daemon=True).start()


def serve(directory):
    records = Records()
    plan = [
        ("echo", echo, None),
        ("tls", echo, tls_context(directory, "right")),
        ("tls_ca", echo, tls_context(directory, "leaf")),
        ("tls_twin", echo, tls_context(directory, "twin")),
        ("tls_by_leaf", echo, tls_context(directory, "by_leaf")),
        ("tls_watch", echo, tls_context(directory, "right")),
        ("greet", greet, None),
        ("tls_greet", greet, tls_context(directory, "right")),
        ("tls_greet_notify", greet_notify, tls_context(directory, "right")),
        ("witness", silent, None),
        ("silent", silent, None),
        ("drip", drip, None),
        ("tls_drip", drip, tls_context(directory, "right")),
        ("control", control, None),
    ]
    old = old_tls_context(directory)
    if old is not None:
        plan.append(("tls_old", echo, old))
    if os.path.exists(os.path.join(directory, "expired.pem")):
        plan.append(("tls_expired", echo, tls_context(directory, "expired")))
    ports = []
    for name, handler, context in plan:
        sock = listener()
        ports.append((name, sock.getsockname()[1]))
        threading.Thread(target=serve_forever, args=(sock, name, handler, records, context), daemon=True).start()
    refused = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    refused.bind(("127.0.0.1", 0))  # held, never listening
    ports.append(("refused", refused.getsockname()[1]))
    staged = os.path.join(directory, "ports.tmp")
    with open(staged, "w") as f:
        f.write("".join("%s=%d\n" % entry for entry in ports))
    os.replace(staged, os.path.join(directory, "ports.txt"))
    time.sleep(IDLE_LIMIT_S)


def start(directory):
    os.makedirs(directory, exist_ok=True)
    stop(directory)
    for name in ("ports.txt", "ports.tmp"):
        if os.path.exists(os.path.join(directory, name)):
            os.remove(os.path.join(directory, name))
    make_certificates(directory)
    with open(os.path.join(directory, "server.log"), "w") as log:
        process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", directory],
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(directory, "server.pid"), "w") as f:
        f.write("%d\n" % process.pid)
    deadline = time.monotonic() + 20
    while not os.path.exists(os.path.join(directory, "ports.txt")):
        if process.poll() is not None or time.monotonic() > deadline:
            sys.exit("the test server did not start; see server.log")
        time.sleep(0.05)


def stop(directory):
    pid_file = os.path.join(directory, "server.pid")
    if not os.path.exists(pid_file):
        return
    with open(pid_file) as f:
        pid = int(f.read().strip() or 0)
    os.remove(pid_file)
    if pid > 0:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop", "serve"):
        sys.exit(__doc__)
    {"start": start, "stop": stop, "serve": serve}[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
