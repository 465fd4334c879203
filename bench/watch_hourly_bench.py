#!/usr/bin/env python3
"""An hourly QARO_WATCH run on a scaled clock over 50, 200 and 500 targets
against the fake management server: wall time per round (the busy part of
each round, from the fake's arrival times), REST steps per second, peak
memory, CPU per REST step, and beside them the floor: thread_count parallel
loops of mgr_rest_collect against the same fake, runs per second. The fake's
own CPU time is measured too: it is one Python process and may be the
bottleneck. Only ratios measured in one run are results (shared machine).

Usage: bench/watch_hourly_bench.py [--build-dir DIR] [--scale S] [--targets 50,200,500] [--per-worker K]
At most 508 targets. Builds the Release preset (linux-release) into DIR first (default
build/bench-linux-release). thread_count is targets/K (K = 10 by default), so
that each worker has the same share at every size.
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from install_layout import Server, WatchInstallation, scenario_for  # noqa: E402

PASSWORD = "Tq7rXw2mPz9kLb4n"
KINDS = ("os", "bmc", "ilo")
ROUND_SECONDS = 600
ROUNDS = 6
HZ = os.sysconf("SC_CLK_TCK")
PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024


def build(build_dir):
    # Linked as rest_client_bench.py links it (static C++ runtime and TLS
    # library, like the shipped Windows programs).
    subprocess.run(["cmake", "--preset", "linux-release", "-B", build_dir, "-DOPENSSL_USE_STATIC_LIBS=TRUE",
                    "-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++ -static-libgcc"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "QARO_WATCH", "mgr_rest_collect", "-j3"], check=True,
                   stdout=subprocess.DEVNULL)
    return (os.path.join(build_dir, "watch", "QARO_WATCH"), os.path.join(build_dir, "rest_client", "mgr_rest_collect"))


# Target addresses come from the two documentation ranges only, so a run can
# never reach a real host: 254 each, which bounds the targets of one run.
ADDRESS_PREFIXES = ("192.0.2.", "198.51.100.")
MAX_TARGETS = 254 * len(ADDRESS_PREFIXES)


def servers_for(count):
    servers = []
    for i in range(count):
        ip = "%s%d" % (ADDRESS_PREFIXES[i // 254], i % 254 + 1)
        servers.append(Server("host-%04d" % i, KINDS[i % len(KINDS)], ip, "guid-bench-%05d" % i))
    return servers


def cpu_seconds(pid):
    """utime + stime of a live process, and of its waited-for children."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    own = (int(fields[11]) + int(fields[12])) / HZ
    children = (int(fields[13]) + int(fields[14])) / HZ
    return own, children


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def wait_sampled(process, interval):
    """Waits for the process, sampling it every interval seconds: its wait
    status, its rusage (wait4: itself and every process it waited for), its
    peak VmHWM and its own CPU seconds as last seen."""
    own_peak = 0
    own_cpu = 0.0
    while True:
        try:
            own_peak = max(own_peak, peak_rss_kib(process.pid))
            own_cpu = cpu_seconds(process.pid)[0]
        except (OSError, ValueError, IndexError):
            pass
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            return status, usage, own_peak, own_cpu
        time.sleep(interval)


class Fake:
    def __init__(self, directory, scenario):
        self.scenario = os.path.join(directory, "scenario.json")
        self.record = os.path.join(directory, "record.jsonl")
        port_file = os.path.join(directory, "port")
        with open(self.scenario, "w") as f:
            json.dump(scenario, f)
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "timed_fake.py"), "serve", "--scenario",
                                         self.scenario, "--record", self.record, "--port-file", port_file],
                                        stdout=subprocess.DEVNULL)
        while not os.path.exists(port_file):
            if self.process.poll() is not None:
                raise RuntimeError("the fake did not start")
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = f.read().strip()

    def cpu(self):
        return sum(cpu_seconds(self.process.pid))

    def requests(self):
        with open(self.record) as f:
            rows = [json.loads(line) for line in f if line.strip()]
        return [r for r in rows if r["type"] == "request"]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)


def watch_run(program, rest_client, directory, servers, threads, scale):
    """One hourly run: its figures."""
    fake = Fake(directory, scenario_for(servers, PASSWORD, {"requireSession": True}))
    inst = WatchInstallation(directory, rest_client)
    inst.configure(fake.port, [ip for s in servers for ip in s.addresses()], {"PLAXOR_ACCOUNT_PASSWORD": PASSWORD},
                   ("thread_count=%d" % threads,))
    env = dict(os.environ, QARO_TIME_SCALE=str(scale), QARO_LOCK_DIR=os.path.join(directory, "locks"),
               QARO_REGISTRY_FILE=inst.reg_path)
    try:
        fake_cpu0 = fake.cpu()
        started = time.monotonic()
        process = subprocess.Popen([program, "HOURLY"], cwd=inst.inst, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        status, usage, own_peak, _ = wait_sampled(process, 0.1)
        wall = time.monotonic() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        time.sleep(1)  # the detached logout
        fake_cpu = fake.cpu() - fake_cpu0
        requests = fake.requests()
    finally:
        fake.stop()

    collect = [r for r in requests if r["method"] == "GET" and "/connection-settings/" not in r["target"]
               and "/power-control/" not in r["target"] and r["target"] != "/plaxor/api/components"]
    first = min(r["time"] for r in collect)
    round_real = ROUND_SECONDS / scale
    rounds = []
    for k in range(ROUNDS):
        times = [r["time"] for r in collect if k * round_real <= r["time"] - first < (k + 1) * round_real]
        if times:
            rounds.append((len(times), max(times) - min(times)))
    checks = [line for line in inst.batch_calls() if line[0] == "watch_check_log.BAT"]
    log = "\n".join(inst.run_log_lines())
    tree_cpu = usage.ru_utime + usage.ru_stime
    busy = [seconds for _, seconds in rounds]
    steps_per_round = [count for count, _ in rounds]
    return {
        "targets": len(servers), "threads": threads, "status": process.returncode, "wall": wall,
        "round_busy": statistics.median(busy), "round_real": round_real,
        "rounds_seen": len(rounds), "steps": len(requests),
        "steps_per_round": statistics.median(steps_per_round),
        "steps_per_second": statistics.median(c / s for c, s in rounds if s > 0),
        # wait4's maxrss is no use here: a child spawned by vfork from this
        # interpreter carries the interpreter's peak into its own.
        "own_peak_kib": own_peak, "tree_cpu": tree_cpu,
        "fake_cpu": fake_cpu, "late_workers": log.count("time-out or abnormally ended"),
        "checks": len(checks), "check_targets": len(servers),
        "unknown_power": sum(1 for c in checks if c[2] == "ESXi" and c[5] == "Unknown"),
        "os_targets": sum(1 for s in servers if s.kind == "os"),
        "results": sum(len(v) for v in inst.files_below("curr").values()),
    }


def floor_run(rest_client, directory, workers, seconds=6.0):
    """workers parallel loops of one collection request each, for a while:
    mgr_rest_collect runs per second, and the fake's share of the CPU."""
    fake = Fake(directory, {"requireSession": False})
    inst_root = os.path.join(directory, "inst")
    os.makedirs(os.path.join(inst_root, "bin", "rest"))
    shutil.copy2(rest_client, os.path.join(inst_root, "bin", "rest", "mgr_rest_collect"))
    os.makedirs(os.path.join(inst_root, "inf"))
    command = [os.path.join(inst_root, "bin", "rest", "mgr_rest_collect"), "res-cpu", fake.port, "0", "S", "g"]
    try:
        fake_cpu0 = fake.cpu()
        runs, wall, child_cpu = parallel_loops(command, workers, seconds, cwd=inst_root)
        fake_cpu = fake.cpu() - fake_cpu0
    finally:
        fake.stop()
    return {"runs_per_second": runs / wall, "fake_share": fake_cpu / wall, "cpu_per_run": child_cpu / runs}


def parallel_loops(command, workers, seconds, **run_options):
    """workers threads each running the command again and again for a while:
    the runs, the wall time and the runs' CPU time (user + system)."""
    stop = time.monotonic() + seconds
    counts = [0] * workers

    def loop(k):
        while time.monotonic() < stop:
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **run_options)
            counts[k] += 1

    before = os.times()
    started = time.monotonic()
    pool = [threading.Thread(target=loop, args=(k,)) for k in range(workers)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    wall = time.monotonic() - started
    after = os.times()
    child_cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return sum(counts), wall, child_cpu


def main(argv):
    options = {"--build-dir": os.path.join(SOURCE_DIR, "build", "bench-linux-release"), "--scale": "30",
               "--targets": "50,200,500", "--per-worker": "10"}
    for i in range(1, len(argv) - 1, 2):
        options[argv[i]] = argv[i + 1]
    scale = float(options["--scale"])
    program, rest_client = build(os.path.abspath(options["--build-dir"]))
    sizes = [int(n) for n in options["--targets"].split(",")]
    if max(sizes) > MAX_TARGETS:
        sys.exit("at most %d targets: each needs its own documentation-range address" % MAX_TARGETS)
    per_worker = int(options["--per-worker"])
    scratch = tempfile.mkdtemp(prefix="watch-bench-")
    rows = []
    try:
        for n in sizes:
            threads = max(1, min(50, n // per_worker))
            run_dir = os.path.join(scratch, "run-%d" % n)
            os.makedirs(run_dir)
            row = watch_run(program, rest_client, run_dir, servers_for(n), threads, scale)
            floor_dir = os.path.join(scratch, "floor-%d" % n)
            os.makedirs(floor_dir)
            row.update(floor_run(rest_client, floor_dir, threads))
            rows.append(row)
            print("done: %d targets, %d workers" % (n, threads), flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    nproc = os.cpu_count()
    print("\nQARO_TIME_SCALE=%g (round %.1f s real, 10-second margin %.2f s real), %d CPUs" %
          (scale, ROUND_SECONDS / scale, 10 / scale, nproc))
    print("| targets | workers | exit | wall | round busy (median) | REST steps/round | steps/s | floor runs/s |"
          " steps/s / floor | CPU per step | fake CPU per step | fake CPU share (run busy / floor) |"
          " QARO_WATCH peak | late workers | check batch calls | ESXi power Unknown | result files |")
    print("|" + "---|" * 17)
    for r in rows:
        busy_share = r["fake_cpu"] / (r["round_busy"] * r["rounds_seen"]) if r["round_busy"] else 0
        print("| %d | %d | %d | %.1f s | %.2f s of %.1f s | %d | %.0f | %.0f | %.2f | %.2f ms | %.2f ms |"
              " %.2f / %.2f | %d KiB | %d | %d of %d | %d of %d | %d |" % (
                  r["targets"], r["threads"], r["status"], r["wall"], r["round_busy"],
                  r["round_real"], r["steps_per_round"], r["steps_per_second"], r["runs_per_second"],
                  r["steps_per_second"] / r["runs_per_second"], 1000 * r["tree_cpu"] / r["steps"],
                  1000 * r["fake_cpu"] / r["steps"], busy_share, r["fake_share"], r["own_peak_kib"],
                  r["late_workers"], r["checks"], r["check_targets"], r["unknown_power"],
                  r["os_targets"], r["results"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
