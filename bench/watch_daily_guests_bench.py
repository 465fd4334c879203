#!/usr/bin/env python3
"""A DAILY QARO_WATCH_PS run over hosts x guests against the fake management
server and the stand-in PowerShell (which plays the hosts' VM lists, the local
WinRM and every guest: consent, install path, gather and copy-back), on a
scaled clock: wall time, CPU (the program and every child it waited for, the
stand-ins included), PowerShell calls per guest and peak memory of the
program. The program's own CPU (all its threads) is told apart from its
children's (the stand-in PowerShell and the check batch), read from
/proc/<pid>/stat every 20 ms until it exits; peak memory is its VmHWM. Every
guest is collected: its archive reaches curr. Growth should be linear in the
number of guests: the per-guest columns are the result, the machine is shared
(only figures of one run compare).

Usage: bench/watch_daily_guests_bench.py [--build-dir DIR] [--sizes 10x10,50x10,50x40] [--threads N]
Builds the Release preset (linux-release) into DIR first (default
build/bench-linux-release). thread_count is N (default 5), as installed.
"""
import argparse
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

from harness import ACCOUNT_PASSWORD, FakePlaxor  # noqa: E402
from install_layout import Server, WatchInstallation, scenario_for, seed_registry  # noqa: E402
from test_watch_ps import SETTINGS  # noqa: E402
from test_watch_ps_hosts import encrypted  # noqa: E402
from watch_hourly_bench import cpu_seconds, peak_rss_kib  # noqa: E402

SCALE = 150
MOD_GUID = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"


def build(build_dir):
    subprocess.run(["cmake", "--preset", "linux-release", "-B", build_dir], check=True, stdout=subprocess.DEVNULL,
                   cwd=SOURCE_DIR)
    subprocess.run(["cmake", "--build", build_dir, "--target", "QARO_WATCH_PS", "mgr_rest_collect", "fake_powershell",
                    "-j3"], check=True, stdout=subprocess.DEVNULL)
    return {name: os.path.join(build_dir, folder, name) for folder, name in
            (("watch_ps", "QARO_WATCH_PS"), ("rest_client", "mgr_rest_collect"), ("tests/fakes", "fake_powershell"))}


def guest_ip(h, g):
    return "10.%d.%d.%d" % (100 + h // 200, h % 200, g + 1)


def vm_list(h, guests):
    text = "\n"
    for g in range(guests):
        text += "Id           : VirtualMachine-vm-%d\nPersistentId : vm-%04d-%03d\nPowerState   : PoweredOn\n\n" % (
            g, h, g)
    text += "[data-separator]\n\n"
    for g in range(guests):
        text += "VmId        : VirtualMachine-vm-%d\nIPAddress   : {%s}\nGuestFamily : windowsGuest\n\n" % (
            g, guest_ip(h, g))
    return text


def lay_out(root, programs, hosts, guests, threads):
    inst = WatchInstallation(root, programs["mgr_rest_collect"])
    servers = [Server("esxi-%d" % h, "os", "10.99.%d.%d" % (h // 250, h % 250 + 1), "guid-host-%04d" % h)
               for h in range(hosts)]
    fake = FakePlaxor(scenario_for(servers, ACCOUNT_PASSWORD))
    inst.configure(fake.port, [s.ip for s in servers], SETTINGS,
                   ["thread_count=%d" % threads, "max_timeout_pc=1800", "max_timeout_ps=1800"])
    with open(inst.path("log_config.ini"), "w") as f:
        f.write("LEVEL=INFO\n")
    with open(inst.path("inf", "qaroAgentId.dat"), "w") as f:
        f.write(MOD_GUID)
    host_pw, guest_pw = encrypted("host-pw"), encrypted("guest-pw")
    entries = [{"ipadrs": s.ip, "passwd": host_pw, "user": "root"} for s in servers]
    entries += [{"ipadrs": guest_ip(h, g), "passwd": guest_pw, "user": "gu"}
                for h in range(hosts) for g in range(guests)]
    with open(inst.path("inf", "qaroauth.txt"), "w", newline="") as f:
        f.write(json.dumps({"auth_list": entries}, indent=4, sort_keys=True).replace("\n", "\r\n"))
    powershell = os.path.join(root, "powershell")
    os.makedirs(powershell)
    with open(os.path.join(powershell, "hosts.json"), "w") as f:
        json.dump({s.ip: {"user": "root", "password": "host-pw", "vmlist": vm_list(h, guests)}
                   for h, s in enumerate(servers)}, f)
    # One description plays every guest: the stand-in reads its world in
    # every call, and a world that grew with the guests would make the
    # stand-in, not the program, grow faster than linearly.
    guest = {"user": "gu", "password": "guest-pw", "agreement": "1", "installPath": "C:\\QARO\\",
             "gather": {"leaves": [{"name": "QARO-WATCH-LOG_20261215.zip", "size": 4096, "content": "x" * 4096}]}}
    with open(os.path.join(powershell, "guests.json"), "w") as f:
        json.dump({"guests": {}, "anyGuest": guest, "winrm": {"service": "Running"}}, f)
    system_dir = os.path.join(root, "system", "WindowsPowerShell", "v1.0")
    os.makedirs(system_dir)
    shutil.copy2(programs["fake_powershell"], os.path.join(system_dir, "powershell"))
    return inst, fake, powershell


def sample(pid, peak):
    """The process's own CPU seconds, its waited-for children's, and its peak
    resident memory so far (KiB)."""
    own, children = cpu_seconds(pid)
    return own, children, max(peak, peak_rss_kib(pid))


def measure(programs, hosts, guests, threads):
    root = tempfile.mkdtemp(prefix="daily-guests-bench-")
    fake = None
    try:
        inst, fake, powershell = lay_out(root, programs, hosts, guests, threads)
        env = dict(os.environ, QARO_TIME_SCALE=str(SCALE), QARO_LOCK_DIR=os.path.join(root, "locks"),
                   FAKE_POWERSHELL_DIR=powershell, QARO_SYSTEM_DIR=os.path.join(root, "system"))
        seed_registry(inst.reg_path, env, [])
        start = time.monotonic()
        process = subprocess.Popen([programs["QARO_WATCH_PS"], "DAILY"], cwd=inst.inst, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        own = children = 0.0
        peak = 0
        while process.poll() is None:
            try:
                own, children, peak = sample(process.pid, peak)
            except (OSError, ValueError, IndexError):
                pass  # it ended between poll and read: the last sample stands
            time.sleep(0.02)
        wall = time.monotonic() - start
        calls = len(os.listdir(os.path.join(powershell, "calls")))
        collected = sum(len([n for n in os.listdir(os.path.join(inst.path("curr"), d)) if n.endswith(".zip")])
                        for d in os.listdir(inst.path("curr")))
        return {"status": process.returncode, "wall": wall, "cpu": own, "children": children, "peak": peak,
                "calls": calls, "collected": collected}
    finally:
        if fake is not None:
            fake.stop()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(SOURCE_DIR, "build", "bench-linux-release"))
    parser.add_argument("--sizes", default="10x10,50x10,50x40")
    parser.add_argument("--threads", type=int, default=5)
    args = parser.parse_args()
    programs = build(args.build_dir)
    rows = []
    for size in args.sizes.split(","):
        hosts, guests = (int(n) for n in size.split("x"))
        result = measure(programs, hosts, guests, args.threads)
        rows.append((hosts, guests, result))
        print("%s: %s" % (size, result), flush=True)
    print()
    print("| hosts x guests | exit | guests collected | wall | wall per guest | program CPU per guest | children's CPU "
          "per guest | PowerShell calls per guest | peak memory |")
    print("|---|---|---|---|---|---|---|---|---|")
    for hosts, guests, r in rows:
        n = hosts * guests
        print("| %dx%d | %d | %d | %.1f s | %.1f ms | %.2f ms | %.1f ms | %.2f | %d KiB |" % (
            hosts, guests, r["status"], r["collected"], r["wall"], 1000 * r["wall"] / n, 1000 * r["cpu"] / n,
            1000 * r["children"] / n, r["calls"] / n, r["peak"]))


if __name__ == "__main__":
    main()
