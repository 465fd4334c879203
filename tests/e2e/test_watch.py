"""QARO_WATCH run as a program against the fake management server: the hourly
and weekly roads, the start-up exits, CHKCFG and HELP, and faults (jobs that
never complete, a failing status step, the server gone, a late worker).

Time runs scaled (QARO_TIME_SCALE): an hourly run of six 600-second rounds
lasts 3600/scale seconds. The control thread's margin after the last round
and the REST client's time-out keep a floor in real seconds, so a scaled run
shows what a real-clock run shows; the scale makes a round's work fit its
round with room.
"""
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from harness import (ACCOUNT_PASSWORD, CONTROL_MARGIN_SECONDS, EXE_SUFFIX, RUNNER, UNDER_WINE, FakePlaxor,
                     require_program, scratch_root)
from install_layout import Server, WatchInstallation, scenario_for, seed_registry

# In a round of the hourly road a worker starts the client 20 to 42 times
# (one to three targets: requests, two polls and a fetch of each job).
# Natively that is at most 2 s of a round on two busy cores (AddressSanitizer
# included): 6-second rounds leave room. Under Wine every start costs a few
# tenths of a second of processor time, so the round's work grows with the
# load: the busiest of four workers needs 12 to 13 s on an idle machine,
# 23 to 27 s on two cores beside two busy loops and up to 41 s when another
# Wine test module runs there as well (25-second rounds ran late and lost the
# last round's results). 60-second rounds leave room for that.
HOURLY_SCALE = 10 if UNDER_WINE else 100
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

    def run_watch(self, args, scale=HOURLY_SCALE, env_extra=None):
        env = dict(os.environ)
        env["QARO_TIME_SCALE"] = str(scale)
        env["QARO_LOCK_DIR"] = os.path.join(self.tmp, "locks")
        env.pop("QARO_TEST_DENY_ADMIN", None)
        env.update(env_extra or {})
        seed_registry(self.inst.reg_path, env, RUNNER)
        started = time.monotonic()
        completed = subprocess.run(RUNNER + [self.exe] + list(args), cwd=self.inst.inst, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=3600 / scale + CONTROL_MARGIN_SECONDS + 240)
        self.seconds = time.monotonic() - started
        return completed

    def last_status_line(self, log="QARO-WATCH-EXEC.log"):
        lines = self.inst.run_log_lines(log)
        self.assertTrue(lines, "empty run log " + log)
        match = TERMINATE.match(lines[-1])
        self.assertIsNotNone(match, lines[-1])
        return int(match.group(1))

    def run_stamp(self):
        calls = [c for c in self.inst.batch_calls() if c[0] == "watch_move_temptocurr.BAT"]
        self.assertTrue(calls)
        return calls[0][2]


class HourlyRoad(WatchCase):
    """Six rounds over servers of every kind, two of them faulty."""

    def servers_of_every_kind(self):
        return [
            Server("rx-bmc", "bmc", "192.0.2.11", "guid-bmc-0001", raid=True),
            Server("dl-ilo", "ilo", "192.0.2.12", "guid-ilo-0002", raid=False),
            Server("rx-other", "other", "192.0.2.13", "guid-oth-0003"),
            Server("esxi-os", "os", "192.0.2.14", "guid-os0-0004", power="Off"),
            Server("rx-both", "bmc+os", "192.0.2.15", "guid-both-0005", os_ip="198.51.100.15", raid=False),
            Server("dl-broken", "ilo", "192.0.2.16", "guid-brk-0006"),
        ]

    def test_results_move_to_curr_and_each_target_is_checked_once(self):
        servers = self.servers_of_every_kind()
        # The status step of dl-broken's jobs fails (client exit 1): they end
        # as EXECERROR and are never fetched; the server is still checked.
        self.start_fake(servers, {"jobsByGuid": {"guid-brk-0006": {"httpStatus": 500}}})
        self.configure(servers, watch_conf=("thread_count=%d" % (4 if UNDER_WINE else 3),))
        completed = self.run_watch(["hourly"])
        self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual(self.last_status_line(), 0)
        stamp = self.run_stamp()
        self.assertRegex(stamp, r"^\d{12}$")
        curr = self.inst.files_below("curr")
        targets = [(s.guid, s.kind if s.kind != "bmc+os" else "bmc") for s in servers[:-1]]
        targets.append(("guid-both-0005", "os"))
        expected = {}
        for guid, kind in targets:
            expected.setdefault(guid, []).extend(
                result_name(item, stamp, r) for item in HOURLY_ITEMS[kind] for r in range(1, 7))
        self.assertEqual(curr, {guid: sorted(names) for guid, names in expected.items()})
        self.assertEqual(self.inst.files_below("temp"), {})
        checks = sorted(c[1:] for c in self.inst.batch_calls() if c[0] == "watch_check_log.BAT")
        self.assertEqual(checks, sorted([
            ["192.0.2.11", "BMC", stamp, "guid-bmc-0001", "Unknown"],
            ["192.0.2.12", "iLO", stamp, "guid-ilo-0002", "Unknown"],
            ["192.0.2.13", "BMC", stamp, "guid-oth-0003", "Unknown"],
            ["192.0.2.14", "ESXi", stamp, "guid-os0-0004", "Off"],
            ["192.0.2.15", "BMC", stamp, "guid-both-0005", "Unknown"],
            ["198.51.100.15", "ESXi", stamp, "guid-both-0005", "On"],
            ["192.0.2.16", "iLO", stamp, "guid-brk-0006", "Unknown"],
        ]))
        moves = sorted(c[1:] for c in self.inst.batch_calls() if c[0] == "watch_move_temptocurr.BAT")
        self.assertEqual(moves, sorted([g, stamp] for g in expected))
        log = "\n".join(self.inst.run_log_lines())
        self.assertIn("jobStatus Update to EXECERROR  IPAddr = 192.0.2.16", log)
        self.assertNotIn("time-out or abnormally ended", log)
        self.assertIn("Hourly Collect No processes running. cnt = 6 collect_num = 6 collect_wait = 600", log)
        # The hour and the margin, and start-up and hand-over beside them.
        self.assertLess(self.seconds, 3600 / HOURLY_SCALE + CONTROL_MARGIN_SECONDS + 30)


class WeeklyRoad(WatchCase):
    def test_weekly_items_land_in_curr_with_model_name_or_primary_fru(self):
        servers = [
            Server("rx-bmc", "bmc", "192.0.2.31", "guid-wbmc-01", raid=True),
            Server("rx-bmc-noraid", "bmc", "192.0.2.32", "guid-wbmc-02", raid=False),
            Server("dl-ilo", "ilo", "192.0.2.33", "guid-wilo-03", raid=False),
            Server("rx-other", "other", "192.0.2.34", "guid-woth-04"),
            Server("esxi-os", "os", "192.0.2.35", "guid-wos0-05"),
        ]
        self.start_fake(servers)
        self.configure(servers)
        completed = self.run_watch(["WEEKLY"], scale=WEEKLY_SCALE)
        self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual(self.last_status_line("QARO-LT-WATCH-EXEC-R.log"), 0)
        self.assertFalse(os.path.exists(self.inst.path("log", "QARO-WATCH-EXEC.log")))
        stamp = self.run_stamp()
        one = lambda *kinds: sorted(result_name(k, stamp, 1) for k in kinds)
        self.assertEqual(self.inst.files_below("curr"), {
            "guid-wbmc-01": one("log-sel", "info-raid-bmc", "info-model-name", "info-mem"),
            "guid-wbmc-02": one("log-sel", "info-model-name", "info-mem"),
            "guid-wilo-03": one("log-iml", "info-raid-ilo", "info-raid-ilo2", "info-model-name", "info-mem"),
            "guid-woth-04": one("log-sel", "info-raid-bmc", "info-fru"),
            "guid-wos0-05": one("info-model-name", "info-mem"),
        })
        self.assertEqual(self.inst.files_below("temp"), {})
        calls = self.inst.batch_calls()
        self.assertEqual([c for c in calls if c[0] == "watch_check_log.BAT"], [])
        # Only the second iLO RAID record went through temp.
        self.assertEqual([c[1:] for c in calls], [["guid-wilo-03", stamp]])
        fru = [r["target"] for r in self.fake.records() if "/fru/" in r["target"]]
        self.assertEqual(fru, ["/plaxor/api/components/server/fru/guid-woth-04?fruid=3"])
        log = "\n".join(self.inst.run_log_lines("QARO-LT-WATCH-EXEC-R.log"))
        self.assertIn("Weekly Collect No processes running. cnt = 1 collect_num = 1 collect_wait = 36000", log)
        # A weekly run ends as soon as its jobs are done, not after ten hours.
        self.assertLess(self.seconds, 60)


class StartUpExits(WatchCase):
    """Runs that end before any collection."""

    def setUp(self):
        super().setUp()
        self.servers = [Server("rx-bmc", "bmc", "192.0.2.41", "guid-x-0001")]
        self.configure(self.servers, port="1")

    def test_without_administrator_rights_exits_10(self):
        completed = self.run_watch(["HOURLY"], env_extra={"QARO_TEST_DENY_ADMIN": "1"})
        self.assertEqual(completed.returncode, 10)
        lines = self.inst.run_log_lines()
        self.assertTrue(lines[-2].endswith("WARN Run as non-Administratorive priv."), lines)
        self.assertEqual(self.last_status_line(), 10)

    def test_without_agreement_exits_0_and_collects_nothing(self):
        for agreement in (None, 2):
            self.configure(self.servers, port="1", agreement=agreement)
            completed = self.run_watch(["hourly"])
            self.assertEqual(completed.returncode, 0)
            self.assertEqual(self.last_status_line(), 0)
            self.assertTrue(self.inst.run_log_lines()[-2].endswith("INFO Log collect don't agreed."))
        self.assertIn("INFO Registry Key is not found.", "\n".join(self.inst.run_log_lines()))
        self.assertEqual(self.inst.batch_calls(), [])

    def test_arguments_that_name_no_run(self):
        cases = [([], 1, "WARN The number of parameters is invalid. argc=1"),
                 (["WEEKLY", "x"], 1, "WARN The number of parameters is invalid. argc=3"),
                 (["daily"], 1, "WARN parameters is invalid. strArg=DAILY")]
        for args, status, message in cases:
            completed = self.run_watch(args)
            self.assertEqual(completed.returncode, status, args)
            lines = self.inst.run_log_lines()
            self.assertTrue(lines[-2].endswith(message), (args, lines[-2]))
            self.assertEqual(self.last_status_line(), status)
        self.assertFalse(os.path.exists(self.inst.path("log", "QARO-LT-WATCH-EXEC-R.log")))

    def test_help_prints_the_usage_without_rights_or_agreement(self):
        self.configure(self.servers, port="1", agreement=None)
        completed = self.run_watch(["Help"], env_extra={"QARO_TEST_DENY_ADMIN": "1"})
        self.assertEqual(completed.returncode, 0)
        expected = "".join(line + "\r\n" for line in [
            "装置のリソース情報、HWログ情報を一定時間に渡って採取します。", "  QARO_WATCH [CHKCFG]", " ",
            "  CHKCFG : ログ収集コンフィグファイルの内容をチェックします。"]).encode("cp932")
        self.assertEqual(completed.stdout, expected)
        self.assertEqual(self.last_status_line(), 0)

    def test_chkcfg_reports_the_first_invalid_line_without_rights(self):
        self.configure(self.servers, port="1", watch_conf=("thread_count=5", "thread_count=99"), agreement=None)
        completed = self.run_watch(["chkcfg"], env_extra={"QARO_TEST_DENY_ADMIN": "1"})
        self.assertEqual(completed.returncode, 100, completed)
        self.assertIn(b"thread_count=99", completed.stdout)
        self.assertEqual(self.last_status_line(), 100)
        self.configure(self.servers, port="1", watch_conf=("thread_count=5",))
        completed = self.run_watch(["CHKCFG"])
        self.assertEqual(completed.returncode, 0)
        self.assertIn(b"No error found on collect config file.", completed.stdout)

    def test_no_management_server_ends_with_the_login_failure(self):
        completed = self.run_watch(["HOURLY"])
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(self.last_status_line(), 1)
        self.assertIn("pipeCommandProcess(login) error!!", "\n".join(self.inst.run_log_lines()))


@unittest.skipIf(UNDER_WINE, "each is a whole hourly run, minutes on Wine's slower clock (and the check batch's "
                             "hold is the shell form's); the Windows build runs the hourly road above")
class HourlyFaults(WatchCase):
    def ended_by_the_deadline(self, seconds):
        """The run ends by the control thread's deadline and the hand-over."""
        self.assertLess(seconds, 3600 / HOURLY_SCALE + CONTROL_MARGIN_SECONDS + 30)

    def test_a_late_worker_and_jobs_that_never_complete_lose_nothing(self):
        servers = [Server("esxi-a", "os", "192.0.2.51", "guid-late-01"),
                   Server("esxi-b", "os", "192.0.2.52", "guid-late-02"),
                   Server("dl-stuck", "ilo", "192.0.2.53", "guid-stuck-03")]
        self.start_fake(servers, {"jobsByGuid": {"guid-stuck-03": {"pollsToComplete": 1000000}}})
        # An invalid line is reported in the status; the run itself goes on.
        self.configure(servers, watch_conf=("thread_count=2", "log_life_time=13"))
        # The check batch holds until the run is over: each worker is still
        # checking its first target when the control thread's deadline passes.
        hold = os.path.join(self.tmp, "hold-checks")
        open(hold, "w").close()
        try:
            completed = self.run_watch(["HOURLY"], env_extra={"QARO_FAKE_CHECK_HOLD": hold})
        finally:
            os.remove(hold)
        # The control thread waited its whole margin, in real seconds, and
        # then no longer.
        self.assertGreaterEqual(self.seconds, 3600 / HOURLY_SCALE + CONTROL_MARGIN_SECONDS)
        self.ended_by_the_deadline(self.seconds)
        self.assertEqual(completed.returncode, 100, completed)
        self.assertEqual(self.last_status_line(), 100)
        log = "\n".join(self.inst.run_log_lines())
        self.assertRegex(log, r"ERROR collect thread \(handle=\d+\) time-out or abnormally ended\.")
        stamp = self.run_stamp()
        expected = sorted(result_name(k, stamp, r) for k in HOURLY_ITEMS["os"] for r in range(1, 7))
        curr = self.inst.files_below("curr")
        self.assertEqual(curr.get("guid-late-01"), expected)
        self.assertEqual(curr.get("guid-late-02"), expected)
        self.assertNotIn("guid-stuck-03", curr)
        self.assertEqual(self.inst.files_below("temp"), {})
        # The logout was started all the same.
        self.assertTrue(any(r["method"] == "DELETE" for r in self.wait_for_logout()))

    def wait_for_logout(self, seconds=5):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            records = self.fake.records()
            if any(r["method"] == "DELETE" for r in records):
                return records
            time.sleep(0.1)
        return self.fake.records()

    def test_server_gone_mid_run_keeps_what_was_collected(self):
        servers = [Server("rx-bmc", "bmc", "192.0.2.61", "guid-gone-01"),
                   Server("esxi-os", "os", "192.0.2.62", "guid-gone-02")]
        self.start_fake(servers)
        self.configure(servers)
        # Three of six rounds with the server there (each round's jobs are
        # done early in the round), then it is gone.
        timer = threading.Timer(2.5 * 600 / HOURLY_SCALE, self.fake.stop)
        timer.start()
        try:
            completed = self.run_watch(["HOURLY"])
        finally:
            timer.cancel()
        self.ended_by_the_deadline(self.seconds)
        self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual(self.last_status_line(), 0)
        stamp = self.run_stamp()
        curr = self.inst.files_below("curr")
        for guid, kind in (("guid-gone-01", "bmc"), ("guid-gone-02", "os")):
            self.assertEqual(curr.get(guid),
                             sorted(result_name(k, stamp, r) for k in HOURLY_ITEMS[kind] for r in (1, 2, 3)))
        self.assertEqual(self.inst.files_below("temp"), {})
        self.assertIn("pipeCommandProcess(", "\n".join(self.inst.run_log_lines()))
