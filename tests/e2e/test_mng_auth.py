"""QARO_MNG_AUTH run as a program: the credential file, its messages and exit
codes, crash safety and concurrent runs."""
import json
import os
import random
import signal
import subprocess
import tempfile
import time
import unittest

from harness import RUNNER, UNDER_WINE, require_program, scratch_root

# The cipher's test key; the texts are what the openssl tool gives:
#   printf '%s' PASSWORD | openssl enc -aes-256-cbc -K <key> -iv <iv> | xxd -p
SETTINGS = (
    "CIPHER_KEY=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\r\n"
    "CIPHER_IV=f0e0d0c0b0a090807060504030201000\r\n"
)
ENCRYPTED = {
    "a": "b4ee325eecf4eeee26c9991d9c0ea97d",
    "P@ssw0rd!": "3a8664275795e2cd5afaf5cba5861b27",
    "パスワード": "5a2d945ad68ee310e8a2d3dd6a7270ea",
}
USAGE = "QARO_MNG_AUTH.exe [/?] [/v] [/i <IP> [/u <User> /p <Passwd>] [/y] [/d]]\n"


def written_form(entries):
    """The credential file as the tool writes it: sorted keys, indent 4, CR LF."""
    doc = {"auth_list": [{"ipadrs": ip, "passwd": pw, "user": user} for ip, pw, user in entries]}
    return (json.dumps(doc, indent=4, sort_keys=True, ensure_ascii=False) + "\n").replace("\n", "\r\n").encode()


def os_path(path):
    """The path as the program sees it (Wine maps drive Z: onto /)."""
    return "Z:" + path.replace("/", "\\") if UNDER_WINE else path


class MngAuthProgramTest(unittest.TestCase):
    def setUp(self):
        self.exe = require_program("QARO_MNG_AUTH")
        self.tmp = tempfile.TemporaryDirectory(prefix="mng-auth-", dir=scratch_root())
        self.install = os.path.join(self.tmp.name, "install")
        os.makedirs(os.path.join(self.install, "inf"))
        with open(os.path.join(self.install, "inf", "qaro_settings.ini"), "w", newline="") as f:
            f.write(SETTINGS)
        self.env = dict(os.environ)
        self.env["QARO_WATCH_PATH_MG"] = os_path(self.install)
        # The POSIX stand-in's lock files, private to this test.
        self.env["QARO_LOCK_DIR"] = os.path.join(self.tmp.name, "locks")
        # Wine turns the UTF-8 arguments into the wide command line by the locale.
        self.env.setdefault("LANG", "C.UTF-8")
        if self.env["LANG"] in ("", "C", "POSIX"):
            self.env["LANG"] = "C.UTF-8"
        self.auth_file = os.path.join(self.install, "inf", "qaroauth.txt")

    def tearDown(self):
        self.tmp.cleanup()

    def command(self, args):
        return RUNNER + [self.exe] + list(args)

    def run_tool(self, *args, stdin="", env=None):
        result = subprocess.run(self.command(args), input=stdin.encode(), capture_output=True,
                                env=env if env is not None else self.env, timeout=120)
        self.last_stderr = result.stderr.decode("utf-8", "replace")
        return result.returncode, result.stdout.decode("utf-8").replace("\r\n", "\n")

    def read_file(self):
        with open(self.auth_file, "rb") as f:
            return f.read()

    def write_file(self, content):
        with open(self.auth_file, "wb") as f:
            f.write(content)

    def test_adds_overwrites_deletes_and_lists(self):
        self.assertEqual(self.run_tool("/I", "192.000.002.012", "/U", "root", "/P", "a"), (0, ""))
        self.assertEqual(self.run_tool("/i", "198.51.100.10", "/u", "DOM\\admin", "/p", "P@ssw0rd!"), (0, ""))
        self.assertEqual(self.run_tool("/I", "192.0.2.51", "/U", "ユーザー", "/P", "パスワード"), (0, ""))
        entries = [("192.0.2.12", ENCRYPTED["a"], "root"),
                   ("198.51.100.10", ENCRYPTED["P@ssw0rd!"], "DOM\\admin"),
                   ("192.0.2.51", ENCRYPTED["パスワード"], "ユーザー")]
        self.assertEqual(self.read_file(), written_form(entries))

        self.assertEqual(self.run_tool("/V"), (0,
            'IP Address     : "192.0.2.12"\n  User         : "root"\n'
            'IP Address     : "198.51.100.10"\n  User         : "DOM\\\\admin"\n'
            'IP Address     : "192.0.2.51"\n  User         : "ユーザー"\n'))

        question = "Overwrite Authentication Information of IP address(192.0.2.12). Are you sure (Y/N)? "
        self.assertEqual(self.run_tool("/I", "192.0.2.12", "/U", "admin", "/P", "a", stdin="yes\n"), (0, question))
        self.assertEqual(self.read_file(), written_form(entries))
        self.assertEqual(self.run_tool("/I", "192.0.2.12", "/U", "admin", "/P", "a", stdin=""), (0, question))
        self.assertEqual(self.read_file(), written_form(entries))
        self.assertEqual(self.run_tool("/I", "192.0.2.12", "/U", "admin", "/P", "a", stdin="Y\n"), (0, question))
        entries[0] = ("192.0.2.12", ENCRYPTED["a"], "admin")
        self.assertEqual(self.read_file(), written_form(entries))

        question = "Delete Authentication Information of IP address(198.51.100.10). Are you sure (Y/N)? "
        self.assertEqual(self.run_tool("/I", "198.51.100.10", "/D", stdin="n\n"), (0, question))
        self.assertEqual(self.read_file(), written_form(entries))
        self.assertEqual(self.run_tool("/I", "198.51.100.10", "/D", stdin="y\n"), (0, question))
        del entries[1]
        self.assertEqual(self.read_file(), written_form(entries))
        self.assertEqual(self.run_tool("/I", "198.51.100.10", "/D", "/Y"),
                         (102, "No IP address(198.51.100.10) was found.\n"))

    def test_usage_and_exit_codes(self):
        self.assertEqual(self.run_tool(), (1, USAGE))
        self.assertEqual(self.run_tool("/I", "1.2.3", "/D"), (1, USAGE))
        no_install = dict(self.env)
        del no_install["QARO_WATCH_PATH_MG"]
        self.assertEqual(self.run_tool("/?", env=no_install), (0, USAGE))
        self.assertEqual(self.run_tool("/V", env=no_install),
                         (10, "Invalid environment variable(QARO_WATCH_PATH_MG).\n"))
        self.assertEqual(self.run_tool("/V"), (0, "Authentication Information File is empty.\n"))
        self.assertFalse(os.path.exists(self.auth_file))
        self.write_file(b"")
        code, output = self.run_tool("/V")
        self.assertEqual(code, 100)
        self.assertTrue(output.startswith("Failed to analyze Authentication Information File. : "), output)
        self.write_file(b'{"auth_list": [{"ipadrs": "192.0.2.4", "user": "", "passwd": "00"}]}')
        self.assertEqual(self.run_tool("/V"), (103, "Authentication Information File has invalid contents.\n"))
        os.remove(self.auth_file)
        self.assertEqual(self.run_tool("/I", "192.0.2.4", "/U", "u", "/P", "x" * 1026),
                         (200, "Failed to encrypt a password.\n"))
        self.assertFalse(os.path.exists(self.auth_file))

    def test_killed_writer_leaves_old_or_new_file(self):
        # A big file makes the write long enough to be hit part-way. The
        # documentation range has too few addresses for 3000 entries, so they
        # repeat (an overwrite changes the first match, which is entries[0]);
        # the other range stays free for the killed writers' new addresses.
        entries = [("192.0.2.%d" % (i % 254 + 1), ENCRYPTED["a"], "user%04d" % i) for i in range(3000)]
        self.write_file(written_form(entries))
        # Kill points spread over a whole run, which is mostly starting (under
        # Wine), reading, parsing and formatting; the write itself is the last part.
        started = time.monotonic()
        self.assertEqual(self.run_tool("/I", entries[0][0], "/U", "u", "/P", "a", "/Y"), (0, ""))
        duration = time.monotonic() - started
        entries[0] = (entries[0][0], ENCRYPTED["a"], "u")
        self.assertEqual(self.read_file(), written_form(entries))
        expected = {e[0] for e in entries}
        rng = random.Random(20240613)
        # The kill point follows the rename: later after a run that was killed
        # before it, earlier after one that got through, so the kills keep
        # landing around the rename however fast the machine is just now.
        scale = 1.0
        outcomes = set()
        for round_number in range(40 if UNDER_WINE else 60):
            address = "198.51.100.%d" % (round_number + 1)
            # The program itself is the process Wine starts, so the kill reaches it.
            process = subprocess.Popen(self.command(["/I", address, "/U", "u", "/P", "a", "/Y"]), env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.5, 1.5) * scale * duration)
            process.send_signal(signal.SIGKILL)
            process.wait()
            self.assertTrue(os.path.exists(self.auth_file), "round %d left no credential file" % round_number)
            with open(self.auth_file, "rb") as f:
                doc = json.loads(f.read().decode("utf-8"))
            found = {entry["ipadrs"] for entry in doc["auth_list"]}
            self.assertIn(found, (expected, expected | {address}), "round %d" % round_number)
            renamed = address in found
            outcomes.add(renamed)
            scale *= 0.85 if renamed else 1.15
            expected = found
        # Some runs were killed before their rename and some got through.
        self.assertEqual(outcomes, {False, True})
        # The next run under the lock clears what the killed writers staged;
        # the renames left nothing else behind in inf.
        self.assertEqual(self.run_tool("/I", "198.51.100.200", "/D", "/Y"),
                         (102, "No IP address(198.51.100.200) was found.\n"))
        self.assertEqual(sorted(os.listdir(os.path.join(self.install, "inf"))), ["qaro_settings.ini", "qaroauth.txt"])
        staging = os.path.join(self.install, ".staging")
        self.assertEqual(os.listdir(staging) if os.path.isdir(staging) else [], [])

    def test_add_overwrite_delete_cycles_leave_what_they_report(self):
        first = "192.0.2.40"
        expected = {}
        for cycle in range(50):
            second = "198.51.100.%d" % (cycle + 1)
            steps = [(["/I", first, "/U", "a%d" % cycle, "/P", "a", "/Y"], first, "a%d" % cycle),
                     (["/I", second, "/U", "b%d" % cycle, "/P", "a", "/Y"], second, "b%d" % cycle),
                     (["/I", first, "/U", "c%d" % cycle, "/P", "a", "/Y"], first, "c%d" % cycle),
                     (["/I", first, "/D", "/Y"], first, None)]
            if cycle % 2 == 1:
                steps.append((["/I", second, "/D", "/Y"], second, None))
            for args, address, user in steps:
                self.assertEqual(self.run_tool(*args), (0, ""),
                                 "cycle %d: %s, standard error %r" % (cycle, " ".join(args), self.last_stderr))
                if user is None:
                    del expected[address]
                else:
                    expected[address] = user
                doc = json.loads(self.read_file().decode("utf-8"))
                found = {entry["ipadrs"]: entry["user"] for entry in doc["auth_list"]}
                self.assertEqual(found, expected, "cycle %d: %s" % (cycle, " ".join(args)))

    def test_concurrent_adds_all_land(self):
        addresses = ["192.0.2.%d" % (30 + i) for i in range(1, 9)]
        processes = [subprocess.Popen(self.command(["/I", a, "/U", "user" + a, "/P", "a", "/Y"]), env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
                     for a in addresses]
        for process in processes:
            output, _ = process.communicate(timeout=120)
            self.assertEqual((process.returncode, output), (0, b""))
        doc = json.loads(self.read_file().decode("utf-8"))
        self.assertEqual(sorted(e["ipadrs"] for e in doc["auth_list"]), sorted(addresses))


if __name__ == "__main__":
    unittest.main()
