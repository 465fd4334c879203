"""QARO_WATCH run as a program against the fake management server: the hourly
and weekly roads, the start-up exits, CHKCFG and HELP, and faults (jobs that
never complete, a failing status step, the server gone, a late worker).

Time runs scaled (QARO_TIME_SCALE): an hourly run of six 600-second rounds
lasts 3600/scale seconds. The scale keeps the control thread's 10-second
margin after the last round wider than a worker's check batch, and the REST
client's 30-second time-out (scaled too) well above a loopback exchange.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import ACCOUNT_PASSWORD, EXE_SUFFIX, RUNNER, UNDER_WINE, FakePlaxor, require_program, scratch_root
from install_layout import Server, WatchInstallation, scenario_for

# Under Wine every process start costs a few tenths of a second, and a
# worker's check batch (power state, cmd.exe) must still fit into the
# 10-second margin: the Windows build runs on a slower clock.
HOURLY_SCALE = 30 if UNDER_WINE else 100
WEEKLY_SCALE = 100
SETTINGS = {"PLAXOR_ACCOUNT_PASSWORD": ACCOUNT_PASSWORD}
TERMINATE = re.compile(r"^\[ \d{8} \d\d:\d\d:\d\d \]: INFO Terminate Log Collect status=(-?\d+)\.$")

HOURLY_ITEMS = {
    "os": ["res-cpu", "res-mem", "res-disk", "res-net", "res-diskfree"],
    "bmc": ["hw-temp-bmc", "hw-volt-bmc", "hw-fan-bmc", "hw-current-bmc"],
    "ilo": ["hw-temp-ilo", "hw-fan-ilo", "hw-power-ilo"],
}
HOURLY_ITEMS["other"] = HOURLY_ITEMS["bmc"]


def result_name(kind, stamp, count):
    return "%s_%s_%s_esxi.log" % (kind, stamp, count)


class WatchCase(unittest.TestCase):
    servers = []
    scenario_extra = None
    watch_conf = ("thread_count=5",)

    def setUp(self):
        self.exe = require_program("QARO_WATCH")
        self.tmp = tempfile.mkdtemp(prefix="watch-", dir=scratch_root())
        self.inst = WatchInstallation(self.tmp, require_program("mgr_rest_collect"), EXE_SUFFIX, UNDER_WINE)
        self.fake = None

    def tearDown(self):
        if self.fake is not None:
            self.fake.stop()
        # QARO_E2E_KEEP=1 leaves the installation for a look after a failure.
        if not os.environ.get("QARO_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def start_fake(self, servers, extra=None):
        self.fake = FakePlaxor(scenario_for(servers, ACCOUNT_PASSWORD, extra))
        return self.fake

    def configure(self, servers, port=None, registered=None, watch_conf=None, agreement=1):
        if registered is None:
            registered = [ip for s in servers for ip in s.addresses()]
        self.inst.configure(port if port is not None else self.fake.port, registered, SETTINGS,
                            self.watch_conf if watch_conf is None else watch_conf, agreement)

    def run_watch(self, args, scale=HOURLY_SCALE, env_extra=None, timeout=300):
        env = dict(os.environ)
        env["QARO_TIME_SCALE"] = str(scale)
        env["QARO_LOCK_DIR"] = os.path.join(self.tmp, "locks")
        env.pop("QARO_TEST_DENY_ADMIN", None)
        env.update(env_extra or {})
        from install_layout import seed_registry
        seed_registry(self.inst.reg_path, env, RUNNER)
        started = time.monotonic()
        completed = subprocess.run(RUNNER + [self.exe] + list(args), cwd=self.inst.inst, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        self.seconds = time.monotonic() - started
        return completed

    def last_status_line(self, log="QARO-WATCH-EXEC.log"):
        lines = self.inst.run_log_lines(log)
        self.assertTrue(lines, "empty run log " + log)
        match = TERMINATE.match(lines[-1])
        self.assertIsNotNone(match, lines[-1])
        return int(match.group(1))

    def wait_for_calls(self, count, seconds=10):
        """Batch files started by a late worker may still be writing."""
        deadline = time.monotonic() + seconds
        while len(self.inst.batch_calls()) < count and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.inst.batch_calls()

    def run_stamp(self):
        calls = [c for c in self.inst.batch_calls() if c[0] == "watch_move_temptocurr.BAT"]
        self.assertTrue(calls)
        return calls[0][2]


class HourlyRoad(WatchCase):
    """Six rounds over servers of every kind, two of them faulty."""

    def servers_of_every_kind(self):
        return [
            Server("rx-bmc", "bmc", "10.9.1.11", "guid-bmc-0001", raid=True),
            Server("dl-ilo", "ilo", "10.9.1.12", "guid-ilo-0002", raid=False),
            Server("rx-other", "other", "10.9.1.13", "guid-oth-0003"),
            Server("esxi-os", "os", "10.9.1.14", "guid-os0-0004", power="Off"),
            Server("rx-both", "bmc+os", "10.9.1.15", "guid-both-0005", os_ip="10.9.2.15", raid=False),
        ]

    def test_results_move_to_curr_and_each_target_is_checked_once(self):
        servers = self.servers_of_every_kind()
        self.start_fake(servers)
        self.configure(servers, watch_conf=("thread_count=3",))
        completed = self.run_watch(["hourly"])
        self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual(self.last_status_line(), 0)
        stamp = self.run_stamp()
        self.assertRegex(stamp, r"^\d{12}$")
        curr = self.inst.files_below("curr")
        targets = [(s.guid, s.kind if s.kind != "bmc+os" else "bmc") for s in servers]
        targets.append(("guid-both-0005", "os"))
        expected = {}
        for guid, kind in targets:
            expected.setdefault(guid, []).extend(
                result_name(item, stamp, r) for item in HOURLY_ITEMS[kind] for r in range(1, 7))
        self.assertEqual(curr, {guid: sorted(names) for guid, names in expected.items()})
        self.assertEqual(self.inst.files_below("temp"), {})
        checks = sorted(c[1:] for c in self.inst.batch_calls() if c[0] == "watch_check_log.BAT")
        self.assertEqual(checks, sorted([
            ["10.9.1.11", "BMC", stamp, "guid-bmc-0001", "Unknown"],
            ["10.9.1.12", "iLO", stamp, "guid-ilo-0002", "Unknown"],
            ["10.9.1.13", "BMC", stamp, "guid-oth-0003", "Unknown"],
            ["10.9.1.14", "ESXi", stamp, "guid-os0-0004", "Off"],
            ["10.9.1.15", "BMC", stamp, "guid-both-0005", "Unknown"],
            ["10.9.2.15", "ESXi", stamp, "guid-both-0005", "On"],
        ]))
        moves = sorted(c[1:] for c in self.inst.batch_calls() if c[0] == "watch_move_temptocurr.BAT")
        self.assertEqual(moves, sorted([g, stamp] for g in expected))
        log = "\n".join(self.inst.run_log_lines())
        self.assertNotIn("time-out or abnormally ended", log)
        self.assertIn("Hourly Collect No processes running. cnt = 6 collect_num = 6 collect_wait = 600", log)
        print("hourly run: %.1f s" % self.seconds)
