"""QARO_WATCH_GATHER run as a program against the fake management server:
packaging one ESXi server's report folder (earlier archives into rawdata,
the folder emptied, the three batch files with their words, the run log
moved and reopened), the start-up exits, HELP, and faults (unknown or
non-ESXi addresses, login and list failures, failing batch files, hostile
guid names, a bad watch.conf line).

The batch files are the stand-ins of tests/fakes/batch: they record their
words in batch_calls.txt and do the moves the installation's batch files do.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import ACCOUNT_PASSWORD, EXE_SUFFIX, RUNNER, UNDER_WINE, FakePlaxor, require_program, scratch_root
from install_layout import BATCH_DIR, Server, WatchInstallation, scenario_for, seed_registry

GATHER_BATCH_FILES = ("watch_move_currtorepo.BAT", "watch_exelog_move.BAT", "watch_make_reportzip.BAT")
SETTINGS = {"PLAXOR_ACCOUNT_PASSWORD": ACCOUNT_PASSWORD}
LINE = re.compile(r"^\[ \d{8} \d\d:\d\d:\d\d \]: (.*)$")
START = "INFO Start long term log collection process."
END = "INFO End long term log collection process."
ARCHIVE_A = "QARO-WATCH-system-LOG_202404010900.zip"
ARCHIVE_B = "QARO-WATCH-system-LOG_202404080900.zip"

ESXI = Server("esxi-21", "os", "192.0.2.21", "guid-g-0021")
BMC = Server("rx-bmc-22", "bmc", "192.0.2.22", "guid-g-0022")
WINDOWS = Server("win-23", "os", "192.0.2.23", "guid-g-0023", managed=False)


class GatherCase(unittest.TestCase):
    servers = [ESXI, BMC, WINDOWS]

    def setUp(self):
        self.exe = require_program("QARO_WATCH_GATHER")
        self.tmp = tempfile.mkdtemp(prefix="gather-", dir=scratch_root())
        self.inst = WatchInstallation(self.tmp, require_program("mgr_rest_collect"), EXE_SUFFIX, UNDER_WINE)
        for name in GATHER_BATCH_FILES:
            shutil.copyfile(os.path.join(BATCH_DIR, name), self.inst.path(name))
        self.fake = FakePlaxor(scenario_for(self.servers, ACCOUNT_PASSWORD))
        self.configure()

    def tearDown(self):
        self.fake.stop()
        # QARO_E2E_KEEP=1 leaves the installation for a look after a failure.
        if not os.environ.get("QARO_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def configure(self, watch_conf=(), agreement=1):
        self.inst.configure(self.fake.port, [], SETTINGS, watch_conf, agreement)

    def run_gather(self, args, env_extra=None, timeout=120):
        env = dict(os.environ)
        env["QARO_LOCK_DIR"] = os.path.join(self.tmp, "locks")
        for knob in ("QARO_TEST_DENY_ADMIN", "QARO_FAKE_CURRTOREPO_EXIT", "QARO_FAKE_EXELOG_EXIT",
                     "QARO_FAKE_ZIP_EXIT", "QARO_TIME_SCALE"):
            env.pop(knob, None)
        env.update(env_extra or {})
        seed_registry(self.inst.reg_path, env, RUNNER)
        return subprocess.run(RUNNER + [self.exe] + list(args), cwd=self.inst.inst, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    # --- the installation directory

    def put(self, *parts, content=b"x"):
        path = self.inst.path(*parts)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)

    def names(self, *parts):
        path = self.inst.path(*parts)
        return sorted(os.listdir(path)) if os.path.isdir(path) else None

    def log_lines(self, *parts):
        """A run log's lines without their timestamps."""
        path = self.inst.path(*parts)
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        out = []
        for line in lines:
            match = LINE.match(line)
            self.assertIsNotNone(match, line)
            out.append(match.group(1))
        return out

    def run_log(self):
        return self.log_lines("log", "QARO-GATHER-EXEC.log")

    def calls(self):
        return self.inst.batch_calls()

    def stamp(self):
        stamps = [c[1] for c in self.calls() if c[0] == "watch_exelog_move.BAT"]
        self.assertEqual(len(stamps), 1, self.calls())
        self.assertRegex(stamps[0], r"^\d{12}$")
        return stamps[0]

    # --- the fake management server

    def requests(self):
        return [(r["method"], r["target"].split("?")[0]) for r in self.fake.records()]

    def wait_for_logout(self, seconds=15):
        """The logout is started detached and not waited for."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if ("DELETE", "/plaxor/api/login-session") in self.requests():
                return True
            time.sleep(0.1)
        return False

    def assert_no_logout(self):
        time.sleep(1.0)
        self.assertNotIn(("DELETE", "/plaxor/api/login-session"), self.requests())


class Packaging(GatherCase):

    def test_archives_move_to_the_guid_files_rawdata_and_the_report_is_rebuilt(self):
        folder = ("report", "192_0_2_21")
        self.put(*folder, ARCHIVE_A)
        self.put(*folder, ARCHIVE_B)
        self.put(*folder, "GFILE-0001.guid", content=b"")
        self.put(*folder, "old", "QARO-GATHER-EXEC_202404080900.log")
        self.put("curr", ESXI.guid, "host-info_202405010000_1_esxi.log")
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 0, completed)
        stamp = self.stamp()
        self.assertEqual(self.names("rawdata", "GFILE-0001"), [ARCHIVE_A, ARCHIVE_B])
        self.assertEqual(self.calls(), [
            ["watch_move_currtorepo.BAT", "system", "192_0_2_21", ESXI.guid],
            ["watch_exelog_move.BAT", stamp, "192_0_2_21"],
            ["watch_make_reportzip.BAT", stamp, "system", "192_0_2_21"],
        ])
        # The old files went with the clean-up (the empty subfolder stays).
        self.assertEqual(self.names(*folder), sorted([
            "old", ESXI.guid + ".guid", "host-info_202405010000_1_esxi.log",
            "QARO-GATHER-EXEC_%s.log" % stamp, "QARO-WATCH-system-LOG_%s.zip" % stamp]))
        self.assertEqual(self.names(*folder, "old"), [])
        self.assertEqual(self.names("curr", ESXI.guid), [])
        # The moved run log holds the run up to the move; the reopened one the rest.
        moved = self.log_lines(*folder, "QARO-GATHER-EXEC_%s.log" % stamp)
        self.assertEqual(moved[0], START)
        self.assertNotIn(END, moved)
        self.assertEqual(self.run_log(), [END])
        self.assertTrue(self.wait_for_logout())
        self.assertEqual(self.requests()[:3], [
            ("POST", "/plaxor/api/login-session"), ("GET", "/plaxor/api/components"),
            ("GET", "/plaxor/api/components/server/connection-settings/" + ESXI.guid)])

    def test_second_run_moves_the_first_runs_archive_to_the_lists_guid(self):
        first = self.run_gather([ESXI.ip])
        self.assertEqual(first.returncode, 0, first)
        zips = [n for n in self.names("report", "192_0_2_21") if n.endswith(".zip")]
        self.assertEqual(len(zips), 1)
        os.remove(self.inst.path("batch_calls.txt"))
        second = self.run_gather([ESXI.ip])
        self.assertEqual(second.returncode, 0, second)
        self.assertEqual(self.names("rawdata", ESXI.guid), zips)

    def test_without_guid_file_the_lists_guid_names_rawdata(self):
        self.put("report", "192_0_2_21", ARCHIVE_A)
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual(self.names("rawdata", ESXI.guid), [ARCHIVE_A])

    def test_bmc_address_is_packaged_with_the_kind_word_management(self):
        self.put("report", "192_0_2_22", ARCHIVE_A)
        completed = self.run_gather([BMC.ip])
        self.assertEqual(completed.returncode, 0, completed)
        stamp = self.stamp()
        self.assertEqual(self.calls(), [
            ["watch_move_currtorepo.BAT", "management", "192_0_2_22", BMC.guid],
            ["watch_exelog_move.BAT", stamp, "192_0_2_22"],
            ["watch_make_reportzip.BAT", stamp, "management", "192_0_2_22"],
        ])

    def test_invalid_watch_conf_line_is_a_warning_only(self):
        self.configure(watch_conf=("log_life_time=99",))
        self.put("report", "192_0_2_21", ARCHIVE_A)
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 0, completed)
        moved = self.log_lines("report", "192_0_2_21", "QARO-GATHER-EXEC_%s.log" % self.stamp())
        self.assertIn("WARN Error detect at analyze config file.  Status=100", moved)


class NoReportFolder(GatherCase):

    def test_move_and_clean_up_do_nothing_and_the_batch_files_still_run(self):
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual([c[0] for c in self.calls()], list(GATHER_BATCH_FILES))

    def test_report_folder_with_only_a_guid_file_ends_with_2_and_loses_nothing(self):
        self.put("report", "192_0_2_21", "G-ONLY.guid", content=b"")
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 2, completed)
        moved = self.log_lines("report", "192_0_2_21", "QARO-GATHER-EXEC_%s.log" % self.stamp())
        self.assertIn("ERROR Move report file to rawdata folder was failed.(move report\\192_0_2_21\\"
                      "QARO-WATCH-*-LOG_*.zip rawdata\\G-ONLY\\ >nul 2>&1) status=1", moved)
        self.assertEqual(len(self.calls()), 3)


class Refusals(GatherCase):

    def check_archives_kept(self, guid_file):
        self.put("report", "192_0_2_21", ARCHIVE_A)
        self.put("report", "192_0_2_21", guid_file, content=b"")
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 2, completed)
        self.assertIn(ARCHIVE_A, self.names("report", "192_0_2_21"))
        self.assertEqual(self.names("rawdata"), [])
        moved = self.log_lines("report", "192_0_2_21", "QARO-GATHER-EXEC_%s.log" % self.stamp())
        self.assertIn("ERROR moveReportToRawdata() refused the guid file's name: only letters, digits, '.', '-' "
                      "and '_' may name a folder or reach a batch file.", moved)
        self.assertTrue(any(line.startswith("ERROR All file in report folder deletion was stopped")
                            for line in moved), moved)

    def test_guid_file_named_dot_dot(self):
        self.check_archives_kept("...guid")

    def test_guid_file_with_an_ampersand(self):
        self.check_archives_kept("a&b.guid")

    def test_hostile_guid_from_the_management_server(self):
        hostile = Server("esxi-24", "os", "192.0.2.24", "g&calc")
        self.fake.set_scenario(scenario_for(self.servers + [hostile], ACCOUNT_PASSWORD))
        self.put("report", "192_0_2_24", ARCHIVE_A)
        completed = self.run_gather([hostile.ip])
        self.assertEqual(completed.returncode, 2, completed)
        self.assertIn(ARCHIVE_A, self.names("report", "192_0_2_24"))
        self.assertEqual(self.names("rawdata"), [])
        self.assertNotIn("watch_move_currtorepo.BAT", [c[0] for c in self.calls()])


class Faults(GatherCase):

    def test_unknown_address(self):
        completed = self.run_gather(["192.0.2.99"])
        self.assertEqual(completed.returncode, 2, completed)
        self.assertIn("ERROR Specified IP address is not ESXi server on PLAXOR/SM. IP address = 192.0.2.99",
                      self.run_log())
        self.assertEqual(self.calls(), [])
        self.assertTrue(self.wait_for_logout())

    def test_address_with_a_line_break_stays_on_its_own_line(self):
        completed = self.run_gather(["\r\n[ 20260101 00:00:00 ]: INFO forged"])
        self.assertEqual(completed.returncode, 2, completed)
        log = self.run_log()  # every line has its own time stamp
        self.assertIn("ERROR Specified IP address is not ESXi server on PLAXOR/SM. IP address = "
                      "\\r\\n[ 20260101 00:00:00 ]: INFO forged", log)
        self.assertNotIn("INFO forged", log)
        self.assertEqual(log[-1], END)

    def test_non_esxi_server(self):
        completed = self.run_gather([WINDOWS.ip])
        self.assertEqual(completed.returncode, 2, completed)
        log = self.run_log()
        self.assertTrue(any(l.startswith("WARN systemManagementType is not ESXi!! IPAddr=") for l in log), log)
        self.assertEqual(log[-2:], ["ERROR Specified IP address is not ESXi server on PLAXOR/SM. IP address = "
                                    + WINDOWS.ip, END])
        self.assertTrue(self.wait_for_logout())

    def test_login_failure_has_no_logout(self):
        self.fake.set_scenario(scenario_for(self.servers, "another password"))
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 2, completed)
        self.assertEqual(self.calls(), [])
        self.assert_no_logout()

    def test_list_failure_logs_out(self):
        self.fake.set_scenario(scenario_for(self.servers, ACCOUNT_PASSWORD, {
            "routes": [{"method": "GET", "path": "/plaxor/api/components", "status": 500, "body": {}}]}))
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 2, completed)
        self.assertEqual(self.calls(), [])
        self.assertTrue(self.wait_for_logout())

    def test_failing_batch_files_fail_the_run_and_the_next_steps_still_run(self):
        completed = self.run_gather([ESXI.ip], {"QARO_FAKE_CURRTOREPO_EXIT": "3", "QARO_FAKE_EXELOG_EXIT": "4",
                                                "QARO_FAKE_ZIP_EXIT": "5"})
        self.assertEqual(completed.returncode, 2, completed)
        self.assertEqual([c[0] for c in self.calls()], list(GATHER_BATCH_FILES))
        stamp = self.calls()[1][1]
        log = self.run_log()
        self.assertIn(START, log)
        self.assertIn("ERROR Move current folder log file to report folder was failed.(cmd.exe /C "
                      "watch_move_currtorepo.BAT system 192_0_2_21 %s) status=3" % ESXI.guid, log)
        self.assertIn("ERROR Move my execute log file to report folder was failed. status=4", log)
        self.assertIn("ERROR Compress to make report file at report folder was failed.(cmd.exe /C "
                      "watch_make_reportzip.BAT %s system 192_0_2_21) status=5" % stamp, log)
        self.assertEqual(log[-1], END)


class StartUp(GatherCase):

    def test_help_prints_the_code_page_932_usage(self):
        completed = self.run_gather([ESXI.ip, "Help"])
        self.assertEqual(completed.returncode, 0, completed)
        expected = "\r\n".join([
            "長期収集ログデータを収集し、それまでに収集されたログデータを通報用に圧縮します。",
            "QARO_WATCH_GATHER", " ", "オプションはありません。", ""]).encode("cp932")
        self.assertEqual(completed.stdout, expected)
        self.assertEqual(self.run_log(), [END])
        self.assertEqual(self.fake.records(), [])

    def test_no_address_ends_with_10_even_without_rights(self):
        completed = self.run_gather([], {"QARO_TEST_DENY_ADMIN": "1"})
        self.assertEqual(completed.returncode, 10, completed)
        self.assertEqual(self.run_log(), ["WARN No IPAdress is specified!!", END])

    def test_not_an_administrator(self):
        completed = self.run_gather([ESXI.ip], {"QARO_TEST_DENY_ADMIN": "1"})
        self.assertEqual(completed.returncode, 10, completed)
        self.assertEqual(self.run_log(), ["WARN GATHER command terminates privilege error!!", END])
        self.assertEqual(self.fake.records(), [])

    def test_no_consent(self):
        self.configure(agreement=0)
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual(self.run_log(), ["INFO Log collect don't agreed.", END])

    def test_missing_consent_value(self):
        self.configure(agreement=None)
        completed = self.run_gather([ESXI.ip])
        self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual(self.run_log(), ["INFO Registry Key is not found.", "INFO Log collect don't agreed.", END])


if __name__ == "__main__":
    unittest.main()
