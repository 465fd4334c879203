"""The collection runtime's REST steps run for real: an hourly QARO_WATCH run
drives login, list, the settings check, collection requests, status polls,
result fetches, the power state of the check batch and the detached logout
through bin/rest/mgr_rest_collect against the fake management server, once
over HTTP and once over HTTPS. The fake's record of request bytes shows that
each step reached the server with its method, path and session cookie, and
the result files show that each fetched result landed under its own name.

The two runs overlap to keep the module short: the registry (one per Wine
prefix) and server.xml are only read at start, so the second run is seeded
once the first has logged in.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import (ACCOUNT_PASSWORD, CONTROL_MARGIN_SECONDS, EXE_SUFFIX, RUNNER, UNDER_WINE, Certificates,
                     FakePlaxor, require_program, scratch_root)
from install_layout import Server, WatchInstallation, scenario_for, seed_registry

# Six 600-second rounds in 3600/SCALE seconds, then the control thread's
# margin (real seconds at any scale) for each worker's settings check and
# check batch. In a round each of the four workers (two runs, a worker per
# address) starts the client up to 20 times (five requests, two polls and a
# fetch of each job). Measured on two busy cores: at most 2 s of a round
# natively (AddressSanitizer included); under Wine, where every start costs
# a few tenths of a second of processor time, 10 to 14 s and now and then
# 27 s when another Wine test module runs beside this one. 6 s and 40 s
# rounds leave room.
SCALE = 15 if UNDER_WINE else 100
CONTEXT = "/plaxor/api/"
SESSION = "SESSION-STEPS-7"
SERVER = Server("rx-both", "bmc+os", "192.0.2.71", "guid-steps-0001", os_ip="198.51.100.71", raid=False, power="Off")
JOB_FORMAT = "JOB-%08d"

# Each hourly item of the two targets and the sub-path its job runs under.
OS_ITEMS = {
    "res-cpu": "components/server/resources/cpu/",
    "res-mem": "components/server/resources/memory/",
    "res-disk": "components/server/resources/disk-io/",
    "res-net": "components/server/resources/network/",
    "res-diskfree": "components/server/resources/disk-usage/",
}
BMC_ITEMS = {
    "hw-temp-bmc": "components/server/sensors/temperature/",
    "hw-volt-bmc": "components/server/sensors/voltage/",
    "hw-fan-bmc": "components/server/sensors/fan/",
    "hw-current-bmc": "components/server/sensors/current/",
}
ROUNDS = 6
POLLS = 2


class Road:
    """One installation, its fake management server and one QARO_WATCH run."""

    def __init__(self, tmp, https):
        self.https = https
        self.dir = os.path.join(tmp, "https" if https else "http")
        os.makedirs(self.dir)
        self.inst = WatchInstallation(self.dir, require_program("mgr_rest_collect"), EXE_SUFFIX, UNDER_WINE)
        self.fake = FakePlaxor(scenario_for([SERVER], ACCOUNT_PASSWORD, {
            "sessionId": SESSION, "requireSession": True, "jobIdFormat": JOB_FORMAT,
            "jobs": {"pollsToComplete": POLLS, "finalStatus": "Completed"}}), tls=https)
        settings = {"PLAXOR_ACCOUNT_PASSWORD": ACCOUNT_PASSWORD}
        if https:
            shutil.copyfile(Certificates.pem("server"), self.inst.path("inf", "server.pem"))
            settings["SERVER_CERT_FILE"] = "inf\\server.pem"
        self.inst.configure(self.fake.port, SERVER.addresses(), settings, ("thread_count=2",), https=https)
        self.process = None

    def start(self, exe):
        env = dict(os.environ)
        env["QARO_TIME_SCALE"] = str(SCALE)
        env["QARO_LOCK_DIR"] = os.path.join(self.dir, "locks")
        env.pop("QARO_TEST_DENY_ADMIN", None)
        seed_registry(self.inst.reg_path, env, RUNNER)
        self.output = open(os.path.join(self.dir, "output.txt"), "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(RUNNER + [exe, "HOURLY"], cwd=self.inst.inst, env=env,
                                        stdout=self.output, stderr=subprocess.STDOUT)

    def wait_for_login(self, seconds=60):
        """Past the login the run has read the registry and server.xml."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            if any(r["method"] == "POST" for r in self.fake.records()):
                return
            time.sleep(0.05)

    def finish(self, timeout):
        try:
            self.returncode = self.process.wait(timeout=timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.seconds = time.monotonic() - self.started
            self.output.close()

    def wait_until(self, condition, seconds=10):
        """The detached logout may still be on its way when the run has
        ended."""
        deadline = time.monotonic() + seconds
        while not condition() and time.monotonic() < deadline:
            time.sleep(0.1)
        return condition()

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.fake.stop()


def tail8(job_id):
    return job_id[-8:]


class RestSteps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        exe = require_program("QARO_WATCH")
        cls.tmp = tempfile.mkdtemp(prefix="steps-", dir=scratch_root())
        cls.roads = []
        try:
            for https in (False, True):
                road = Road(cls.tmp, https)
                cls.roads.append(road)
                road.start(exe)
                road.wait_for_login()
            for road in cls.roads:
                road.finish(timeout=3600 / SCALE + CONTROL_MARGIN_SECONDS + 120)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for road in cls.roads:
            road.stop()
        # QARO_E2E_KEEP=1 leaves the installations for a look after a failure.
        if not os.environ.get("QARO_E2E_KEEP"):
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def requests(self, road):
        """The run's requests, the detached logout included."""
        road.wait_until(lambda: any(r["method"] == "DELETE" for r in road.fake.records()))
        return road.fake.records()

    def test_the_run_ends_well_in_its_hour(self):
        for road in self.roads:
            with self.subTest(https=road.https):
                self.assertEqual(road.returncode, 0, road.inst.run_log_lines()[-5:])
                self.assertTrue(road.inst.run_log_lines()[-1].endswith("INFO Terminate Log Collect status=0."))
                self.assertNotIn("time-out or abnormally ended", "\n".join(road.inst.run_log_lines()))
                # The hour and the margin, and start-up and hand-over beside them.
                self.assertLess(road.seconds, 3600 / SCALE + CONTROL_MARGIN_SECONDS + 30)

    def test_every_request_carries_its_method_path_and_session(self):
        for road in self.roads:
            with self.subTest(https=road.https):
                requests = self.requests(road)
                login, rest = requests[0], requests[1:]
                raw = FakePlaxor.raw(login)
                self.assertTrue(raw.startswith(b"POST /plaxor/api/login-session HTTP/1.1\r\n"), raw)
                self.assertNotIn(b"\r\nCookie:", raw)
                self.assertEqual(json.loads(login["body"]),
                                 {"user": "TELVARRESTADMIN", "password": ACCOUNT_PASSWORD})
                self.assertEqual(rest[0]["target"], CONTEXT + "components")
                logouts = [r for r in rest if r["method"] == "DELETE"]
                self.assertEqual([r["target"] for r in logouts], [CONTEXT + "login-session"])
                # Everything comes before the logout: no worker is late.
                self.assertEqual([r["target"] for r in rest if r["seq"] > logouts[0]["seq"]], [])
                for request in rest:
                    raw = FakePlaxor.raw(request)
                    expected_method = "DELETE" if request in logouts else "GET"
                    line = "%s %s HTTP/1.1\r\n" % (expected_method, request["target"])
                    self.assertTrue(raw.startswith(line.encode()), raw)
                    self.assertIn(b"\r\nCookie: JSESSIONID=" + SESSION.encode() + b"\r\n", raw)
                    self.assertEqual(request["body"], "null")
                if road.https:
                    self.assertEqual(road.fake.records("tls-failed"), [])
                    self.assertGreaterEqual(len(road.fake.records("connection")), len(requests))

    def test_each_step_reached_the_server(self):
        guid = SERVER.guid
        for road in self.roads:
            with self.subTest(https=road.https):
                targets = [r["target"] for r in self.requests(road)]
                server = CONTEXT + "components/server/"
                # The settings check runs once per target; both share the guid.
                self.assertEqual(targets.count(server + "connection-settings/" + guid), 2)
                for sub_path in list(OS_ITEMS.values()) + list(BMC_ITEMS.values()):
                    self.assertEqual(targets.count(CONTEXT + sub_path + guid), ROUNDS, sub_path)
                jobs = [t[len(CONTEXT + "job/"):] for t in targets if t.startswith(CONTEXT + "job/")]
                self.assertEqual(len(set(jobs)), ROUNDS * (len(OS_ITEMS) + len(BMC_ITEMS)))
                self.assertEqual({jobs.count(job) for job in jobs}, {POLLS})
                fetched = [t for t in targets if t.endswith("/result")]
                self.assertEqual(sorted(t.split("/")[-2] for t in fetched),
                                 sorted(tail8(job) for job in set(jobs)))
                # Only the ESXi address has a power state to ask for.
                self.assertEqual(targets.count(server + "power-control/" + guid), 1)

    def test_results_land_in_curr_under_their_own_round(self):
        for road in self.roads:
            with self.subTest(https=road.https):
                stamp = self.run_stamp(road)
                fetched = [r["target"] for r in self.requests(road) if r["target"].endswith("/result")]
                names = []
                for kind, sub_path in list(OS_ITEMS.items()) + list(BMC_ITEMS.items()):
                    # A target's jobs of one kind are requested round by round,
                    # so their serial numbers give the rounds.
                    tails = sorted(t.split("/")[-2] for t in fetched if t.startswith(CONTEXT + sub_path))
                    self.assertEqual(len(tails), ROUNDS, kind)
                    for round_number, job_tail in enumerate(tails, 1):
                        name = "%s_%s_%d_esxi.log" % (kind, stamp, round_number)
                        names.append(name)
                        with open(road.inst.path("curr", SERVER.guid, name), "rb") as f:
                            result = json.loads(f.read().decode("utf-8"))
                        self.assertEqual((result["subPath"], result["jobId"]), (sub_path, job_tail), name)
                self.assertEqual(road.inst.files_below("curr"), {SERVER.guid: sorted(names)})
                self.assertEqual(road.inst.files_below("temp"), {})

    def test_the_check_batch_reports_the_power_state_the_server_gave(self):
        for road in self.roads:
            with self.subTest(https=road.https):
                stamp = self.run_stamp(road)
                self.assertEqual(sorted(self.checks(road)), [
                    ["192.0.2.71", "BMC", stamp, SERVER.guid, "Unknown"],
                    ["198.51.100.71", "ESXi", stamp, SERVER.guid, "Off"],
                ])

    @staticmethod
    def checks(road):
        return [c[1:] for c in road.inst.batch_calls() if c[0] == "watch_check_log.BAT"]

    def run_stamp(self, road):
        moves = [c for c in road.inst.batch_calls() if c[0] == "watch_move_temptocurr.BAT"]
        self.assertEqual([c[1] for c in moves], [SERVER.guid])
        return moves[0][2]


if __name__ == "__main__":
    unittest.main()
