#!/usr/bin/env python3
"""Runs QARO_WATCH_PS WEEKLY and DAILY (twice) against the fake management
server and the stand-in PowerShell, which plays the ESXi hosts and their
Windows guests, in a fresh installation directory, with credentials stored by
QARO_MNG_AUTH, and shows the outcome: the guests' archives collected by the
first DAILY run, skipped by the second, and the marker files. Usage:
  demo_watch_ps.py BUILD_DIR DEMO_DIR
"""
import json
import os
import secrets
import shutil
import string
import subprocess
import sys
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

TIME_SCALE = 60
HOSTS = [
    # name, address, guid, credential (user, password) or None
    ("esxi-host-01", "192.168.30.11", "7d3e5f10-0001-4a22-8b00-20b0c0d0e011", ("root", "Esxi#Pass-01")),
    ("esxi-host-02", "192.168.30.12", "7d3e5f10-0002-4a22-8b00-20b0c0d0e012", ("administrator", "Esxi#Pass-02")),
    ("esxi-host-03", "192.168.30.13", "7d3e5f10-0003-4a22-8b00-20b0c0d0e013", None),
]
# Guests of the first two hosts: name, address, power state, credential,
# what the guest-side installation does.
GUESTS = {
    "192.168.30.11": [("win-app-01", "198.51.100.21", "PoweredOn", ("qaro", "Guest#Pass-21"), "1"),
                      ("win-old-02", "198.51.100.22", "PoweredOff", ("qaro", "Guest#Pass-22"), "1")],
    "192.168.30.12": [("win-db-03", "198.51.100.23", "PoweredOn", ("qaro", "Guest#Pass-23"), "1"),
                      ("win-lab-04", "198.51.100.24", "PoweredOn", ("qaro", "Guest#Pass-24"), "0")],
}
GUEST_ARCHIVE = "QARO-WATCH-LOG_20261215-0100.zip"
CIPHER = {"CIPHER_KEY": secrets.token_hex(32), "CIPHER_IV": secrets.token_hex(16)}
MASK = "****"


def heading(text):
    print("\n== " + text, flush=True)


def masked(text, secrets_shown):
    for secret in sorted(secrets_shown, key=len, reverse=True):
        if secret:
            text = text.replace(secret, MASK)
    return text


def vm_list(guests):
    """The dummyData output of a host: its VMs, then its guests."""
    text = "\n"
    for k, (name, _, power, _, _) in enumerate(guests):
        text += "Id           : VirtualMachine-vm-%d\nPersistentId : %s\nPowerState   : %s\n\n" % (k, name, power)
    text += "[data-separator]\n\n"
    for k, (_, ip, _, _, _) in enumerate(guests):
        text += "VmId        : VirtualMachine-vm-%d\nIPAddress   : {%s}\nGuestFamily : windowsGuest\n\n" % (k, ip)
    return text


def write_stand_in_world(powershell_dir):
    """What the stand-in PowerShell plays: the hosts' VM lists and the guests."""
    hosts = {ip: {"user": c[0], "password": c[1], "vmlist": vm_list(GUESTS.get(ip, []))}
             for _, ip, _, c in HOSTS if c}
    with open(os.path.join(powershell_dir, "hosts.json"), "w") as f:
        json.dump(hosts, f)
    guests = {ip: {"user": c[0], "password": c[1], "agreement": agreement, "installPath": "C:\\QARO\\",
                   "gather": {"leaves": [{"name": GUEST_ARCHIVE, "size": 18, "content": "archive of " + name}]}}
              for host in GUESTS.values() for name, ip, _, c, agreement in host}
    with open(os.path.join(powershell_dir, "guests.json"), "w") as f:
        json.dump({"guests": guests, "winrm": {"service": "Running"}}, f)


def main(build_dir, demo_dir):
    os.environ["QARO_E2E_TMP"] = os.path.abspath(os.path.join(demo_dir, "fake"))
    from harness import FakePlaxor
    from install_layout import Server, WatchInstallation, scenario_for, seed_registry

    program = lambda *parts: os.path.abspath(os.path.join(build_dir, *parts))
    watch_ps = program("watch_ps", "QARO_WATCH_PS")
    shutil.rmtree(demo_dir, ignore_errors=True)
    os.makedirs(demo_dir)
    root = os.path.abspath(demo_dir)

    heading("installation directory " + os.path.join(demo_dir, "install"))
    layout = WatchInstallation(root, program("rest_client", "mgr_rest_collect"))
    servers = [Server(name, "os", ip, guid) for name, ip, guid, _ in HOSTS]
    password = "".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(16))
    # The POSIX build finds PowerShell in the directory QARO_SYSTEM_DIR names.
    system_dir = os.path.join(root, "system")
    os.makedirs(os.path.join(system_dir, "WindowsPowerShell", "v1.0"))
    shutil.copy2(program("tests", "fakes", "fake_powershell"),
                 os.path.join(system_dir, "WindowsPowerShell", "v1.0", "powershell"))
    powershell_dir = os.path.join(root, "powershell")
    os.makedirs(powershell_dir)
    env = dict(os.environ)
    env.update({"QARO_TIME_SCALE": str(TIME_SCALE), "QARO_LOCK_DIR": os.path.join(root, "locks"),
                "QARO_SYSTEM_DIR": system_dir, "FAKE_POWERSHELL_DIR": powershell_dir,
                "QARO_WATCH_PATH_MG": layout.inst})

    fake = FakePlaxor(scenario_for(servers, password))
    try:
        layout.configure(fake.port, [ip for _, ip, _, _ in HOSTS], dict(CIPHER, PLAXOR_ACCOUNT_PASSWORD=password),
                         ["start_collection=on", "thread_count=2", "max_timeout_watch_ps=600"])
        with open(layout.path("log_config.ini"), "w") as f:
            f.write("LEVEL=DEBUG\n")
        print("  PLAXOR/SM (fake) on http://localhost:%s managing %d ESXi hosts; stand-in PowerShell in %s" %
              (fake.port, len(HOSTS), system_dir))

        heading("credentials stored with QARO_MNG_AUTH")
        for name, ip, _, credential in HOSTS:
            if credential is None:
                print("  %-15s %s: none" % (ip, name))
                continue
            subprocess.run([program("mng_auth", "QARO_MNG_AUTH"), "/I", ip, "/U", credential[0], "/P",
                            credential[1]], env=env, check=True, stdin=subprocess.DEVNULL)
            print("  %-15s %s: user %s" % (ip, name, credential[0]))
        for name, ip, _, credential, _ in [g for host in GUESTS.values() for g in host]:
            subprocess.run([program("mng_auth", "QARO_MNG_AUTH"), "/I", ip, "/U", credential[0], "/P",
                            credential[1]], env=env, check=True, stdin=subprocess.DEVNULL)
            print("  %-15s guest %s: user %s" % (ip, name, credential[0]))
        write_stand_in_world(powershell_dir)
        listing = subprocess.run([program("mng_auth", "QARO_MNG_AUTH"), "/V"], env=env, capture_output=True,
                                 text=True, check=True)
        for line in listing.stdout.splitlines():
            print("    " + line)

        seed_registry(layout.reg_path, env, [])
        statuses = []
        daily_log = "QARO-GUEST-WATCH-EXEC.log"
        for word, log in (("WEEKLY", "QARO-LT-WATCH-EXEC-P.log"), ("DAILY", daily_log), ("DAILY", daily_log)):
            heading("QARO_WATCH_PS %s (clock x%d)" % (word, TIME_SCALE))
            started = time.monotonic()
            completed = subprocess.run([watch_ps, word], cwd=layout.inst, env=env)
            statuses.append(completed.returncode)
            print("  exit status %d after %.1f s" % (completed.returncode, time.monotonic() - started))
            print("  end of log/%s:" % log)
            for line in layout.run_log_lines(log)[-8:]:
                print("    " + line)
            if word == "DAILY":
                show_guests(layout, powershell_dir)
    finally:
        fake.stop()

    heading("batch calls")
    for call in layout.batch_calls():
        print("  " + " ".join(call))

    heading("program identity inf/qaroAgentId.dat")
    with open(layout.path("inf", "qaroAgentId.dat")) as f:
        print("  " + f.read())

    heading("calls the stand-in PowerShell recorded (secrets masked)")
    calls_dir = os.path.join(powershell_dir, "calls")
    guest_credentials = [g[3] for host in GUESTS.values() for g in host]
    shown = [c[1] for _, _, _, c in HOSTS if c] + [c[0] for _, _, _, c in HOSTS if c] + \
        [c[1] for c in guest_credentials]
    for name in sorted(os.listdir(calls_dir) if os.path.isdir(calls_dir) else [],
                       key=lambda n: int(n.split("-")[1].split(".")[0])):
        with open(os.path.join(calls_dir, name), encoding="utf-8") as f:
            call = json.load(f)
        print("  %s: template %s, script %s" % (name, call.get("template"), masked(json.dumps(call["script"]), shown)))
        for key in ("user", "password"):
            if key in call:
                print("      %s %s" % (key, MASK))
    return max(statuses)


def show_guests(layout, powershell_dir):
    """The guests' outcome in the run log, the archives in curr, the markers in temp."""
    print("  guests in the run log of this run:")
    lines = layout.run_log_lines("QARO-GUEST-WATCH-EXEC.log")
    starts = [k for k, line in enumerate(lines) if "Start Log Collect." in line]
    for line in lines[starts[-1] if starts else 0:]:
        if any(mark in line for mark in (" Skip.", " normal end.", "next proc skip!!")):
            print("    " + line)
    layout_curr = layout.path("curr")
    print("  guest archives in curr:")
    for guid in sorted(os.listdir(layout_curr)):
        for name in sorted(os.listdir(os.path.join(layout_curr, guid))):
            if name.startswith("QARO-WATCH-LOG_"):
                print("    curr/%s/%s" % (guid, name))
    print("  marker files in temp:")
    for guid in sorted(os.listdir(layout.path("temp"))):
        for name in sorted(os.listdir(layout.path("temp", guid))):
            if name.endswith(".ctrl"):
                print("    temp/%s/%s" % (guid, name))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
