#!/usr/bin/env python3
"""Cost of one mgr_rest_collect `list` run, process start to exit, against the
fake management server on loopback, beside curl doing the same request and
beside the floor: starting a static no-op program plus one request made
in-process. The three are measured interleaved in one run (this machine is
shared and noisy), so only their ratios are results. Peak memory is each
process's maximum resident set size (wait4).

Usage: bench/rest_client_bench.py [--build-dir DIR] [--runs N]
Builds the Release preset (linux-release) into DIR first.
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))


def build(build_dir, source_dir=SOURCE_DIR):
    # Linked like the shipped Windows program (static C++ runtime and TLS
    # library): loading the shared libcrypto and libstdc++ alone costs more
    # than a whole start of a static program.
    subprocess.run(["cmake", "--preset", "linux-release", "-B", build_dir, "-DOPENSSL_USE_STATIC_LIBS=TRUE",
                    "-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++ -static-libgcc"], check=True,
                   stdout=subprocess.DEVNULL, cwd=source_dir)
    subprocess.run(["cmake", "--build", build_dir, "--target", "mgr_rest_collect", "-j3"], check=True,
                   stdout=subprocess.DEVNULL, cwd=source_dir)
    return os.path.join(build_dir, "rest_client", "mgr_rest_collect")


def make_noop(directory):
    source = os.path.join(directory, "noop.c")
    program = os.path.join(directory, "noop")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    subprocess.run(["cc", "-O2", "-static", "-o", program, source], check=True)
    return program


def timed(command, cwd):
    """Wall seconds of one process."""
    started = time.perf_counter()
    completed = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - started
    if completed.returncode != 0:
        raise RuntimeError("%s exited with %d" % (command[0], completed.returncode))
    return seconds


def peak_memory_kib(command, cwd):
    """Maximum resident set size, measured by /usr/bin/time (a small parent,
    so the figure is the program's own and not a forked interpreter's)."""
    with tempfile.NamedTemporaryFile("r") as out:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name] + command, cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return int(out.read().strip().splitlines()[-1])


def in_process_request(port, request):
    started = time.perf_counter()
    with socket.create_connection(("127.0.0.1", int(port))) as sock:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sock.sendall(request)
        data = b""
        while b"\r\n\r\n" not in data:
            data += sock.recv(65536)
        head, _, body = data.partition(b"\r\n\r\n")
        length = int([line.split(b":")[1] for line in head.split(b"\r\n")
                      if line.lower().startswith(b"content-length")][0])
        while len(body) < length:
            body += sock.recv(65536)
    return time.perf_counter() - started


def main(argv):
    build_dir = os.path.join(SOURCE_DIR, "build", "bench-linux-release")
    runs = 200
    i = 1
    while i < len(argv):
        if argv[i] == "--build-dir":
            build_dir = argv[i + 1]
        elif argv[i] == "--runs":
            runs = int(argv[i + 1])
        i += 2
    program = build(build_dir)
    os.environ["QARO_E2E_PROGRAM_mgr_rest_collect"] = program
    os.environ["QARO_E2E_TMP"] = tempfile.mkdtemp(prefix="rest-bench-")
    from harness import FakePlaxor, Installation

    components = [{"guid": "guid-%03d" % n, "bmcIpAddress": "192.0.2.%d" % (n + 1),
                   "osIpAddress": "198.51.100.%d" % (n + 1)} for n in range(20)]
    fake = FakePlaxor({"components": components})
    inst = Installation()
    noop = make_noop(os.environ["QARO_E2E_TMP"])
    port = fake.port
    request = ("GET /plaxor/api/components HTTP/1.1\r\nHost: localhost:%s\r\nAccept-Encoding: identity\r\n"
               "Content-Length: 4\r\nAccept: application/json\r\nAccept-Language: en\r\n"
               "Content-Type: application/json; charset=utf-8\r\nCookie: JSESSIONID=S\r\n\r\nnull" % port).encode()
    ours = [inst.rest_client, "list", port, "0", "S"]
    curl = ["curl", "-s", "-X", "GET", "--data-binary", "null", "-H", "Accept-Encoding: identity",
            "-H", "Accept: application/json", "-H", "Accept-Language: en",
            "-H", "Content-Type: application/json; charset=utf-8", "-H", "Cookie: JSESSIONID=S",
            "http://localhost:%s/plaxor/api/components" % port]
    times = {"mgr_rest_collect": [], "curl": [], "floor": []}
    try:
        for _ in range(10):  # warm caches and the server
            timed(ours, inst.root)
            timed(curl, inst.root)
        for _ in range(runs):
            times["mgr_rest_collect"].append(timed(ours, inst.root))
            times["curl"].append(timed(curl, inst.root))
            times["floor"].append(timed([noop], inst.root) + in_process_request(port, request))
        memory = {"mgr_rest_collect": max(peak_memory_kib(ours, inst.root) for _ in range(5)),
                  "curl": max(peak_memory_kib(curl, inst.root) for _ in range(5)),
                  "noop": peak_memory_kib([noop], inst.root)}
    finally:
        fake.stop()
        inst.remove()
        shutil.rmtree(os.environ["QARO_E2E_TMP"], ignore_errors=True)

    median = {name: statistics.median(values) for name, values in times.items()}
    print("runs: %d (interleaved), median wall time per run" % runs)
    for name in ("mgr_rest_collect", "curl", "floor"):
        print("  %-17s %8.3f ms" % (name, median[name] * 1000))
    print("peak memory (max RSS): mgr_rest_collect %d KiB, curl %d KiB, static no-op %d KiB"
          % (memory["mgr_rest_collect"], memory["curl"], memory["noop"]))
    print("ratio mgr_rest_collect / curl  = %.2f (target <= 0.5)" % (median["mgr_rest_collect"] / median["curl"]))
    print("ratio mgr_rest_collect / floor = %.2f (target <= 2.0)" % (median["mgr_rest_collect"] / median["floor"]))
    print("peak memory under 10 MB: %s" % ("yes" if memory["mgr_rest_collect"] < 10 * 1024 else "no"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
