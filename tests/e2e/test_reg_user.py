"""QARO_REG_USER run as a program against the SCHTASKS stand-in: the calls it
makes, every argument byte for byte, its messages and exit codes.

The program starts SCHTASKS by its full path in the system directory. Under
Wine that is the prefix's system32, where the stand-in replaces Wine's own
schtasks.exe for this module's runs; natively the POSIX build's stand-in of
the system directory is the directory QARO_SYSTEM_DIR names.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import EXE_SUFFIX, RUNNER, UNDER_WINE, fake_program, require_program, scratch_root, wine_system32

TASK = "QAROMG\\LogCollectDAILY"
ACTION = '"%QARO_WATCH_PATH_MG%QARO_START_DAILY.bat"'
USAGE = "QARO_REG_USER.exe [/?] /u <User> /p <Passwd> \n"
SUCCEEDED = "User and password updates (GuestOS collection) were successful.\n"
TASK_MISSING = "GuestOS collection does not exist in Task Scheduler.\n"
CHANGE_REFUSED = "User and password updates (GuestOS collection) failed. Please enter a valid user and password.\n"
NOT_ADMINISTRATOR = ("The user name entered is not an administrators authorized user. "
                     "Try again with the administrator permission username.\n")

DETAILED_QUERY = ["/Query", "/V", "/FO", "LIST", "/TN", TASK]
SHORT_QUERY = ["/Query", "/TN", TASK]


def change_call(user, password):
    return ["/Change", "/TN", TASK, "/RU", user, "/RP", password]


def create_call(user, password, start="3:00:00"):
    return ["/Create", "/F", "/SC", "DAILY", "/RL", "HIGHEST", "/TR", ACTION, "/TN", TASK,
            "/RU", user, "/RP", password, "/ST", start]


def os_path(path):
    """The path as the program sees it (Wine maps drive Z: onto /)."""
    return "Z:" + path.replace("/", "\\") if UNDER_WINE else path


class RegUserProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exe = require_program("QARO_REG_USER")
        cls.schtasks = fake_program("fake_schtasks")
        cls.decoy = fake_program("qaro_test_child")
        cls.saved_schtasks = None
        if UNDER_WINE:
            # The first Wine run makes the prefix when the run has none yet.
            subprocess.run(RUNNER + [cls.exe, "/?"], capture_output=True, timeout=120)
            target = os.path.join(wine_system32(), "schtasks.exe")
            cls.saved_schtasks = target + ".qaro-saved"
            if os.path.exists(target) and not os.path.exists(cls.saved_schtasks):
                os.replace(target, cls.saved_schtasks)
            shutil.copyfile(cls.schtasks, target)
            # Wine prefers its built-in schtasks to any file of that name
            # unless told to load the file.
            cls.wine_override("add", "/d", "native")

    @classmethod
    def tearDownClass(cls):
        if cls.saved_schtasks and os.path.exists(cls.saved_schtasks):
            os.replace(cls.saved_schtasks, os.path.join(wine_system32(), "schtasks.exe"))
            cls.wine_override("delete")

    @staticmethod
    def wine_override(action, *data):
        subprocess.run(RUNNER + ["reg", action, "HKCU\\Software\\Wine\\DllOverrides", "/v", "schtasks.exe"]
                       + list(data) + ["/f"], capture_output=True, timeout=120, check=True)

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="reg-user-", dir=scratch_root())
        self.state = os.path.join(self.tmp.name, "schtasks")
        self.work = os.path.join(self.tmp.name, "work")
        os.makedirs(self.state)
        os.makedirs(self.work)
        self.env = dict(os.environ)
        self.env["FAKE_SCHTASKS_DIR"] = os_path(self.state)
        if not UNDER_WINE:
            system_dir = os.path.join(self.tmp.name, "system")
            os.makedirs(system_dir)
            shutil.copy2(self.schtasks, os.path.join(system_dir, "schtasks"))
            self.env["QARO_SYSTEM_DIR"] = system_dir
        # Wine turns the UTF-8 arguments into the wide command line by the locale.
        if self.env.get("LANG", "") in ("", "C", "POSIX"):
            self.env["LANG"] = "C.UTF-8"
        self.write_json("task.json", {"user": "SYSTEM", "startTime": "3:00:00", "action": ACTION})

    def tearDown(self):
        self.tmp.cleanup()

    def write_json(self, name, value):
        with open(os.path.join(self.state, name), "w", encoding="utf-8") as f:
            json.dump(value, f, ensure_ascii=False)

    def task(self):
        with open(os.path.join(self.state, "task.json"), encoding="utf-8") as f:
            return json.load(f)

    def calls(self):
        path = os.path.join(self.state, "calls.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            rows = [json.loads(line) for line in f if line.strip()]
        return [[bytes.fromhex(word).decode("utf-8") for word in row["argv"]] for row in rows]

    def run_tool(self, *args, env=None, stdin=subprocess.DEVNULL):
        completed = subprocess.run(RUNNER + [self.exe] + list(args), cwd=self.work, stdin=stdin,
                                   capture_output=True, env=env or self.env, timeout=120)
        return completed.returncode, completed.stdout.decode("utf-8").replace("\r\n", "\n")

    def test_success_path_and_the_calls_schtasks_received(self):
        # Programs named schtasks in the working directory and on PATH are
        # decoys: the one in the system directory runs.
        decoy_dir = os.path.join(self.tmp.name, "decoys")
        os.makedirs(decoy_dir)
        for directory in (self.work, decoy_dir):
            shutil.copy2(self.decoy, os.path.join(directory, "schtasks" + EXE_SUFFIX))
        env = dict(self.env)
        env["PATH"] = decoy_dir + os.pathsep + env.get("PATH", "")
        self.assertEqual(self.run_tool("/u", "admin", "/p", "secret", env=env), (0, SUCCEEDED))
        self.assertEqual(self.calls(), [DETAILED_QUERY, SHORT_QUERY, change_call("admin", "secret"),
                                        create_call("admin", "secret")])
        task = self.task()
        self.assertEqual((task["user"], task["action"], task["startTime"], task["schedule"], task["runLevel"]),
                         ("admin", ACTION, "3:00:00", "DAILY", "HIGHEST"))

    def test_step_failures(self):
        cases = [
            # (name, task, scenario, password, exit code, message, calls made)
            ("task missing", None, {}, "secret", 100, TASK_MISSING, 1),
            ("no start-time line", {"user": "SYSTEM"}, {}, "secret", 200, "", 1),
            ("start time holding a CR", {"user": "SYSTEM", "startTime": "3:00:00\r"}, {}, "secret", 200, "", 1),
            ("wrong password", {"user": "SYSTEM", "startTime": "3:00:00"}, {"password": "right"}, "wrong", 101,
             CHANGE_REFUSED, 3),
            ("warning on create", {"user": "SYSTEM", "startTime": "3:00:00"}, {"create": "warning"}, "secret", 2,
             NOT_ADMINISTRATOR, 4),
            ("error on create", {"user": "SYSTEM", "startTime": "3:00:00"}, {"create": "error"}, "secret", 200,
             "", 4),
            ("English output", {"user": "SYSTEM", "startTime": "3:00:00"}, {"english": True}, "secret", 200, "", 1),
        ]
        for name, task, scenario, password, code, message, call_count in cases:
            with self.subTest(name):
                for leftover in ("task.json", "calls.jsonl"):
                    path = os.path.join(self.state, leftover)
                    if os.path.exists(path):
                        os.remove(path)
                if task is not None:
                    self.write_json("task.json", task)
                self.write_json("scenario.json", scenario)
                self.assertEqual(self.run_tool("/U", "admin", "/P", password), (code, message))
                self.assertEqual(len(self.calls()), call_count, self.calls())
                if call_count < 4 and task is not None:
                    self.assertEqual(self.task()["user"], "SYSTEM")

    def test_values_arrive_as_one_argument_byte_for_byte(self):
        accounts = [
            # (user, password, the account SCHTASKS keeps)
            ("Domain User", "pass word  ", "Domain User"),
            ('a"b', '"quoted" "', 'a"b'),
            ("DOM\\x", 'a\\"b\\\\"c', "DOM\\x"),
            ("a&b|c", "&|<>^()", "a&b|c"),
            ("^x^", "^^^", "^x^"),
            ("%USERNAME%", "%PATH%", "%USERNAME%"),
            ("!x!", "!x!%!", "!x!"),
            ("user\\", "pass\\", "user\\"),
            ("a b\\", "c d\\\\", "a b\\"),
            ("管理者", "パスワード", "管理者"),
            ("admin", "", "admin"),
            ("", "ignored", "SYSTEM"),
        ]
        for user, password, stored in accounts:
            with self.subTest(user=user, password=password):
                path = os.path.join(self.state, "calls.jsonl")
                if os.path.exists(path):
                    os.remove(path)
                self.assertEqual(self.run_tool("/P", password, "/U", user), (0, SUCCEEDED))
                self.assertEqual(self.calls(), [DETAILED_QUERY, SHORT_QUERY, change_call(user, password),
                                                create_call(user, password)])
                self.assertEqual(self.task()["user"], stored)

    def test_asterisk_password_fails_without_waiting_for_input(self):
        # Our own standard input stays open and silent: SCHTASKS must not
        # inherit it, or its password question would wait for ever.
        process = subprocess.Popen(RUNNER + [self.exe, "/U", "admin", "/P", "*"], cwd=self.work,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=self.env)
        # communicate() would close our end of standard input: poll instead.
        started = time.monotonic()
        try:
            while process.poll() is None and time.monotonic() - started < 60:
                time.sleep(0.05)
            self.assertIsNotNone(process.poll(), "QARO_REG_USER waited for input")
            stdout = process.stdout.read()
        finally:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stdin.close()
            process.stdout.close()
            process.stderr.close()
        self.assertEqual((process.returncode, stdout.decode().replace("\r\n", "\n")), (101, CHANGE_REFUSED))
        self.assertEqual(self.calls()[-1], change_call("admin", "*"))
        self.assertEqual(self.task()["user"], "SYSTEM")

    def test_command_line_without_schtasks_calls(self):
        invalid = "Invalid arguments.\n" + USAGE
        for args, expected in [(["/?"], (0, USAGE)), (["/u", "/?", "/p", "x"], (0, USAGE)),
                               ([], (1, invalid)), (["/U", "admin"], (1, invalid)),
                               (["/U", "a", "/U", "b"], (1, invalid)), (["/U", "a", "x", "/P"], (1, invalid))]:
            with self.subTest(args=args):
                self.assertEqual(self.run_tool(*args), expected)
        self.assertEqual(self.calls(), [])

    @unittest.skipIf(UNDER_WINE, "Windows always has a system directory")
    def test_no_system_directory_runs_nothing(self):
        env = dict(self.env)
        del env["QARO_SYSTEM_DIR"]
        shutil.copy2(self.schtasks, os.path.join(self.work, "schtasks"))
        self.assertEqual(self.run_tool("/U", "admin", "/P", "secret", env=env), (200, ""))
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    unittest.main()
