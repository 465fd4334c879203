#!/usr/bin/env python3
"""Runs QARO_WATCH_PS WEEKLY and DAILY (twice) against the fake management
server and the stand-in PowerShell (which plays the ESXi hosts: credentials,
result files, VM lists; and the Windows guests: consent, installation,
archives) in a fresh installation directory, with credentials stored by
QARO_MNG_AUTH, and shows the outcome: each host's curr files, the check
batch's calls (per host in WEEKLY, per authenticated guest in DAILY), the
guests' archives collected by the first DAILY run and skipped by the second,
and the marker files. Usage:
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
    ("esxi-host-01", "192.0.2.11", "7d3e5f10-0001-4a22-8b00-20b0c0d0e011", ("root", "Esxi#Pass-01")),
    ("esxi-host-02", "192.0.2.12", "7d3e5f10-0002-4a22-8b00-20b0c0d0e012", ("administrator", "Esxi#Pass-02")),
    ("esxi-host-03", "192.0.2.13", "7d3e5f10-0003-4a22-8b00-20b0c0d0e013", None),
]
# What each host's VMware Tools report: (VM id, PersistentId, power state, addresses, guest family).
VMS = {
    "192.0.2.11": [("VirtualMachine-vm-101", "50121a2b-0101", "PoweredOn", ["198.51.100.21", "fe80::250:56ff:fe9c:1234"],
                    "windowsGuest"),
                   ("VirtualMachine-vm-102", "50121a2b-0102", "PoweredOff", ["198.51.100.22"], "windowsGuest"),
                   ("VirtualMachine-vm-103", "50121a2b-0103", "PoweredOn", ["198.51.100.23"], "linuxGuest")],
    "192.0.2.12": [("VirtualMachine-vm-201", "50121a2b-0201", "PoweredOn", ["198.51.100.31"], "windowsGuest"),
                   ("VirtualMachine-vm-202", "50121a2b-0202", "PoweredOn", [], "windowsGuest")],
}
# Guests with credentials: the first host's Windows guest and the second host's.
GUEST_CREDENTIALS = [("198.51.100.21", "guest-admin", "Guest#Pass-21"), ("198.51.100.31", "guest-admin", "Guest#Pass-31")]
# The guests as the stand-in plays them: the guest-side installation's
# consent, its folder, and the archive its gather program leaves.
GUEST_ARCHIVE = "QARO-WATCH-LOG_20261215-0100.zip"
GUEST_SIDE = {"agreement": "1", "installPath": "C:\\QARO\\",
              "gather": {"leaves": [{"name": GUEST_ARCHIVE, "size": 24, "content": "guest log archive (demo)"}]}}
CIPHER = {"CIPHER_KEY": secrets.token_hex(32), "CIPHER_IV": secrets.token_hex(16)}
MASK = "****"


def heading(text):
    print("\n== " + text, flush=True)


def masked(text, secrets_shown):
    for secret in sorted(secrets_shown, key=len, reverse=True):
        if secret:
            text = text.replace(secret, MASK)
    return text


def vm_list(vms):
    """The host's dummyData output: format-list blocks around "[data-separator]"."""
    text = "\n"
    for vm_id, persistent_id, power, _, _ in vms:
        text += "Id           : %s\nPersistentId : %s\nPowerState   : %s\n\n" % (vm_id, persistent_id, power)
    text += "[data-separator]\n\n"
    for vm_id, _, _, addresses, family in vms:
        text += "VmId        : %s\nIPAddress   : {%s}\nGuestFamily : %s\n\n" % (vm_id, ", ".join(addresses), family)
    return text


def show_checks(layout, run_word):
    """The check batch's calls of the run; its records are cleared for the next."""
    checks = [c for c in layout.batch_calls() if c[0] == "watch_check_log.BAT"]
    if run_word == "DAILY":
        print("  one call per authenticated guest: host, type, time, host guid, power, program GUID, guest guid,"
              " guest address")
    for call in checks:
        print("  " + " ".join(call))
    if not checks:
        print("  (none)")
    for name in os.listdir(layout.inst):
        if name.startswith("check_calls_"):
            os.remove(layout.path(name))


def show_guests(layout):
    """The guests' outcome in the run log of this run, and the marker files."""
    print("  guests in the run log of this run:")
    lines = layout.run_log_lines("QARO-GUEST-WATCH-EXEC.log")
    starts = [k for k, line in enumerate(lines) if "Start Log Collect." in line]
    for line in lines[starts[-1] if starts else 0:]:
        if any(mark in line for mark in (" Skip.", " normal end.", "next proc skip!!")):
            print("    " + line)
    print("  marker files in temp:")
    for guid in sorted(os.listdir(layout.path("temp"))):
        for name in sorted(os.listdir(layout.path("temp", guid))):
            if name.endswith(".ctrl"):
                print("    temp/%s/%s" % (guid, name))


def show_curr(layout):
    for _, _, guid, credential in HOSTS:
        folder = layout.path("curr", guid)
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        print("  curr/%s/ (%d files)" % (guid, len(names)))
        for name in names:
            print("    %-60s %6d bytes" % (name, os.path.getsize(os.path.join(folder, name))))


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
    # The ESXi hosts as the stand-in plays them: credentials and VM lists.
    with open(os.path.join(powershell_dir, "hosts.json"), "w") as f:
        json.dump({ip: {"user": c[0], "password": c[1], "vmlist": vm_list(VMS.get(ip, []))}
                   for _, ip, _, c in HOSTS if c}, f, indent=1)
    # The guests with credentials as the stand-in plays them, and the local WinRM.
    with open(os.path.join(powershell_dir, "guests.json"), "w") as f:
        json.dump({"guests": {ip: dict(GUEST_SIDE, user=u, password=p) for ip, u, p in GUEST_CREDENTIALS},
                   "winrm": {"service": "Running"}}, f, indent=1)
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
        entries = [(ip, name, c) for name, ip, _, c in HOSTS] + [(ip, "guest", (u, p)) for ip, u, p in GUEST_CREDENTIALS]
        for ip, name, credential in entries:
            if credential is None:
                print("  %-15s %s: none" % (ip, name))
                continue
            subprocess.run([program("mng_auth", "QARO_MNG_AUTH"), "/I", ip, "/U", credential[0], "/P",
                            credential[1]], env=env, check=True, stdin=subprocess.DEVNULL)
            print("  %-15s %s: user %s" % (ip, name, credential[0]))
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
            heading("%s: each host's curr files" % word)
            show_curr(layout)
            heading("%s: check batch calls" % word)
            show_checks(layout, word)
            if word == "DAILY":
                heading("DAILY: guests")
                show_guests(layout)
    finally:
        fake.stop()

    heading("program identity inf/qaroAgentId.dat")
    with open(layout.path("inf", "qaroAgentId.dat")) as f:
        print("  " + f.read())

    heading("calls the stand-in PowerShell recorded (secrets masked)")
    calls_dir = os.path.join(powershell_dir, "calls")
    shown = [c[1] for _, _, _, c in HOSTS if c] + [c[0] for _, _, _, c in HOSTS if c] + \
        [p for _, _, p in GUEST_CREDENTIALS]
    full_shown = set()
    for name in sorted(os.listdir(calls_dir) if os.path.isdir(calls_dir) else [],
                       key=lambda n: int(n.split("-")[1].split(".")[0])):
        with open(os.path.join(calls_dir, name), encoding="utf-8") as f:
            call = json.load(f)
        credentials = ", user and password %s %s from its environment" % (MASK, MASK) if "user" in call else ""
        print("  %s: %s %s%s" % (name, call.get("template"), call.get("literals", {}).get("server", ""), credentials))
        # One whole script of each kind.
        kind = call.get("template") if call.get("template") in ("guid", "guestCopy") else "host item"
        if kind not in full_shown:
            full_shown.add(kind)
            print("      script: %s" % masked(json.dumps(call["script"]), shown))
    return max(statuses)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
