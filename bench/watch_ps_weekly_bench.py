#!/usr/bin/env python3
"""A WEEKLY QARO_WATCH_PS run over 10, 50 and 200 ESXi hosts on a scaled clock,
against the fake management server and the stand-in PowerShell playing the
hosts (nine scripts and two copies per host): wall time of the run and of its
collection phase, PowerShell calls per second beside a floor (the same number
of parallel loops starting the stand-in with an item script), CPU per
PowerShell call, and QARO_WATCH_PS's peak memory. Only ratios measured in one
run are results (shared machine).

Usage: bench/watch_ps_weekly_bench.py [--build-dir DIR] [--scale S] [--hosts 10,50,200] [--threads T]
Builds the Release preset (linux-release) into DIR first (default
build/bench-linux-release). thread_count is T at every size (default 10), so
the work per worker grows with the hosts.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from install_layout import Server, WatchInstallation, scenario_for  # noqa: E402
from test_watch_ps import CIPHER  # noqa: E402
from test_watch_ps_hosts import credential_file  # noqa: E402
from watch_hourly_bench import PASSWORD, Fake, parallel_loops, wait_sampled  # noqa: E402

SCRIPTS_PER_HOST = 9
FILES_PER_HOST = 11
# max_timeout_pc at its highest, so that a busy machine's slow start is not a time-out.
WATCH_CONF = ("max_timeout_pc=1800",)


def build(build_dir):
    subprocess.run(["cmake", "--preset", "linux-release", "-B", build_dir], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "QARO_WATCH_PS", "mgr_rest_collect", "fake_powershell",
                    "-j3"], check=True, stdout=subprocess.DEVNULL)
    return (os.path.join(build_dir, "watch_ps", "QARO_WATCH_PS"),
            os.path.join(build_dir, "rest_client", "mgr_rest_collect"),
            os.path.join(build_dir, "tests", "fakes", "fake_powershell"))


def hosts_for(count):
    return [("192.0.2.%d" % (i + 1), "guid-bench-%03d" % i, "root", "pw-%03d" % i) for i in range(count)]


def system_dir_with(stand_in, directory):
    folder = os.path.join(directory, "WindowsPowerShell", "v1.0")
    os.makedirs(folder)
    shutil.copy2(stand_in, os.path.join(folder, "powershell"))
    return directory


def weekly_run(program, rest_client, stand_in, directory, hosts, threads, scale):
    servers = [Server(guid, "os", ip, guid) for ip, guid, _, _ in hosts]
    fake = Fake(directory, scenario_for(servers, PASSWORD))
    inst = WatchInstallation(directory, rest_client)
    inst.configure(fake.port, [s.ip for s in servers], dict(CIPHER, PLAXOR_ACCOUNT_PASSWORD=PASSWORD),
                   ("thread_count=%d" % threads,) + WATCH_CONF)
    with open(inst.path("inf", "qaroauth.txt"), "wb") as f:
        f.write(credential_file([(ip, user, password) for ip, _, user, password in hosts]))
    powershell = os.path.join(directory, "powershell")
    os.makedirs(powershell)
    with open(os.path.join(powershell, "hosts.json"), "w") as f:
        json.dump({ip: {"user": user, "password": password, "vmlist": ""} for ip, _, user, password in hosts}, f)
    env = dict(os.environ, QARO_TIME_SCALE=str(scale), QARO_LOCK_DIR=os.path.join(directory, "locks"),
               QARO_REGISTRY_FILE=inst.reg_path, FAKE_POWERSHELL_DIR=powershell,
               QARO_SYSTEM_DIR=system_dir_with(stand_in, os.path.join(directory, "system")))
    try:
        started = time.monotonic()
        process = subprocess.Popen([program, "WEEKLY"], cwd=inst.inst, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        status, usage, own_peak, own_cpu = wait_sampled(process, 0.05)
        wall = time.monotonic() - started
    finally:
        fake.stop()
    calls_dir = os.path.join(powershell, "calls")
    stamps = sorted(os.stat(os.path.join(calls_dir, name)).st_mtime for name in os.listdir(calls_dir))
    calls = len(stamps)
    results = sum(len(v) for v in inst.files_below("curr").values())
    return {"hosts": len(hosts), "threads": threads, "status": os.waitstatus_to_exitcode(status), "wall": wall,
            "collect_wall": stamps[-1] - stamps[0], "calls": calls, "results": results,
            "tree_cpu": usage.ru_utime + usage.ru_stime, "own_cpu": own_cpu, "own_peak_kib": own_peak,
            "unrecognised": os.path.exists(os.path.join(powershell, "UNRECOGNISED"))}


def floor_run(stand_in, directory, workers, seconds=5.0):
    """workers parallel loops starting the stand-in with the info-os script
    of one host: calls per second and CPU per call."""
    powershell = os.path.join(directory, "powershell")
    os.makedirs(os.path.join(directory, "curr", "guid-floor"))
    os.makedirs(powershell)
    with open(os.path.join(powershell, "hosts.json"), "w") as f:
        json.dump({"192.0.2.1": {"user": "root", "password": "pw", "vmlist": ""}}, f)
    script = ("Connect-VIServer -Server '192.0.2.1' -User $env:QARO_PS_USER -Password $env:QARO_PS_PASSWORD -force;"
              "(Get-VMHost | select-object *).ExtensionData.summary.config.product > "
              "'curr\\guid-floor\\info-os_202612150000_1_esxi.log';"
              "Disconnect-VIServer -Server '192.0.2.1' -Confirm:$False;")
    command = [stand_in, "-NoProfile", "-NonInteractive", "-EncodedCommand",
               base64.b64encode(script.encode("utf-16-le")).decode("ascii")]
    env = dict(os.environ, FAKE_POWERSHELL_DIR=powershell, QARO_PS_USER="root", QARO_PS_PASSWORD="pw")
    runs, wall, child_cpu = parallel_loops(command, workers, seconds, cwd=directory, env=env)
    return {"floor_calls_per_second": runs / wall, "floor_cpu_per_call": child_cpu / runs}


def main(argv):
    options = {"--build-dir": os.path.join(SOURCE_DIR, "build", "bench-linux-release"), "--scale": "1000",
               "--hosts": "10,50,200", "--threads": "10"}
    for i in range(1, len(argv) - 1, 2):
        options[argv[i]] = argv[i + 1]
    scale = float(options["--scale"])
    threads = int(options["--threads"])
    program, rest_client, stand_in = build(os.path.abspath(options["--build-dir"]))
    scratch = tempfile.mkdtemp(prefix="watch-ps-bench-")
    rows = []
    try:
        for n in [int(k) for k in options["--hosts"].split(",")]:
            run_dir = os.path.join(scratch, "run-%d" % n)
            os.makedirs(run_dir)
            row = weekly_run(program, rest_client, stand_in, run_dir, hosts_for(n), threads, scale)
            floor_dir = os.path.join(scratch, "floor-%d" % n)
            os.makedirs(floor_dir)
            row.update(floor_run(stand_in, floor_dir, threads))
            rows.append(row)
            print("done: %d hosts" % n, flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("\nQARO_TIME_SCALE=%g (the runner's one-second check is %.1f ms real), thread_count=%d, %d CPUs" %
          (scale, 1000 / scale, threads, os.cpu_count()))
    print("| hosts | exit | wall | collection wall | PowerShell calls | result files | calls/s | floor calls/s |"
          " calls/s / floor | CPU per call (run tree) | CPU per call (floor) | QARO_WATCH_PS own CPU per call |"
          " QARO_WATCH_PS peak |")
    print("|" + "---|" * 13)
    for r in rows:
        rate = r["calls"] / r["collect_wall"] if r["collect_wall"] > 0 else 0
        print("| %d | %d | %.2f s | %.2f s | %d of %d | %d of %d | %.0f | %.0f | %.2f | %.2f ms | %.2f ms | %.3f ms |"
              " %d KiB |%s" % (
                  r["hosts"], r["status"], r["wall"], r["collect_wall"], r["calls"], SCRIPTS_PER_HOST * r["hosts"],
                  r["results"], FILES_PER_HOST * r["hosts"], rate, r["floor_calls_per_second"],
                  rate / r["floor_calls_per_second"], 1000 * r["tree_cpu"] / r["calls"],
                  1000 * r["floor_cpu_per_call"], 1000 * r["own_cpu"] / r["calls"], r["own_peak_kib"],
                  " UNRECOGNISED" if r["unrecognised"] else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
