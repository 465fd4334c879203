"""mgr_rest_collect against the fake management server: the bytes it sends,
where its answer goes, its judgement and its failures."""
import base64
import concurrent.futures
import json
import os
import unittest

from harness import ACCOUNT_PASSWORD, UNDER_WINE, FakePlaxor, Installation, require_program, run_rest_client

CRLF = "\r\n"
PARALLEL = 8

# The 43 processing kinds: (kind, method, sub-path, pattern). Patterns:
# 1 login, 2 + session, 3 + guid, 4 + job id, 5 result kinds, 6 model name, 7 FRU.
KINDS = [
    ("login", "POST", "login-session", 1),
    ("logout", "DELETE", "login-session", 2),
    ("list", "GET", "components", 2),
    ("settings", "GET", "components/server/connection-settings/", 3),
    ("status", "GET", "job/", 4),
    ("res-cpu", "GET", "components/server/resources/cpu/", 3),
    ("res-cpu_result", "GET", "components/server/resources/cpu/", 5),
    ("res-mem", "GET", "components/server/resources/memory/", 3),
    ("res-mem_result", "GET", "components/server/resources/memory/", 5),
    ("res-disk", "GET", "components/server/resources/disk-io/", 3),
    ("res-disk_result", "GET", "components/server/resources/disk-io/", 5),
    ("res-net", "GET", "components/server/resources/network/", 3),
    ("res-net_result", "GET", "components/server/resources/network/", 5),
    ("res-diskfree", "GET", "components/server/resources/disk-usage/", 3),
    ("res-diskfree_result", "GET", "components/server/resources/disk-usage/", 5),
    ("hw-temp-bmc", "GET", "components/server/sensors/temperature/", 3),
    ("hw-temp-bmc_result", "GET", "components/server/sensors/temperature/", 5),
    ("hw-temp-ilo", "GET", "components/server/sensors/temperature/", 3),
    ("hw-temp-ilo_result", "GET", "components/server/sensors/temperature/", 5),
    ("hw-volt-bmc", "GET", "components/server/sensors/voltage/", 3),
    ("hw-volt-bmc_result", "GET", "components/server/sensors/voltage/", 5),
    ("hw-power-ilo", "GET", "components/server/sensors/power/", 3),
    ("hw-power-ilo_result", "GET", "components/server/sensors/power/", 5),
    ("hw-fan-bmc", "GET", "components/server/sensors/fan/", 3),
    ("hw-fan-bmc_result", "GET", "components/server/sensors/fan/", 5),
    ("hw-fan-ilo", "GET", "components/server/sensors/fan/", 3),
    ("hw-fan-ilo_result", "GET", "components/server/sensors/fan/", 5),
    ("hw-current-bmc", "GET", "components/server/sensors/current/", 3),
    ("hw-current-bmc_result", "GET", "components/server/sensors/current/", 5),
    ("info-model-name", "GET", "components/server/hw/", 6),
    ("info-fru-list", "GET", "components/server/fru-list/", 3),
    ("info-fru", "GET", "components/server/fru/", 7),
    ("info-raid-bmc", "GET", "components/server/raid/", 3),
    ("info-raid-bmc_result", "GET", "components/server/raid/", 5),
    ("info-raid-ilo", "GET", "components/server/storage/", 3),
    ("info-raid-ilo_result", "GET", "components/server/storage/", 5),
    ("info-raid-ilo2", "GET", "components/server/ilo-storage/", 3),
    ("info-raid-ilo2_result", "GET", "components/server/ilo-storage/", 5),
    ("log-sel", "GET", "components/server/sel/", 3),
    ("log-sel_result", "GET", "components/server/sel/", 5),
    ("log-iml", "GET", "components/server/iml/", 3),
    ("log-iml_result", "GET", "components/server/iml/", 5),
    ("info-log-power", "GET", "components/server/power-control/", 3),
]
CURR_RESULT_KINDS = {"info-raid-bmc_result", "info-raid-ilo_result", "log-sel_result", "log-iml_result",
                     "info-model-name", "info-fru"}
START = "202401021530"


def json_text(value, indent=0):
    """The program's text form: sorted members, indent 4, CR LF, ASCII."""
    pad = " " * (4 * indent)
    inner = " " * (4 * (indent + 1))
    if isinstance(value, dict):
        if not value:
            return "{}"
        lines = [inner + json.dumps(k) + ": " + json_text(value[k], indent + 1) for k in sorted(value)]
        return "{" + CRLF + ("," + CRLF).join(lines) + CRLF + pad + "}"
    if isinstance(value, list):
        if not value:
            return "[]"
        lines = [inner + json_text(v, indent + 1) for v in value]
        return "[" + CRLF + ("," + CRLF).join(lines) + CRLF + pad + "]"
    return json.dumps(value)


def kind_case(index, kind, pattern):
    """Arguments of one run and where its answer goes."""
    session, guid, job = "SESS%02d" % index, "guid-%02d" % index, "job%02d" % index
    count = str(index)
    args = {1: [kind, "PORT", "0", "extra-ignored"],
            2: [kind, "PORT", "0", session],
            3: [kind, "PORT", "0", session, guid],
            4: [kind, "PORT", "0", session, job],
            5: [kind, "PORT", "0", session, guid, job, START, count, "extra"],
            6: [kind, "PORT", "0", session, guid, START, count],
            7: [kind, "PORT", "0", session, guid, "fruid=%d" % index, START, count]}[pattern]
    tail = {1: "", 2: "", 3: guid, 4: job, 5: job + "/result", 6: guid, 7: guid + "?fruid=%d" % index}[pattern]
    result_file = None
    if pattern >= 5:
        directory = "curr" if kind in CURR_RESULT_KINDS else "temp"
        name = kind[:-len("_result")] if kind.endswith("_result") else kind
        result_file = (directory, guid, "%s_%s_%s_esxi.log" % (name, START, count))
    return args, tail, (None if pattern == 1 else session), result_file


def expected_request(method, path, port, session, body):
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: localhost:%s" % port, "Accept-Encoding: identity",
             "Content-Length: %d" % len(body), "Accept: application/json", "Accept-Language: en",
             "Content-Type: application/json; charset=utf-8"]
    if session is not None:
        lines.append("Cookie: JSESSIONID=" + session)
    return (CRLF.join(lines) + CRLF + CRLF + body).encode("utf-8")


def run_all(installation, argument_lists, **options):
    with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
        return list(pool.map(lambda a: run_rest_client(installation, a, **options), argument_lists))


class RestClientCase(unittest.TestCase):
    tls = False

    @classmethod
    def setUpClass(cls):
        require_program("mgr_rest_collect")
        cls.fake = FakePlaxor(tls=cls.tls)
        cls.inst = Installation()

    @classmethod
    def tearDownClass(cls):
        cls.fake.stop()
        cls.inst.remove()

    def with_port(self, args):
        return [self.fake.port if a == "PORT" else a for a in args]


class KindTable(RestClientCase):
    def test_every_kind_sends_its_request_and_puts_out_its_answer(self):
        account_body = json.dumps({"user": "TELVARRESTADMIN", "password": ACCOUNT_PASSWORD})
        answer_by_kind = {}
        routes = []
        cases = []
        for index, (kind, method, sub_path, pattern) in enumerate(KINDS):
            args, tail, session, result_file = kind_case(index, kind, pattern)
            path = "/plaxor/api/" + sub_path + tail
            answer = {"kind": kind, "n": index, "Upper": [1.5, None, "\u00e9"]}
            answer_by_kind[kind] = answer
            routes.append({"method": method, "path": path.split("?")[0], "body": answer})
            body = account_body if pattern == 1 else "null"
            cases.append((kind, self.with_port(args), method, path, session, body, result_file))
        self.fake.set_scenario({"routes": routes})
        self.fake.clear_records()
        results = run_all(self.inst, [case[1] for case in cases])
        records = self.fake.records()
        self.assertEqual(len(records), len(KINDS))
        for (kind, args, method, path, session, body, result_file), result in zip(cases, results):
            with self.subTest(kind=kind):
                self.assertEqual(result.returncode, 0, result)
                self.assertEqual(result.stderr, b"")
                sent = [r for r in records if r["method"] == method and r["target"] == path]
                self.assertEqual(len(sent), 1, path)
                self.assertEqual(FakePlaxor.raw(sent[0]),
                                 expected_request(method, path, self.fake.port, session, body))
                text = json_text(answer_by_kind[kind]).encode("ascii")
                if result_file is None:
                    self.assertEqual(result.stdout, text + b"\r\n")
                else:
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(self.inst.read(*result_file), text)
        model_dir = ("curr", "guid-29")
        self.assertEqual(self.inst.read(*model_dir, "info-mem_%s_29_esxi.log" % START),
                         self.inst.read(*model_dir, "info-model-name_%s_29_esxi.log" % START))
        self.assertEqual(os.stat(self.inst.path(*model_dir, "info-mem_%s_29_esxi.log" % START)).st_mtime_ns,
                         os.stat(self.inst.path(*model_dir, "info-model-name_%s_29_esxi.log" % START)).st_mtime_ns)
        self.assertFalse(os.path.exists(self.inst.path("curr", "guid-31", "info-mem_%s_31_esxi.log" % START)))

    def test_early_ends_print_one_line_and_send_nothing(self):
        cases = [
            ([], None),
            (["LOGIN", "PORT", "0"], b"Invalit processing_kind : LOGIN\r\n"),
            (["status", "PORT", "0", "S"], b"status needs port_number http_or_https session_id job_id\r\n"),
            (["info-fru", "PORT", "0", "S", "G", "fruid=1", "T"],
             b"info-fru needs port_number http_or_https session_id guid query-string start_time count\r\n"),
        ]
        self.fake.clear_records()
        for args, line in cases:
            with self.subTest(args=args):
                result = run_rest_client(self.inst, self.with_port(args))
                self.assertEqual(result.returncode, 0)
                if line is None:
                    self.assertTrue(result.stdout.startswith(b"Usage : "), result)
                    self.assertTrue(result.stdout.endswith(
                        b" processing_kind port_number http_or_https [session_id] [guid] [job_id] [start_time] "
                        b"[count]\r\n"), result)
                else:
                    self.assertEqual(result.stdout, line)
        self.assertEqual(self.fake.records("connection"), [])
        self.assertFalse(os.path.exists(self.inst.path("curr")))


class Judgement(RestClientCase):
    # (name, route answer, exit status, what is put out)
    CASES = [
        ("good", {"body": {"b": 1, "a": 2}}, 0, {"a": 2, "b": 1}),
        ("empty body", {"bodyText": ""}, 0, None),
        ("not json", {"fault": "bad-json"}, 0, None),
        ("404 with errorCode", {"status": 404, "body": {"errorCode": 3}}, 1, {"statusCode": 404}),
        ("500", {"status": 500, "bodyText": "oops"}, 1, {"statusCode": 500}),
        ("302 not followed", {"status": 302, "headers": [["Location", "/plaxor/api/components"]], "bodyText": ""},
         1, {"statusCode": 302}),
        ("errorCode 0", {"body": {"errorCode": 0, "errorMessage": "fine"}}, 0,
         {"errorCode": 0, "errorMessage": "fine"}),
        ("errorCode text 0", {"body": {"errorCode": "0", "errorMessage": "m"}}, 2,
         {"errorCode": "0", "errorMessage": "m", "statusCode": 200}),
        ("errorCode 5", {"body": {"errorCode": 5, "errorMessage": "busy", "other": 1}}, 2,
         {"errorCode": 5, "errorMessage": "busy", "statusCode": 200}),
        ("array", {"body": [{"errorCode": 1}]}, 0, [{"errorCode": 1}]),
        ("chunked", {"body": {"components": [{"guid": "g"}]}, "framing": "chunked"}, 0,
         {"components": [{"guid": "g"}]}),
        ("close-delimited", {"body": {"x": [1, 2]}, "framing": "close"}, 0, {"x": [1, 2]}),
        ("cut body", {"body": {"x": "y" * 500}, "fault": "close-mid-body"}, 0, None),
        ("cut chunks", {"body": {"x": "y" * 500}, "framing": "chunked", "fault": "close-mid-body"}, 0, None),
        ("big integer", {"bodyText": "{\"n\": 123456789012345678901234567890, \"f\": 1e16}"}, 0,
         None),
        ("delayed", {"body": {"late": True}, "delayMs": 300}, 0, {"late": True}),
        ("utf-16", {"bodyBase64": base64.b64encode("{\"a\": \"\u00e9\"}".encode("utf-16")).decode()}, 0,
         {"a": "\u00e9"}),
    ]

    def test_answers_are_judged(self):
        routes = [dict(answer, path="/plaxor/api/job/case%d" % i) for i, (_, answer, _, _) in
                  enumerate(self.CASES)]
        self.fake.set_scenario({"routes": routes})
        results = run_all(self.inst, [[
            "status", self.fake.port, "0", "S", "case%d" % i] for i in range(len(self.CASES))])
        for (name, _, status, value), result in zip(self.CASES, results):
            with self.subTest(case=name):
                self.assertEqual(result.returncode, status, result)
                if name == "big integer":
                    expected = "{\r\n    \"f\": 1e+16,\r\n    \"n\": 123456789012345678901234567890\r\n}"
                else:
                    expected = json_text(value)
                self.assertEqual(result.stdout, expected.encode("ascii") + b"\r\n")

    def test_result_kinds(self):
        guid = "guid-out"
        scenario = {"routes": [
            {"path": "/plaxor/api/components/server/sel/j500/result", "status": 500, "body": {"errorCode": 1}},
            {"path": "/plaxor/api/components/server/sel/jcut/result", "fault": "close-mid-body",
             "body": {"x": "y" * 1000}},
            {"path": "/plaxor/api/components/server/iml/jcut/result", "framing": "chunked",
             "fault": "close-mid-body", "body": {"x": "y" * 1000}},
            {"path": "/plaxor/api/components/server/storage/jempty/result", "bodyText": ""},
            {"path": "/plaxor/api/components/server/ilo-storage/j2/result", "body": {"raid": 2}},
            {"path": "/plaxor/api/components/server/sel/jrw/result", "times": 1, "body": {"first": "x" * 300}},
            {"path": "/plaxor/api/components/server/sel/jrw/result", "body": {"second": 1}},
            {"path": "/plaxor/api/components/server/sel/jerr/result", "body": {"errorCode": 7,
                                                                               "errorMessage": "failed"}},
        ]}
        self.fake.set_scenario(scenario)
        p = self.fake.port

        def run(kind, job, count):
            return run_rest_client(self.inst, [kind, p, "0", "S", guid, job, START, count])

        result = run("log-sel_result", "j500", "1")
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(self.inst.read("curr", guid, "log-sel_%s_1_esxi.log" % START),
                         b"{\r\n    \"statusCode\": 500\r\n}")
        for kind in ("log-sel_result", "log-iml_result"):
            result = run(kind, "jcut", "2")
            self.assertEqual(result.returncode, 1, result)
            self.assertNotEqual(result.stdout, b"")
            self.assertFalse(os.path.exists(self.inst.path("curr", guid, kind[:7] + "_%s_2_esxi.log" % START)))
        result = run("info-raid-ilo_result", "jempty", "3")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.inst.read("curr", guid, "info-raid-ilo_%s_3_esxi.log" % START), b"null")
        result = run("info-raid-ilo2_result", "j2", "4")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.inst.read("temp", guid, "info-raid-ilo2_%s_4_esxi.log" % START),
                         b"{\r\n    \"raid\": 2\r\n}")
        self.assertEqual(run("log-sel_result", "jrw", "5").returncode, 0)
        self.assertEqual(run("log-sel_result", "jrw", "5").returncode, 0)
        self.assertEqual(self.inst.read("curr", guid, "log-sel_%s_5_esxi.log" % START),
                         b"{\r\n    \"second\": 1\r\n}")
        result = run("log-sel_result", "jerr", "6")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(self.inst.read("curr", guid, "log-sel_%s_6_esxi.log" % START),
                         json_text({"errorCode": 7, "errorMessage": "failed", "statusCode": 200}).encode())

    def test_transport_failure_leaves_the_directory_and_no_file(self):
        inst = Installation()
        try:
            # Nothing listens on this port once the fake has stopped.
            closed = FakePlaxor()
            port = closed.port
            closed.stop()
            result = run_rest_client(inst, ["res-cpu_result", port, "0", "S", "gx", "j", START, "1"])
            self.assertEqual(result.returncode, 1)
            self.assertTrue(result.stdout.endswith(b"\r\n") and result.stdout.count(b"\r\n") == 1, result)
            self.assertTrue(os.path.isdir(inst.path("temp", "gx")))
            self.assertEqual(os.listdir(inst.path("temp", "gx")), [])
        finally:
            inst.remove()

    def test_twenty_runs_at_once_write_whole_files(self):
        guid = "guid-many"
        routes = []
        for i in range(20):
            routes.append({"path": "/plaxor/api/components/server/resources/cpu/J%d/result" % i,
                           "body": {"run": i, "data": [str(i) * 64] * 2000}})
        self.fake.set_scenario({"routes": routes})
        # Pairs of runs write the same file, so replacing is exercised too.
        args = [["res-cpu_result", self.fake.port, "0", "S", guid, "J%d" % i, START, str(i % 10)]
                for i in range(20)]
        with concurrent.futures.ThreadPoolExecutor(20) as pool:
            results = list(pool.map(lambda a: run_rest_client(self.inst, a), args))
        self.assertEqual([r.returncode for r in results], [0] * 20, results)
        names = sorted(os.listdir(self.inst.path("temp", guid)))
        self.assertEqual(names, sorted("res-cpu_%s_%d_esxi.log" % (START, n) for n in range(10)))
        for n in range(10):
            content = self.inst.read("temp", guid, "res-cpu_%s_%d_esxi.log" % (START, n))
            candidates = [json_text({"run": i, "data": [str(i) * 64] * 2000}).encode() for i in (n, n + 10)]
            self.assertIn(content, candidates)


class SessionAndJobs(RestClientCase):
    """The fake's own behaviour, as the collectors will drive it: a session
    from login to logout, and a job that completes after a set number of polls."""

    def test_session_lives_from_login_to_logout(self):
        self.fake.set_scenario({"sessionId": "SESS-LIVE", "requireSession": True,
                                "account": {"user": "TELVARRESTADMIN", "password": ACCOUNT_PASSWORD},
                                "components": [{"guid": "g1", "bmcIpAddress": "192.0.2.1"}]})
        p = self.fake.port
        login = run_rest_client(self.inst, ["login", p, "0"])
        self.assertEqual((login.returncode, json.loads(login.stdout)), (0, {"sessionId": "SESS-LIVE"}))
        listed = run_rest_client(self.inst, ["list", p, "0", "SESS-LIVE"])
        self.assertEqual(json.loads(listed.stdout), {"components": [{"bmcIpAddress": "192.0.2.1", "guid": "g1"}]})
        self.assertEqual(run_rest_client(self.inst, ["logout", p, "0", "SESS-LIVE"]).returncode, 0)
        stale = run_rest_client(self.inst, ["list", p, "0", "SESS-LIVE"])
        self.assertEqual((stale.returncode, stale.stdout), (1, b"{\r\n    \"statusCode\": 401\r\n}\r\n"))

    def test_job_completes_after_its_polls(self):
        self.fake.set_scenario({"jobs": {"pollsToComplete": 3},
                                "results": {"components/server/sensors/fan/": {"fans": [{"rpm": 5400}]}}})
        p = self.fake.port
        requested = run_rest_client(self.inst, ["hw-fan-bmc", p, "0", "S", "guid-fan"])
        url = json.loads(requested.stdout)["url"]
        self.assertTrue(url.startswith("/plaxor/api/job/"), url)
        job = url[16:]
        polls = [json.loads(run_rest_client(self.inst, ["status", p, "0", "S", job]).stdout)["jobStatus"]
                 for _ in range(4)]
        self.assertEqual(polls, ["Waiting", "Running", "Completed", "Completed"])
        fetched = run_rest_client(self.inst, ["hw-fan-bmc_result", p, "0", "S", "guid-fan", job, START, "1"])
        self.assertEqual(fetched.returncode, 0)
        self.assertEqual(json.loads(self.inst.read("temp", "guid-fan", "hw-fan-bmc_%s_1_esxi.log" % START)),
                         {"fans": [{"rpm": 5400}]})

    def test_broken_connections_are_transport_failures(self):
        self.fake.set_scenario({"routes": [{"path": "/plaxor/api/job/reset", "fault": "reset"},
                                           {"path": "/plaxor/api/job/early", "fault": "close-early"}]})
        for job in ("reset", "early"):
            with self.subTest(job=job):
                result = run_rest_client(self.inst, ["status", self.fake.port, "0", "S", job])
                self.assertEqual(result.returncode, 1, result)
                self.assertEqual(result.stdout.count(b"\r\n"), 1, result)
                self.assertFalse(result.stdout.startswith(b"{"), result)


class Refusals(RestClientCase):
    def test_unsafe_words_are_refused_before_anything_happens(self):
        cases = [
            ["list", "PORT", "0", "S\r\nX-Injected: yes"],
            ["status", "PORT", "0", "S\nX: 1", "job"],
            ["res-cpu_result", "PORT", "0", "S", "..", "J", START, "1"],
            ["res-cpu_result", "PORT", "0", "S", "g\\..\\..\\x", "J", START, "1"],
            ["res-cpu_result", "PORT", "0", "S", "g/x", "J", START, "1"],
            ["log-sel_result", "PORT", "0", "S", "g", "J", "..\\x", "1"],
            ["info-model-name", "PORT", "0", "S", "g", START, "C:x"],
            ["res-cpu_result", "PORT", "0", "S", "COM0", "J", START, "1"],
            ["log-sel_result", "PORT", "0", "S", "g", "J", START, "lpt0.log"],
            ["res-cpu_result", "PORT", "0", "S", "CONIN$", "J", START, "1"],
            ["info-model-name", "PORT", "0", "S", "g", START, "conout$.log"],
            ["res-cpu_result", "PORT", "0", "S", "g|x", "J", START, "1"],
            ["log-sel_result", "PORT", "0", "S", "g", "J", "T<1>", "1"],
            ["info-fru", "PORT", "0", "S", "g", "fruid=1", START, "1?"],
            ["res-cpu_result", "PORT", "0", "S", "", "J", START, "1"],
            ["info-model-name", "PORT", "0", "S", "", START, "1"],
        ]
        self.fake.clear_records()
        for args in cases:
            with self.subTest(args=args):
                result = run_rest_client(self.inst, self.with_port(args))
                self.assertEqual(result.returncode, 1, result)
                self.assertEqual(result.stdout, b"")
                self.assertNotEqual(result.stderr, b"")
        self.assertEqual(self.fake.records("connection"), [])
        self.assertFalse(os.path.exists(self.inst.path("curr")))
        self.assertFalse(os.path.exists(self.inst.path("temp")))

    def test_login_without_a_password_sends_nothing(self):
        inst = Installation(settings={"SERVER_CERT_FILE": "inf\\server.pem"})
        try:
            self.fake.clear_records()
            result = run_rest_client(inst, ["login", self.fake.port, "0"])
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"password", result.stderr)
            self.assertEqual(self.fake.records("connection"), [])
        finally:
            inst.remove()

    def test_settings_values_are_never_printed(self):
        self.fake.set_scenario({"routes": [{"path": "/plaxor/api/login-session", "status": 500}]})
        result = run_rest_client(self.inst, ["login", self.fake.port, "0"])
        self.assertEqual(result.returncode, 1)
        self.assertNotIn(ACCOUNT_PASSWORD.encode(), result.stdout + result.stderr)
        self.assertNotIn(b"server.pem", result.stdout + result.stderr)


class NeverAnswering(RestClientCase):
    def test_times_out_after_the_scaled_wait(self):
        self.fake.set_scenario({"routes": [{"path": "/plaxor/api/components", "fault": "never-answer"}]})
        # 30 nominal seconds at a scale of 30 is one real second, held up to
        # the wait's floor of 10 real seconds.
        result = run_rest_client(self.inst, ["list", self.fake.port, "0", "S"], time_scale=30)
        self.assertEqual(result.returncode, 1, result)
        self.assertEqual(result.stdout.count(b"\r\n"), 1, result)
        self.assertGreaterEqual(result.seconds, 9.9)
        self.assertLess(result.seconds, 60)


def nested(depth):
    """Arrays and objects in turn, depth levels deep, with 1 at the bottom."""
    opening = "".join("[" if i % 2 == 0 else "{\"k\":" for i in range(depth))
    closing = "".join("]" if i % 2 == 0 else "}" for i in reversed(range(depth)))
    return opening + "1" + closing


def nested_text(depth):
    """The program's text form of nested(depth), built line by line."""
    parts = []
    for i in range(depth):
        parts.append(("[" if i % 2 == 0 else "{") + CRLF + " " * (4 * (i + 1)) + ("" if i % 2 == 0 else "\"k\": "))
    parts.append("1")
    for i in reversed(range(depth)):
        parts.append(CRLF + " " * (4 * i) + ("]" if i % 2 == 0 else "}"))
    return "".join(parts)


class Limits(RestClientCase):
    """What keeps a run from hanging or from running out of memory: the
    exchange's deadline, the cap on the body and the bound on the text."""

    def assert_failure_line(self, result, text=None):
        self.assertEqual(result.returncode, 1, result)
        self.assertEqual(result.stdout.count(b"\r\n"), 1, result)
        self.assertTrue(result.stdout.endswith(b"\r\n"), result)
        self.assertEqual(result.stderr, b"", result)
        if text is not None:
            self.assertIn(text, result.stdout)

    def test_a_peer_that_never_finishes_is_refused_at_the_deadline(self):
        self.fake.set_scenario({"routes": [
            {"path": "/plaxor/api/job/drip", "dripMs": 100, "body": {"x": "y" * 2000}},
            {"path": "/plaxor/api/job/continue", "fault": "endless-continue", "continueEveryMs": 100, "body": {}},
            {"path": "/plaxor/api/components/server/sel/jdrip/result", "dripMs": 100, "body": {"x": "y" * 2000}},
        ]})
        p = self.fake.port
        # On a clock 1000 times faster the 300 seconds fall to their floor of
        # 30 real seconds; each wait keeps its floor of 10, far above the
        # peers' 0.1 s. Sending these answers whole would take 200 s or more.
        # The runs' own guard stays well above the 30 s: it only catches a
        # client that never ends, and a stalled machine must not make a late
        # end look like one.
        results = run_all(self.inst, [["status", p, "0", "S", "drip"], ["status", p, "0", "S", "continue"],
                                      ["log-sel_result", p, "0", "S", "gdrip", "jdrip", START, "1"]],
                          time_scale=1000, timeout=300)
        for result in results:
            with self.subTest(result=result):
                self.assert_failure_line(result, b"did not end within 300 seconds")
        self.assertEqual(os.listdir(self.inst.path("curr", "gdrip")), [])

    def test_a_body_over_64_mib_is_refused(self):
        over = (64 << 20) + 1
        self.fake.set_scenario({"routes": [
            {"path": "/plaxor/api/job/length", "hugeBody": over},
            {"path": "/plaxor/api/job/chunked", "hugeBody": over, "framing": "chunked"},
            {"path": "/plaxor/api/job/endless", "hugeBody": 4 << 30, "framing": "close"},
            {"path": "/plaxor/api/components/server/sel/jbig/result", "hugeBody": over, "framing": "chunked"},
        ]})
        p = self.fake.port
        results = run_all(self.inst, [["status", p, "0", "S", "length"], ["status", p, "0", "S", "chunked"],
                                      ["status", p, "0", "S", "endless"],
                                      ["log-sel_result", p, "0", "S", "gbig", "jbig", START, "1"]])
        for result in results:
            with self.subTest(result=result):
                self.assert_failure_line(result, b"larger than 64 MiB")
        self.assertEqual(os.listdir(self.inst.path("curr", "gbig")), [])

    def test_content_lengths_that_are_no_number_or_differ_are_refused(self):
        # The answers that run to the close carry only the length given here.
        self.fake.set_scenario({"routes": [
            {"path": "/plaxor/api/job/two", "bodyText": "[]", "headers": [["Content-Length", "3"]]},
            {"path": "/plaxor/api/job/same", "bodyText": "[]", "headers": [["Content-Length", "2"]]},
            {"path": "/plaxor/api/job/sign", "bodyText": "[]", "framing": "close",
             "headers": [["Content-Length", "+2"]]},
            {"path": "/plaxor/api/job/huge", "bodyText": "[]", "framing": "close",
             "headers": [["Content-Length", "184467440737095516160"]]},
            {"path": "/plaxor/api/job/blank", "bodyText": "[]", "framing": "close",
             "headers": [["Content-Length ", "2"]]},
            {"path": "/plaxor/api/job/spaced", "bodyText": "[]", "framing": "close",
             "headers": [["Content-Length", " 2 "]]},
            {"path": "/plaxor/api/components/server/sel/jsign/result", "bodyText": "[]", "framing": "close",
             "headers": [["Content-Length", "2x"]]},
        ]})
        p = self.fake.port
        results = run_all(self.inst, [["status", p, "0", "S", job] for job in ("two", "sign", "huge", "blank")] +
                          [["log-sel_result", p, "0", "S", "glen", "jsign", START, "1"]])
        texts = [b"two different Content-Length values", b"Content-Length is not a decimal number",
                 b"Content-Length is not a decimal number", b"blank around its name",
                 b"Content-Length is not a decimal number"]
        for result, text in zip(results, texts):
            with self.subTest(result=result):
                self.assert_failure_line(result, text)
        self.assertEqual(os.listdir(self.inst.path("curr", "glen")), [])
        for job in ("same", "spaced"):
            with self.subTest(job=job):
                result = run_rest_client(self.inst, ["status", p, "0", "S", job])
                self.assertEqual((result.returncode, result.stdout), (0, b"[]\r\n"))

    def test_deep_answers_are_read_at_any_depth(self):
        self.fake.set_scenario({"routes": [
            {"path": "/plaxor/api/job/deep", "bodyText": nested(2000)},
            {"path": "/plaxor/api/job/deeper", "bodyText": nested(100000)},
        ]})
        deep = run_rest_client(self.inst, ["status", self.fake.port, "0", "S", "deep"])
        self.assertEqual(deep.returncode, 0, deep.stderr)
        self.assertTrue(deep.stdout == (nested_text(2000) + CRLF).encode("ascii"))
        # Read whole, but its text would take 40 GB: a failure, not a crash.
        deeper = run_rest_client(self.inst, ["status", self.fake.port, "0", "S", "deeper"])
        self.assert_failure_line(deeper, b"too large to put out")


class Tls(RestClientCase):
    tls = True

    def test_the_servers_own_certificate_is_trusted(self):
        self.fake.set_scenario({"sessionId": "TLS-SESSION", "account": {"user": "TELVARRESTADMIN",
                                                                        "password": ACCOUNT_PASSWORD}})
        for flag in ("1", "2", ""):
            with self.subTest(flag=flag):
                result = run_rest_client(self.inst, ["login", self.fake.port, flag])
                self.assertEqual(result.returncode, 0, result)
                self.assertEqual(result.stdout, b"{\r\n    \"sessionId\": \"TLS-SESSION\"\r\n}\r\n")

    def test_untrusted_or_missing_anchors_send_no_byte(self):
        cases = [
            ("other certificate", {"SERVER_CERT_FILE": "inf\\other.pem"}),
            ("missing file", {"SERVER_CERT_FILE": "inf\\absent.pem"}),
            ("not a certificate", {"SERVER_CERT_FILE": "inf\\qaro_settings.ini"}),
            ("not configured", {}),
        ]
        from harness import Certificates
        for name, settings in cases:
            with self.subTest(case=name):
                inst = Installation(settings=dict(settings, PLAXOR_ACCOUNT_PASSWORD=ACCOUNT_PASSWORD))
                try:
                    with open(Certificates.pem("other"), "rb") as src, open(inst.path("inf", "other.pem"), "wb") as dst:
                        dst.write(src.read())
                    self.fake.clear_records()
                    result = run_rest_client(inst, ["login", self.fake.port, "1"])
                    self.assertEqual(result.returncode, 1, result)
                    self.assertEqual(self.fake.records(), [])
                    printed = result.stdout + result.stderr
                    self.assertNotIn(ACCOUNT_PASSWORD.encode(), printed)
                    self.assertNotIn(b".pem", printed)
                    if name == "not a certificate":
                        self.assertNotIn(b"qaro_settings.ini", printed)
                finally:
                    inst.remove()

    def test_an_answer_to_the_close_counts_only_after_close_notify(self):
        # A TLS connection that just ends may have been cut anywhere; the
        # server's close_notify says the answer was whole. Plain HTTP has no
        # such word and reads to the close (Judgement).
        body = {"x": [1, 2], "y": "z" * 3000}
        self.fake.set_scenario({"routes": [
            {"path": "/plaxor/api/job/notified", "body": body, "framing": "close"},
            {"path": "/plaxor/api/job/cut", "body": body, "framing": "close", "closeNotify": False},
            {"path": "/plaxor/api/job/length", "body": body},
            {"path": "/plaxor/api/components/server/sel/jwhole/result", "body": body, "framing": "close"},
            {"path": "/plaxor/api/components/server/sel/jcut/result", "body": body, "framing": "close",
             "closeNotify": False},
        ]})
        p = self.fake.port
        results = run_all(self.inst, [["status", p, "1", "S", "notified"], ["status", p, "1", "S", "cut"],
                                      ["status", p, "1", "S", "length"],
                                      ["log-sel_result", p, "1", "S", "gtls", "jwhole", START, "1"],
                                      ["log-sel_result", p, "1", "S", "gtls", "jcut", START, "2"]])
        notified, cut, length, whole, cut_result = results
        text = json_text(body).encode("ascii")
        for result in (notified, length):
            with self.subTest(result=result):
                self.assertEqual((result.returncode, result.stdout), (0, text + b"\r\n"), result)
        for result in (cut, cut_result):
            with self.subTest(result=result):
                self.assertEqual(result.returncode, 1, result)
                self.assertEqual(result.stdout.count(b"\r\n"), 1, result)
                self.assertIn(b"close_notify", result.stdout)
        self.assertEqual(whole.returncode, 0, whole)
        self.assertEqual(sorted(os.listdir(self.inst.path("curr", "gtls"))), ["log-sel_%s_1_esxi.log" % START])
        self.assertEqual(self.inst.read("curr", "gtls", "log-sel_%s_1_esxi.log" % START), text)

    def test_https_to_a_plain_server_and_http_to_a_tls_server_fail_cleanly(self):
        plain = FakePlaxor()
        try:
            result = run_rest_client(self.inst, ["list", plain.port, "1", "S"], time_scale=10)
            self.assertEqual(result.returncode, 1, result)
            self.assertEqual([r for r in plain.records() if r["method"]], [])
        finally:
            plain.stop()
        result = run_rest_client(self.inst, ["list", self.fake.port, "0", "S"], time_scale=10)
        self.assertEqual(result.returncode, 1, result)


if __name__ == "__main__":
    unittest.main()
