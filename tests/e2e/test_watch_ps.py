"""QARO_WATCH_PS run as a program against the fake management server, with
credentials stored by QARO_MNG_AUTH and the stand-in PowerShell: the run
words, the consent, the configuration switch, the credential file, the host
selection, the WEEKLY check batch, and the DAILY program identity and guest
work folders.

The program starts PowerShell by its full path in the system directory.
Under Wine that is the prefix's system32\WindowsPowerShell\v1.0, where the
stand-in replaces Wine's own powershell.exe for this module's runs; natively
the POSIX build's stand-in of the system directory is the directory
QARO_SYSTEM_DIR names. No run may give the stand-in a script it does not know.

Time runs scaled (QARO_TIME_SCALE): the credential file's ten-second
semaphore wait and the REST client's thirty-second time-out shrink, never the
cost of starting a process. Under Wine every program start costs a second or
more, so each run covers several rows, and the credentials are stored once.
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import (ACCOUNT_PASSWORD, EXE_SUFFIX, RUNNER, UNDER_WINE, FakePlaxor, fake_program, require_program,
                     scratch_root, wine_system32)
from install_layout import (NO_AGREEMENT_KEY, Server, WatchInstallation, scenario_for, seed_registry,
                            windows_path)

SCALE = 10
CIPHER = {"CIPHER_KEY": "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
          "CIPHER_IV": "f0e0d0c0b0a090807060504030201000"}
SETTINGS = dict(CIPHER, PLAXOR_ACCOUNT_PASSWORD=ACCOUNT_PASSWORD)
WEEKLY_LOG = "QARO-LT-WATCH-EXEC-P.log"
DAILY_LOG = "QARO-GUEST-WATCH-EXEC.log"
LINE = re.compile(r"^\[ \d{8} \d\d:\d\d:\d\d \]: (\w+) (.*)$")
GUID = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789"
# The host items of each run mode, switched off where a test looks at the frame alone.
WEEKLY_ITEMS_OFF = ("config_device=off", "info_os=off")
DAILY_ITEMS_OFF = ("info_esxi_manage=off", "collect_guest=off")

# Two ESXi hosts with credentials, one without, and a BMC address whose
# credential does not make it an ESXi host.
HOSTS = [Server("esxi-a", "os", "192.0.2.11", "guid-esxi-a"),
         Server("esxi-b", "os", "192.0.2.12", "guid-esxi-b"),
         Server("esxi-c", "os", "192.0.2.13", "guid-esxi-c"),
         Server("rx-bmc", "bmc", "192.0.2.14", "guid-bmc-d")]
CREDENTIALS = [("192.0.2.11", "root", "pw-a"), ("192.0.2.12", "admin", "pw-b"), ("192.0.2.14", "root", "pw-d")]


class StandInPowerShell:
    """The stand-in in the place of the system's PowerShell for the module."""
    system_dir = None   # natively: the QARO_SYSTEM_DIR of the runs
    saved = None        # under Wine: Wine's own powershell.exe, put back at the end

    @classmethod
    def install(cls):
        stand_in = fake_program("fake_powershell")
        if UNDER_WINE:
            # The first Wine run makes the prefix when the run has none yet.
            subprocess.run(RUNNER + [require_program("QARO_WATCH_PS")], capture_output=True, timeout=120)
            target = cls.wine_target()
            os.makedirs(os.path.dirname(target), exist_ok=True)
            cls.saved = target + ".qaro-saved"
            if os.path.exists(target) and not os.path.exists(cls.saved):
                os.replace(target, cls.saved)
            shutil.copyfile(stand_in, target)
        else:
            cls.system_dir = tempfile.mkdtemp(prefix="system-", dir=scratch_root())
            folder = os.path.join(cls.system_dir, "WindowsPowerShell", "v1.0")
            os.makedirs(folder)
            shutil.copy2(stand_in, os.path.join(folder, "powershell"))

    @classmethod
    def restore(cls):
        if cls.saved and os.path.exists(cls.saved):
            os.replace(cls.saved, cls.wine_target())
        if cls.system_dir:
            shutil.rmtree(cls.system_dir, ignore_errors=True)

    @staticmethod
    def wine_target():
        return os.path.join(wine_system32(), "WindowsPowerShell", "v1.0", "powershell.exe")


def setUpModule():
    StandInPowerShell.install()


def tearDownModule():
    StandInPowerShell.restore()


def mng_auth_env(install_dir, locks):
    env = dict(os.environ)
    env["QARO_WATCH_PATH_MG"] = windows_path(install_dir, UNDER_WINE)
    env["QARO_LOCK_DIR"] = locks
    # Wine turns the UTF-8 arguments into the wide command line by the locale.
    if env.get("LANG", "") in ("", "C", "POSIX"):
        env["LANG"] = "C.UTF-8"
    return env


class StoredCredentials:
    """The credential file as QARO_MNG_AUTH writes it for CREDENTIALS, made
    once per module."""
    _content = None

    @classmethod
    def content(cls):
        if cls._content is None:
            exe = require_program("QARO_MNG_AUTH")
            root = tempfile.mkdtemp(prefix="ps-auth-", dir=scratch_root())
            try:
                os.makedirs(os.path.join(root, "inf"))
                with open(os.path.join(root, "inf", "qaro_settings.ini"), "w", newline="") as f:
                    f.write("".join("%s=%s\r\n" % item for item in CIPHER.items()))
                env = mng_auth_env(root, os.path.join(root, "locks"))
                for ip, user, password in CREDENTIALS:
                    completed = subprocess.run(RUNNER + [exe, "/I", ip, "/U", user, "/P", password], env=env,
                                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                    if completed.returncode != 0:
                        raise RuntimeError("QARO_MNG_AUTH failed: %r" % completed)
                with open(os.path.join(root, "inf", "qaroauth.txt"), "rb") as f:
                    cls._content = f.read()
            finally:
                shutil.rmtree(root, ignore_errors=True)
        return cls._content


class PsCase(unittest.TestCase):
    scale = SCALE  # QARO_TIME_SCALE of the case's runs

    def setUp(self):
        self.exe = require_program("QARO_WATCH_PS")
        self.tmp = tempfile.mkdtemp(prefix="watch-ps-", dir=scratch_root())
        self.inst = WatchInstallation(self.tmp, require_program("mgr_rest_collect"), EXE_SUFFIX, UNDER_WINE)
        self.locks = os.path.join(self.tmp, "locks")
        self.powershell = os.path.join(self.tmp, "powershell")
        os.makedirs(self.powershell)
        self.fake = None

    def tearDown(self):
        if self.fake is not None:
            self.fake.stop()
        self.assertFalse(os.path.exists(os.path.join(self.powershell, "UNRECOGNISED")),
                         "the stand-in PowerShell met a script it does not know")
        # QARO_E2E_KEEP=1 leaves the installation for a look after a failure.
        if not os.environ.get("QARO_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def start_fake(self, servers=HOSTS):
        self.fake = FakePlaxor(scenario_for(servers, ACCOUNT_PASSWORD))

    def configure(self, servers=HOSTS, watch_conf=(), agreement=1, credentials=True):
        port = self.fake.port if self.fake is not None else "1"
        registered = [ip for s in servers for ip in s.addresses()]
        self.inst.configure(port, registered, SETTINGS, watch_conf, agreement)
        if credentials:
            self.write_inst("inf/qaroauth.txt", StoredCredentials.content())

    def read_inst(self, name):
        with open(self.inst.path(*name.split("/")), "rb") as f:
            return f.read()

    def write_inst(self, name, content):
        with open(self.inst.path(*name.split("/")), "wb") as f:
            f.write(content)

    def run_ps(self, args, seed=True, extra_env=None):
        env = dict(os.environ, **(extra_env or {}))
        env["QARO_TIME_SCALE"] = str(self.scale)
        env["QARO_LOCK_DIR"] = self.locks
        env["FAKE_POWERSHELL_DIR"] = windows_path(self.powershell, UNDER_WINE)
        if StandInPowerShell.system_dir:
            env["QARO_SYSTEM_DIR"] = StandInPowerShell.system_dir
        if seed:
            seed_registry(self.inst.reg_path, env, RUNNER)
        return subprocess.run(RUNNER + [self.exe] + list(args), cwd=self.inst.inst, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)

    def powershell_scenario(self, attempts):
        """The stand-in's answers to the new-GUID script, in turn."""
        with open(os.path.join(self.powershell, "scenario.json"), "w") as f:
            json.dump({"rules": [{"template": "guid", "attempts": attempts}]}, f)

    def powershell_calls(self):
        calls = []
        folder = os.path.join(self.powershell, "calls")
        while os.path.exists(os.path.join(folder, "call-%d.json" % (len(calls) + 1))):
            with open(os.path.join(folder, "call-%d.json" % (len(calls) + 1)), encoding="utf-8") as f:
                calls.append(json.load(f))
        return calls

    def log(self, name):
        """(level, message) per line of the run log."""
        rows = []
        for line in self.inst.run_log_lines(name):
            match = LINE.match(line)
            self.assertIsNotNone(match, line)
            rows.append((match.group(1), match.group(2)))
        return rows

    def messages(self, name):
        return [message for _, message in self.log(name)]

    def assert_ended(self, name, status):
        self.assertEqual(self.log(name)[-1], ("INFO", "Terminate Log Collect status=%d." % status))

    def assert_no_rest_call(self):
        self.assertEqual(self.fake.records(), [])

    def wait_for_logout(self, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(r["method"] == "DELETE" for r in self.fake.records()):
                return True
            time.sleep(0.1)
        return False


class RunWordsAndConsent(PsCase):
    def test_words_other_than_weekly_or_daily_end_with_1_and_write_nothing(self):
        self.configure(credentials=False)
        for args in (["HOURLY"], ["WEEKLY "], []):
            completed = self.run_ps(args, seed=False)
            self.assertEqual((completed.returncode, completed.stdout), (1, b""), args)
        self.assertEqual(os.listdir(self.inst.path("log")), [])

    def test_without_consent_the_run_ends_with_1_after_its_start_line(self):
        cases = [(["daily"], None, DAILY_LOG, "2"), (["Weekly"], 0, WEEKLY_LOG, "1"),
                 (["WEEKLY"], NO_AGREEMENT_KEY, WEEKLY_LOG, "1")]
        for args, agreement, log, mode in cases:
            self.configure(agreement=agreement)
            os.makedirs(self.inst.path("log"), exist_ok=True)
            for name in os.listdir(self.inst.path("log")):
                os.remove(self.inst.path("log", name))
            completed = self.run_ps(args)
            self.assertEqual((completed.returncode, completed.stdout), (1, b""), args)
            expected = ["Start Log Collect. mode = " + mode]
            if agreement != 0:
                expected.append("Registry Key is not found.")
            expected += ["Log collect don't agreed.", "Terminate Log Collect status=1."]
            self.assertEqual(self.messages(log), expected, args)
            self.assertEqual(os.listdir(self.inst.path("log")), [log])


class BeforeTheManagementServer(PsCase):
    """Runs that end before any REST call: the fake only listens."""

    def setUp(self):
        super().setUp()
        self.start_fake()

    def test_collection_switched_off_ends_with_the_configuration_status_on_a_quiet_console(self):
        self.configure(watch_conf=("start_collection = off", "thread_count=99"), credentials=False)
        completed = self.run_ps(["WEEKLY"])
        self.assertEqual((completed.returncode, completed.stdout, completed.stderr), (100, b"", b""))
        messages = self.messages(WEEKLY_LOG)
        self.assertIn("Config Setting (start_collection) is OFF.", messages)
        self.assert_ended(WEEKLY_LOG, 100)
        self.assert_no_rest_call()

    def test_a_credential_file_missing_bad_or_empty_ends_with_1(self):
        cases = [(None, "ifstream fail() occurred. file: inf\\qaroauth.txt"),
                 (b'{"auth_list": [', "parse error.  err msg:[json.exception.parse_error.101]"),
                 (b'{"auth_list": []}', "auth_list is empty or null.")]
        self.configure(credentials=False)
        for content, message in cases:
            if content is None:
                if os.path.exists(self.inst.path("inf", "qaroauth.txt")):
                    os.remove(self.inst.path("inf", "qaroauth.txt"))
            else:
                self.write_inst("inf/qaroauth.txt", content)
            completed = self.run_ps(["DAILY"])
            self.assertEqual(completed.returncode, 1, message)
            errors = [m for level, m in self.log(DAILY_LOG) if level == "ERROR"]
            self.assertTrue(errors and errors[-1].startswith(message), (message, errors))
            self.assert_ended(DAILY_LOG, 1)
        self.assert_no_rest_call()

    def test_a_credential_file_held_by_the_credential_tool_ends_with_1(self):
        self.configure()
        tool = subprocess.Popen(RUNNER + [require_program("QARO_MNG_AUTH"), "/I", "192.0.2.11", "/U", "u", "/P", "p"],
                                env=mng_auth_env(self.inst.inst, self.locks), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            question = b""
            while not question.endswith(b"(Y/N)? "):
                piece = tool.stdout.read(1)
                self.assertTrue(piece, "the tool ended before its question: %r" % question)
                question += piece
            completed = self.run_ps(["WEEKLY"])
        finally:
            tool.communicate(b"n\n", timeout=120)
        self.assertEqual(completed.returncode, 1)
        self.assertIn(("ERROR", "ComSemapho::openWait() error. object:AUTHTXT"), self.log(WEEKLY_LOG))
        self.assert_ended(WEEKLY_LOG, 1)
        self.assert_no_rest_call()
        self.assertEqual(self.read_inst("inf/qaroauth.txt"), StoredCredentials.content())


class Collection(PsCase):
    def setUp(self):
        super().setUp()
        self.start_fake()
        with open(self.inst.path("log_config.ini"), "w") as f:
            f.write("LEVEL=TRACE\n")

    def settings_requests(self):
        return sorted(r["target"].rsplit("/", 1)[-1] for r in self.fake.records()
                      if "/connection-settings/" in r["target"])

    def test_no_collectable_host_ends_with_1_after_the_logout(self):
        # esxi-c has no credential, and rx-bmc's credential names a BMC address.
        servers = [HOSTS[2], HOSTS[3]]
        self.fake.set_scenario(scenario_for(servers, ACCOUNT_PASSWORD))
        self.configure(servers)
        completed = self.run_ps(["WEEKLY"])
        self.assertEqual(completed.returncode, 1, completed)
        self.assertIn(("WARN", "func: excludeEsxiIpAddr ipAddr = 192.0.2.13 not exist auth file."),
                      self.log(WEEKLY_LOG))
        self.assert_ended(WEEKLY_LOG, 1)
        self.assertEqual(self.settings_requests(), ["guid-bmc-d", "guid-esxi-c"])
        self.assertTrue(self.wait_for_logout())
        self.assertEqual(self.inst.batch_calls(), [])
        self.assertEqual(self.powershell_calls(), [])

    def test_weekly_checks_each_collected_host_and_leaves_the_identity_alone(self):
        # An invalid line does not change a collecting run's status.
        # The host items are switched off: their runs are test_watch_ps_hosts' part.
        self.configure(watch_conf=("thread_count=2", "log_life_time=13") + WEEKLY_ITEMS_OFF)
        self.write_inst("inf/qaroAgentId.dat", b"not an identity\r\n")
        completed = self.run_ps(["weekly"])
        # The batch stand-in under cmd echoes its first line onto the console.
        self.assertEqual(completed.returncode, 0, completed)
        self.assert_ended(WEEKLY_LOG, 0)
        calls = self.inst.batch_calls()
        self.assertEqual(len(calls), 2, calls)
        stamp = calls[0][3]
        self.assertRegex(stamp, r"^\d{12}$")
        self.assertEqual(calls, [["watch_check_log.BAT", "192.0.2.11", "ESXi_PCLI", stamp, "guid-esxi-a", "Unknown"],
                                 ["watch_check_log.BAT", "192.0.2.12", "ESXi_PCLI", stamp, "guid-esxi-b", "Unknown"]])
        messages = self.messages(WEEKLY_LOG)
        self.assertIn("Log check process completed.(cmd.exe /C watch_check_log.BAT 192.0.2.11 ESXi_PCLI %s "
                      "guid-esxi-a Unknown )" % stamp, messages)
        self.assertEqual(self.read_inst("inf/qaroAgentId.dat"), b"not an identity\r\n")
        self.assertEqual(self.settings_requests(), ["guid-bmc-d", "guid-esxi-a", "guid-esxi-b", "guid-esxi-c"])
        self.assertTrue(self.wait_for_logout())
        self.assertFalse([m for m in messages if "Program GUID" in m])
        self.assertEqual(self.powershell_calls(), [])

    def test_daily_makes_the_identity_once_then_reuses_it_and_clears_the_guest_work_folders(self):
        self.configure(watch_conf=DAILY_ITEMS_OFF)
        completed = self.run_ps(["DAILY"])
        self.assertEqual((completed.returncode, completed.stdout), (0, b""), completed)
        self.assert_ended(DAILY_LOG, 0)
        identity = self.read_inst("inf/qaroAgentId.dat").decode("ascii")
        self.assertRegex(identity, r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        self.assertIn("func: collectProc Log Collect Program GUID(gModGuid): " + identity, self.messages(DAILY_LOG))
        # The identity's script once; the guest phase asks for the WinRM state per host.
        calls = [c for c in self.powershell_calls() if c["template"] != "winrmState"]
        self.assertEqual([(c["template"], c["argv"][:3]) for c in calls],
                         [("guid", ["-NoProfile", "-NonInteractive", "-EncodedCommand"])])

        # The next run reads the identity back, and clears what the guest
        # phase leaves below temp: work files and guest folders, not markers.
        for folder in ("temp/guid-esxi-a/guest-1/sub", "temp/guid-esxi-b"):
            os.makedirs(self.inst.path(*folder.split("/")))
        for name in ("temp/guid-esxi-a/stdouttmp_1_2_3.dat", "temp/guid-esxi-a/guest-1/sub/stdouttmp_4_5_6.dat",
                     "temp/guid-esxi-a/guest-1_failed.ctrl"):
            self.write_inst(name, b"")
        completed = self.run_ps(["daily"])
        self.assertEqual(completed.returncode, 0, completed)
        self.assert_ended(DAILY_LOG, 0)
        self.assertEqual([c["template"] for c in self.powershell_calls()].count("guid"), 1)
        self.assertEqual(self.read_inst("inf/qaroAgentId.dat"), identity.encode("ascii"))
        messages = self.messages(DAILY_LOG)
        self.assertEqual(messages.count("func: collectProc Log Collect Program GUID(gModGuid): " + identity), 2)
        self.assertEqual(self.inst.files_below("temp"), {"guid-esxi-a": ["guest-1_failed.ctrl"], "guid-esxi-b": []})
        # No guest is known yet, so no guest is checked.
        self.assertEqual(self.inst.batch_calls(), [])
        self.assertIn("No powered-on guests found for host 192.0.2.11. Skipping log check.", messages)

    def test_daily_without_an_identity_ends_with_1_before_its_phases(self):
        self.configure()
        self.write_inst("inf/qaroAgentId.dat", b"0a1b2c3d-4g5f-6789-abcd-ef0123456789\r\n")
        self.powershell_scenario([{"out": "Windows PowerShell is not licensed\n"}])
        completed = self.run_ps(["DAILY"])
        self.assertEqual(completed.returncode, 1, completed)
        self.assert_ended(DAILY_LOG, 1)
        rows = self.log(DAILY_LOG)
        self.assertIn(("WARN", "func: generateCollectProgGuid  guid invalid. guid: "
                               "0a1b2c3d-4g5f-6789-abcd-ef0123456789"), rows)
        self.assertIn(("ERROR", "func: generateCollectProgGuid  the new identity is not a GUID; nothing is stored."),
                      rows)
        self.assertFalse([m for _, m in rows if "startCollectThread" in m or "checkPsLogFiles" in m])
        self.assertEqual(self.read_inst("inf/qaroAgentId.dat"), b"0a1b2c3d-4g5f-6789-abcd-ef0123456789\r\n")
        self.assertEqual(len(self.powershell_calls()), 1)

if __name__ == "__main__":
    unittest.main()
