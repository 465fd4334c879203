#!/usr/bin/env python3
"""A stand-in for the PLAXOR/SM management server's REST API, for the tests.

Serves HTTP or HTTPS on loopback and answers the endpoints that
mgr_rest_collect uses, from a JSON scenario file; records every request's raw
bytes in a JSON-lines file so the tests can check exactly what was sent.

Usage:
  fake_plaxor.py serve --scenario FILE --record FILE [--port-file FILE]
                       [--port N] [--tls --cert PEM --key KEY]
  fake_plaxor.py make-cert DIR NAME     writes DIR/NAME.pem and DIR/NAME.key

On start the server prints "PORT <n>" on standard output and, with
--port-file, writes the number into that file (whole, by renaming). It ends
on SIGTERM or SIGINT. The scenario file is read again whenever it changes, so
a test may switch knobs between runs.

Scenario (every member optional):
{
  "account": {"user": "TELVARRESTADMIN", "password": "..."},
                     login checks the posted account when given
  "sessionId": "SESSION-1",        the id that login hands out
  "requireSession": false,         true: other requests need a live cookie (401)
  "components": [ {...}, ... ],    the list answer's "components"
  "settings": {"<guid>": {...}},   connection-settings answers by guid (404 else)
  "modelNames": {"<guid>": {...}}, hw answers by guid
  "fruLists": {"<guid>": {...}},   fru-list answers by guid
  "frus": {"<guid>": {"<query>": {...}}}, fru answers by guid and query text
  "powerStates": {"<guid>": "On"}, power-control answers ({"powerState": ...})
  "jobIdFormat": "JOB%04d",        how job ids are made from their serial number
  "jobs": {"pollsToComplete": 1,   status polls until the job reports
           "finalStatus": "Completed"}   its final status ("Waiting" first,
                                         then "Running")
  "jobsByGuid": {"<guid>": {...}},  the same knobs for the jobs of one guid,
                                    plus "httpStatus": answer every status
                                    poll of them with that HTTP status
  "results": {"<sub-path>": {...}}, job results by the kind's sub-path, e.g.
                                    "components/server/resources/cpu/"
  "framing": "length",             default answer framing: length|chunked|close
  "routes": [                       overrides, tried first, in order
    {"method": "GET", "path": "/plaxor/api/components" | "pathPrefix": "...",
     "times": N,                    only the first N matching requests
     "status": 200, "reason": "OK",
     "body": <json> | "bodyText": "..." | "bodyBase64": "...",
     "headers": [["Name", "value"]],
     "framing": "length|chunked|close",
     "closeNotify": true,           over TLS, a "close" answer ends with
                                    close_notify; false: the TCP connection
                                    is just closed, as a cut one ends
     "delayMs": 0,                  pause before answering
     "dripMs": N,                   send the answer one byte every N ms (it
                                    ends when the answer does)
     "hugeBody": N,                 the body is a JSON array of zeros of
                                    exactly N bytes (at most 4 GiB), made as
                                    it is sent; in the route's framing
     "fault": "never-answer" | "close-early" | "close-mid-body" | "reset"
              | "bad-json"
              | "endless-continue"  interim "100 Continue" answers every
                                    "continueEveryMs" (default 100) ms, at
                                    most "continueCount" (default 3000) of
                                    them, before the answer
    }
  ]
}

Record file: one JSON object per line, "type" "connection" for each accepted
connection, "tls-failed" for a failed handshake, and "request" with "seq",
"method", "target", "headers", "body" (text, latin-1) and "raw" (base64 of
every byte received for the request).
"""
import base64
import itertools
import json
import os
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

CONTEXT = "/plaxor/api/"
JOB_URL_PREFIX = CONTEXT + "job/"
MAX_HEAD = 1 << 20
MAX_HUGE_BODY = 4 << 30
PIECE = 1 << 20


class Scenario:
    """The scenario file, read again when its modification time changes."""

    def __init__(self, path):
        self.path = path
        self.stamp = None
        self.data = {}
        self.lock = threading.Lock()
        self.route_hits = {}

    def current(self):
        with self.lock:
            try:
                stamp = os.stat(self.path).st_mtime_ns
            except OSError:
                return self.data
            if stamp != self.stamp:
                with open(self.path, "r", encoding="utf-8") as f:
                    self.data = json.load(f)
                self.stamp = stamp
                self.route_hits = {}
            return self.data

    def take_route(self, method, path):
        data = self.current()
        with self.lock:
            for index, route in enumerate(data.get("routes", [])):
                if "method" in route and route["method"] != method:
                    continue
                if "path" in route and route["path"] != path:
                    continue
                if "pathPrefix" in route and not path.startswith(route["pathPrefix"]):
                    continue
                hits = self.route_hits.get(index, 0)
                if "times" in route and hits >= route["times"]:
                    continue
                self.route_hits[index] = hits + 1
                return route
        return None


class State:
    """Sessions and jobs of the fake server."""

    def __init__(self):
        self.lock = threading.Lock()
        self.sessions = set()
        self.jobs = {}
        self.next_job = 1
        self.seq = 0

    def new_job(self, sub_path, guid, id_format="JOB%04d"):
        with self.lock:
            job_id = id_format % self.next_job
            self.next_job += 1
            self.jobs[job_id] = {"subPath": sub_path, "guid": guid, "polls": 0}
            return job_id

    def poll(self, job_id, polls_to_complete, final_status):
        with self.lock:
            job = self.jobs.get(job_id)
            if job is None:
                return None
            job["polls"] += 1
            if job["polls"] >= polls_to_complete:
                return final_status
            return "Waiting" if job["polls"] == 1 else "Running"

    def next_seq(self):
        with self.lock:
            self.seq += 1
            return self.seq


class Recorder:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, record):
        line = json.dumps(record, sort_keys=True) + "\n"
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(line)
            f.flush()


# The kinds' sub-paths that start a job when followed by a guid; the same
# sub-path followed by a job id and "/result" fetches the job's result.
COLLECTION_SUB_PATHS = [
    "components/server/resources/cpu/",
    "components/server/resources/memory/",
    "components/server/resources/disk-io/",
    "components/server/resources/network/",
    "components/server/resources/disk-usage/",
    "components/server/sensors/temperature/",
    "components/server/sensors/voltage/",
    "components/server/sensors/power/",
    "components/server/sensors/fan/",
    "components/server/sensors/current/",
    "components/server/raid/",
    "components/server/storage/",
    "components/server/ilo-storage/",
    "components/server/sel/",
    "components/server/iml/",
]


def answer(status, body):
    return {"status": status, "body": body}


def route_default(method, path, query, cookie, body_text, scenario, state):
    """The built-in behaviour of each endpoint: an answer dict."""
    if not path.startswith(CONTEXT):
        return answer(404, {"message": "not found"})
    rest = path[len(CONTEXT):]
    if rest == "login-session" and method == "POST":
        account = scenario.get("account")
        if account is not None:
            try:
                posted = json.loads(body_text)
            except ValueError:
                posted = None
            if not isinstance(posted, dict) or posted.get("user") != account.get("user") or \
                    posted.get("password") != account.get("password"):
                return answer(200, {"errorCode": 401, "errorMessage": "authentication failed"})
        session = scenario.get("sessionId", "SESSION-1")
        with state.lock:
            state.sessions.add(session)
        return answer(200, {"sessionId": session})
    if scenario.get("requireSession", False):
        with state.lock:
            live = cookie in state.sessions
        if not live:
            return answer(401, {"errorCode": 401, "errorMessage": "no session"})
    if rest == "login-session" and method == "DELETE":
        with state.lock:
            state.sessions.discard(cookie)
        return answer(200, {"errorCode": 0})
    if method != "GET":
        return answer(405, {"message": "method not allowed"})
    if rest == "components":
        return answer(200, {"components": scenario.get("components", [])})
    by_guid = [
        ("components/server/connection-settings/", "settings"),
        ("components/server/hw/", "modelNames"),
        ("components/server/fru-list/", "fruLists"),
    ]
    for prefix, key in by_guid:
        if rest.startswith(prefix):
            value = scenario.get(key, {}).get(rest[len(prefix):])
            return answer(404, {"message": "unknown guid"}) if value is None else answer(200, value)
    if rest.startswith("components/server/fru/"):
        guid = rest[len("components/server/fru/"):]
        value = scenario.get("frus", {}).get(guid, {}).get(query)
        return answer(404, {"message": "unknown fru"}) if value is None else answer(200, value)
    if rest.startswith("components/server/power-control/"):
        guid = rest[len("components/server/power-control/"):]
        return answer(200, {"powerState": scenario.get("powerStates", {}).get(guid, "On")})
    if rest.startswith("job/"):
        job_id = rest[len("job/"):]
        jobs = dict(scenario.get("jobs", {}))
        with state.lock:
            job = state.jobs.get(job_id)
        if job is not None:
            jobs.update(scenario.get("jobsByGuid", {}).get(job["guid"], {}))
        if "httpStatus" in jobs:
            return answer(jobs["httpStatus"], {"message": "job status failed"})
        status = state.poll(job_id, jobs.get("pollsToComplete", 1), jobs.get("finalStatus", "Completed"))
        return answer(404, {"message": "unknown job"}) if status is None else answer(200, {"jobStatus": status})
    for sub_path in COLLECTION_SUB_PATHS:
        if not rest.startswith(sub_path):
            continue
        tail = rest[len(sub_path):]
        if tail.endswith("/result"):
            job_id = tail[:-len("/result")]
            result = scenario.get("results", {}).get(sub_path)
            if result is None:
                result = {"jobId": job_id, "subPath": sub_path, "values": [1, 2.5, "x"]}
            return answer(200, result)
        job_id = state.new_job(sub_path, tail, scenario.get("jobIdFormat", "JOB%04d"))
        return answer(200, {"url": JOB_URL_PREFIX + job_id})
    return answer(404, {"message": "not found"})


def read_request(conn):
    """Reads one request: (raw bytes, method, target, headers, body) or None."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None if not data else (data, None, None, [], b"")
        data += chunk
        # A TLS handshake sent to the plain server: not HTTP, hang up at once.
        if data.startswith(b"\x16\x03") or len(data) > MAX_HEAD:
            return (data, None, None, [], b"")
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    parts = lines[0].split(b" ")
    method = parts[0].decode("latin-1") if parts else ""
    target = parts[1].decode("latin-1") if len(parts) > 1 else ""
    headers = []
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        headers.append([name.decode("latin-1"), value.strip().decode("latin-1")])
        if name.strip().lower() == b"content-length":
            try:
                length = int(value.strip())
            except ValueError:
                length = 0
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    body = rest[:length]
    raw = head + b"\r\n\r\n" + body
    return (raw, method, target, headers, body)


def encode_body(route, default_body):
    if route is not None and route.get("fault") == "bad-json":
        return b"{\"truncated\": [1, 2,"
    if route is not None and "bodyText" in route:
        return route["bodyText"].encode("utf-8")
    if route is not None and "bodyBase64" in route:
        return base64.b64decode(route["bodyBase64"])
    body = route["body"] if route is not None and "body" in route else default_body
    return json.dumps(body).encode("utf-8")


def zeros_body(size):
    """Pieces of a JSON array of zeros of exactly size bytes ("[0,0,...0]",
    blanks before the end where the size asks for them)."""
    inner = max(0, size - 2)
    count = (inner + 1) // 2
    blanks = inner - (2 * count - 1) if count else inner
    yield b"["
    sent = 0
    while sent < count:
        n = min(count - sent, PIECE // 2)
        yield (b"0," * n)[:-1] if sent + n == count else b"0," * n
        sent += n
    yield b" " * blanks + b"]"


def send_head_and_body(conn, head, pieces, drip_ms):
    """Sends the head and the body's pieces, dripping byte by byte when asked."""
    for piece in itertools.chain([head.encode("latin-1")], pieces):
        if not drip_ms:
            conn.sendall(piece)
            continue
        for byte in piece:
            conn.sendall(bytes([byte]))
            time.sleep(drip_ms / 1000.0)


def send_answer(conn, status, reason, headers, body, framing, fault, drip_ms=0, huge=None):
    head = "HTTP/1.1 %d %s\r\n" % (status, reason)
    head += "Content-Type: application/json;charset=UTF-8\r\n"
    for name, value in headers:
        head += "%s: %s\r\n" % (name, value)
    if huge is not None:
        size = min(int(huge), MAX_HUGE_BODY)
        if framing == "chunked":
            head += "Transfer-Encoding: chunked\r\n\r\n"
            pieces = (b"%x\r\n" % len(p) + p + b"\r\n" for p in zeros_body(size) if p)
            send_head_and_body(conn, head, pieces, drip_ms)
            conn.sendall(b"0\r\n\r\n")
        elif framing == "close":
            send_head_and_body(conn, head + "Connection: close\r\n\r\n", zeros_body(size), drip_ms)
        else:
            send_head_and_body(conn, head + "Content-Length: %d\r\n\r\n" % size, zeros_body(size), drip_ms)
        return
    if framing == "chunked":
        head += "Transfer-Encoding: chunked\r\n\r\n"
        payload = b""
        for i in range(0, len(body), 7):
            piece = body[i:i + 7]
            payload += b"%x\r\n" % len(piece) + piece + b"\r\n"
        payload += b"0\r\n\r\n"
    elif framing == "close":
        head += "Connection: close\r\n\r\n"
        payload = body
    else:
        head += "Content-Length: %d\r\n\r\n" % len(body)
        payload = body
    if fault == "close-mid-body":
        if framing != "chunked":
            # Announce more than is sent so the cut shows in every framing.
            head = head.replace("Content-Length: %d" % len(body), "Content-Length: %d" % (len(body) + 100))
            if framing == "close":
                head = head.replace("Connection: close\r\n", "Content-Length: %d\r\n" % (len(body) + 100))
        conn.sendall(head.encode("latin-1") + payload[:max(1, len(payload) // 2)])
        return
    send_head_and_body(conn, head, [payload], drip_ms)


def send_interim_answers(conn, route):
    """Interim answers, one every continueEveryMs, a bounded number of them."""
    for _ in range(min(int(route.get("continueCount", 3000)), 100000)):
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        time.sleep(route.get("continueEveryMs", 100) / 1000.0)


def end_tls_session(conn):
    """Sends close_notify on a TLS connection (Python's close() sends none)."""
    if not isinstance(conn, ssl.SSLSocket):
        return
    try:
        conn.settimeout(10)
        conn.unwrap()
    except (OSError, ValueError):
        pass


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        conn = self.request
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        server.recorder.write({"type": "connection"})
        if server.tls_context is not None:
            try:
                conn.settimeout(10)
                conn = server.tls_context.wrap_socket(conn, server_side=True)
                conn.settimeout(None)
            except (ssl.SSLError, OSError) as error:
                server.recorder.write({"type": "tls-failed", "error": str(error)})
                return
        try:
            self.serve_requests(conn)
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    def serve_requests(self, conn):
        server = self.server
        while True:
            request = read_request(conn)
            if request is None:
                return
            raw, method, target, headers, body = request
            record = {
                "type": "request",
                "seq": server.state.next_seq(),
                "method": method,
                "target": target,
                "headers": headers,
                "body": body.decode("latin-1"),
                "raw": base64.b64encode(raw).decode("ascii"),
            }
            server.recorder.write(record)
            if method is None:
                return
            path, _, query = target.partition("?")
            cookie = None
            for name, value in headers:
                if name.lower() == "cookie" and value.startswith("JSESSIONID="):
                    cookie = value[len("JSESSIONID="):]
            scenario = server.scenario.current()
            route = server.scenario.take_route(method, path)
            default = route_default(method, path, query, cookie, body.decode("utf-8", "replace"),
                                    scenario, server.state)
            if route is not None and route.get("delayMs"):
                time.sleep(route["delayMs"] / 1000.0)
            fault = route.get("fault") if route is not None else None
            if fault == "never-answer":
                # Hold the connection until the client gives up.
                while conn.recv(65536):
                    pass
                return
            if fault == "close-early":
                return
            if fault == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                return
            if fault == "endless-continue":
                send_interim_answers(conn, route)
            status = default["status"]
            if route is not None:
                # A route that brings its own answer answers 200 unless it says otherwise.
                brings_answer = any(key in route for key in ("body", "bodyText", "bodyBase64", "hugeBody", "fault"))
                status = route.get("status", 200 if brings_answer else status)
            reason = route.get("reason", "OK" if status == 200 else "Status") if route is not None else \
                ("OK" if status == 200 else "Status")
            framing = (route or {}).get("framing", scenario.get("framing", "length"))
            extra = (route or {}).get("headers", [])
            body_bytes = encode_body(route, default["body"])
            send_answer(conn, status, reason, extra, body_bytes, framing, fault, (route or {}).get("dripMs", 0),
                        (route or {}).get("hugeBody"))
            if framing == "close" or fault == "close-mid-body":
                if fault is None and (route or {}).get("closeNotify", True):
                    end_tls_session(conn)
                return


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, scenario, recorder, tls_context, family):
        self.address_family = family
        self.scenario = scenario
        self.recorder = recorder
        self.tls_context = tls_context
        self.state = State()
        super().__init__(address, Handler)


def write_whole(path, text):
    staging = path + ".tmp"
    with open(staging, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(staging, path)


def serve(args):
    options = {"--port": "0", "--tls": False}
    i = 0
    while i < len(args):
        if args[i] == "--tls":
            options["--tls"] = True
            i += 1
        else:
            options[args[i]] = args[i + 1]
            i += 2
    scenario = Scenario(options["--scenario"])
    scenario.current()
    recorder = Recorder(options["--record"])
    tls_context = None
    if options["--tls"]:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(options["--cert"], options["--key"])
    # "localhost" may resolve to ::1 first: listen on IPv4 loopback, the
    # client tries each address in turn.
    server = Server(("127.0.0.1", int(options["--port"])), scenario, recorder, tls_context, socket.AF_INET)
    port = server.server_address[1]

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if "--port-file" in options:
        write_whole(options["--port-file"], "%d\n" % port)
    print("PORT %d" % port, flush=True)
    server.serve_forever(poll_interval=0.1)
    server.server_close()


def make_cert(directory, name):
    key = os.path.join(directory, name + ".key")
    pem = os.path.join(directory, name + ".pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
                    "-days", "3650", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return pem, key


def main(argv):
    if len(argv) >= 2 and argv[1] == "serve":
        serve(argv[2:])
        return 0
    if len(argv) == 4 and argv[1] == "make-cert":
        make_cert(argv[2], argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
