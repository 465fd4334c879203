#!/usr/bin/env python3
"""Runs QARO_WATCH HOURLY against the fake management server in a fresh
installation directory and shows the outcome. Usage:
  demo_watch.py BUILD_DIR DEMO_DIR
"""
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
SERVERS = [
    # name, kind, address, guid, options
    ("PRIMERGY-RX2540-01", "bmc", "192.0.2.11", "4c2a1b90-0001-4e11-9a00-10a0b0c0d011", {"raid": True}),
    ("ProLiant-DL380-02", "ilo", "192.0.2.12", "4c2a1b90-0002-4e11-9a00-10a0b0c0d012", {"raid": False}),
    ("PRIMERGY-RX2540-03", "other", "192.0.2.13", "4c2a1b90-0003-4e11-9a00-10a0b0c0d013", {}),
    ("esxi-host-04", "os", "192.0.2.14", "4c2a1b90-0004-4e11-9a00-10a0b0c0d014", {"power": "On"}),
    ("PRIMERGY-RX2530-05", "bmc+os", "192.0.2.15", "4c2a1b90-0005-4e11-9a00-10a0b0c0d015",
     {"os_ip": "198.51.100.15", "raid": False, "power": "Off"}),
    ("ProLiant-DL360-06", "ilo", "192.0.2.16", "4c2a1b90-0006-4e11-9a00-10a0b0c0d016", {}),
]
FAILING_GUID = SERVERS[-1][3]


def heading(text):
    print("\n== " + text, flush=True)


def main(build_dir, demo_dir):
    os.environ["QARO_E2E_TMP"] = os.path.abspath(os.path.join(demo_dir, "fake"))
    from harness import Certificates, FakePlaxor
    from install_layout import Server, WatchInstallation, scenario_for, seed_registry

    watch = os.path.join(build_dir, "watch", "QARO_WATCH")
    rest_client = os.path.join(build_dir, "rest_client", "mgr_rest_collect")
    shutil.rmtree(demo_dir, ignore_errors=True)
    os.makedirs(demo_dir)
    root = os.path.abspath(demo_dir)

    heading("installation directory " + os.path.join(demo_dir, "install"))
    layout = WatchInstallation(root, rest_client)
    servers = [Server(name, kind, ip, guid, **options) for name, kind, ip, guid, options in SERVERS]
    alphabet = string.ascii_letters + string.digits
    password = "".join(secrets.choice(alphabet) for _ in range(16))
    shutil.copyfile(Certificates.pem("server"), layout.path("inf", "server.pem"))
    # One of the servers fails: every status poll of its jobs gets HTTP 500.
    fake = FakePlaxor(scenario_for(servers, password, {"jobsByGuid": {FAILING_GUID: {"httpStatus": 500}}}),
                      tls=True)
    try:
        registered = [ip for s in servers for ip in s.addresses()]
        layout.configure(fake.port, registered,
                         {"PLAXOR_ACCOUNT_PASSWORD": password, "SERVER_CERT_FILE": "inf\\server.pem"},
                         ["start_collection=on", "thread_count=5", "curr_life_time=1"], https=True)
        print("  PLAXOR/SM (fake) on https://localhost:%s, %d managed addresses registered" %
              (fake.port, len(registered)))
        for name, kind, ip, guid, options in SERVERS:
            extra = " + OS " + options["os_ip"] if "os_ip" in options else ""
            note = "  (its jobs fail)" if guid == FAILING_GUID else ""
            print("  %-20s %-6s %-15s%s%s" % (name, kind, ip, extra, note))

        env = dict(os.environ)
        env["QARO_TIME_SCALE"] = str(TIME_SCALE)
        env["QARO_LOCK_DIR"] = os.path.join(root, "locks")
        seed_registry(layout.reg_path, env, [])
        heading("QARO_WATCH HOURLY (six 600-second rounds, clock x%d)" % TIME_SCALE)
        started = time.monotonic()
        process = subprocess.Popen([os.path.abspath(watch), "HOURLY"], cwd=layout.inst, env=env)
        while process.poll() is None:
            time.sleep(5)
            if process.poll() is not None:
                break
            temp = sum(len(v) for v in layout.files_below("temp").values())
            print("  %4.0f s (nominal %4.0f s): %3d result files in temp" %
                  (time.monotonic() - started, (time.monotonic() - started) * TIME_SCALE, temp), flush=True)
        status = process.returncode
        print("  exit status %d after %.0f s" % (status, time.monotonic() - started))
    finally:
        fake.stop()

    heading("curr (one directory per managed component)")
    for guid, names in layout.files_below("curr").items():
        name = next(s.name for s in servers if s.guid == guid)
        print("  curr/%s  (%s, %d files)" % (guid, name, len(names)))
        kinds = sorted({n.split("_")[0] for n in names})
        print("      " + ", ".join("%s x%d" % (k, sum(1 for n in names if n.startswith(k + "_"))) for k in kinds))
    print("  temp: %s" % (layout.files_below("temp") or "empty"))

    heading("batch calls")
    for call in layout.batch_calls():
        print("  " + " ".join(call))

    heading("end of the run log (log/QARO-WATCH-EXEC.log)")
    for line in layout.run_log_lines()[-12:]:
        print("  " + line)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
