"""Scratch installation directories, the fake management server and program
runs for the end-to-end suite.

The build hands its facts over in the environment (tests/e2e/CMakeLists.txt):
QARO_E2E_PROGRAM_<name> (the built program), QARO_E2E_RUNNER (the Wine runner
for the Windows build, empty natively), QARO_E2E_EXE_SUFFIX and QARO_E2E_TMP.
"""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("QARO_E2E_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
FAKE_PLAXOR = os.path.join(SOURCE_DIR, "tests", "fakes", "fake_plaxor.py")
RUNNER = [word for word in os.environ.get("QARO_E2E_RUNNER", "").split(";") if word]
EXE_SUFFIX = os.environ.get("QARO_E2E_EXE_SUFFIX", "")
UNDER_WINE = bool(RUNNER)
ACCOUNT_PASSWORD = "Tq7rXw2mPz9kLb4n"
# QARO_WATCH's control thread waits the rounds and then this margin, in real
# seconds at any QARO_TIME_SCALE: the margin holds process starts and
# exchanges, which a scaled clock does not shorten. A module's scale makes its
# rounds fit the work of a round; the settings check before the rounds and the
# check batch after them have the margin.
CONTROL_MARGIN_SECONDS = 10


def program_path(name):
    return os.environ.get("QARO_E2E_PROGRAM_" + name, "")


def require_program(name):
    path = program_path(name)
    if not path or not os.path.exists(path):
        raise unittest.SkipTest(name + " is not built")
    return path


def fake_program(name):
    """A stand-in program that the build made (tests/fakes)."""
    directory = os.environ.get("QARO_E2E_FAKES_DIR", "")
    path = os.path.join(directory, name + EXE_SUFFIX)
    if not directory or not os.path.exists(path):
        raise unittest.SkipTest(name + " is not built")
    return path


def wine_system32():
    # The prefix that cmake/wine-run uses: the run's, or its own default.
    prefix = os.environ.get("WINEPREFIX") or os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                                          "qaro-wine-%d" % os.getuid())
    return os.path.join(prefix, "drive_c", "windows", "system32")


def scratch_root():
    root = os.environ.get("QARO_E2E_TMP") or tempfile.gettempdir()
    os.makedirs(root, exist_ok=True)
    return root


class Certificates:
    """Test certificates made once per process with the openssl tool."""
    _dir = None

    @classmethod
    def directory(cls):
        if cls._dir is None:
            cls._dir = tempfile.mkdtemp(prefix="certs-", dir=scratch_root())
            for name in ("server", "other"):
                subprocess.run([sys.executable, FAKE_PLAXOR, "make-cert", cls._dir, name], check=True)
        return cls._dir

    @classmethod
    def pem(cls, name):
        return os.path.join(cls.directory(), name + ".pem")

    @classmethod
    def key(cls, name):
        return os.path.join(cls.directory(), name + ".key")


class Installation:
    """A scratch installation directory: bin/rest/ with the program,
    inf/qaro_settings.ini readable by its owner only, inf/server.pem."""

    def __init__(self, settings=None, cert="server"):
        self.root = tempfile.mkdtemp(prefix="inst-", dir=scratch_root())
        os.makedirs(os.path.join(self.root, "bin", "rest"))
        os.makedirs(os.path.join(self.root, "inf"))
        self.rest_client = os.path.join(self.root, "bin", "rest", "mgr_rest_collect" + EXE_SUFFIX)
        shutil.copy2(require_program("mgr_rest_collect"), self.rest_client)
        if cert:
            shutil.copyfile(Certificates.pem(cert), os.path.join(self.root, "inf", "server.pem"))
        if settings is None:
            settings = {"PLAXOR_ACCOUNT_PASSWORD": ACCOUNT_PASSWORD, "SERVER_CERT_FILE": "inf\\server.pem"}
        self.write_settings(settings)

    def write_settings(self, settings):
        path = os.path.join(self.root, "inf", "qaro_settings.ini")
        text = "".join("%s=%s\r\n" % (name, value) for name, value in settings.items())
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", newline="") as f:
            f.write(text)
        os.chmod(path, 0o600)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Result:
    def __init__(self, returncode, stdout, stderr, seconds):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.seconds = seconds

    def __repr__(self):
        return "exit=%r stdout=%r stderr=%r" % (self.returncode, self.stdout, self.stderr)


def run_rest_client(installation, args, time_scale=None, timeout=120):
    """Runs bin/rest/mgr_rest_collect in the installation directory, as the
    collectors start it."""
    env = dict(os.environ)
    env.pop("QARO_TIME_SCALE", None)
    if time_scale is not None:
        env["QARO_TIME_SCALE"] = str(time_scale)
    # Wine is given the absolute path: with a relative Unix path it spends a
    # second or more looking for the program before starting it.
    command = RUNNER + [installation.rest_client] + list(args)
    started = time.monotonic()
    completed = subprocess.run(command, cwd=installation.root, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout)
    return Result(completed.returncode, completed.stdout, completed.stderr, time.monotonic() - started)


class FakePlaxor:
    """The fake management server in a child process, with its scenario file
    and its record of requests."""

    def __init__(self, scenario=None, tls=False, cert="server"):
        self.dir = tempfile.mkdtemp(prefix="fake-", dir=scratch_root())
        self.scenario_path = os.path.join(self.dir, "scenario.json")
        self.record_path = os.path.join(self.dir, "record.jsonl")
        self.port_path = os.path.join(self.dir, "port")
        self.set_scenario(scenario or {})
        command = [sys.executable, FAKE_PLAXOR, "serve", "--scenario", self.scenario_path, "--record",
                   self.record_path, "--port-file", self.port_path]
        if tls:
            command += ["--tls", "--cert", Certificates.pem(cert), "--key", Certificates.key(cert)]
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.port_path):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the fake management server did not start")
            time.sleep(0.02)
        with open(self.port_path) as f:
            self.port = f.read().strip()

    def set_scenario(self, scenario):
        staging = self.scenario_path + ".tmp"
        with open(staging, "w", encoding="utf-8") as f:
            json.dump(scenario, f)
        os.replace(staging, self.scenario_path)
        # The server notices a change by the file's time stamp.
        now = time.time_ns()
        os.utime(self.scenario_path, ns=(now, now))

    def records(self, kind="request"):
        if not os.path.exists(self.record_path):
            return []
        with open(self.record_path, encoding="utf-8") as f:
            # The fake may be writing its last line right now: only whole
            # lines count.
            rows = [json.loads(line) for line in f if line.endswith("\n") and line.strip()]
        return [row for row in rows if row["type"] == kind]

    def requests_for(self, target):
        return [row for row in self.records() if row["target"] == target]

    @staticmethod
    def raw(record):
        return base64.b64decode(record["raw"])

    def clear_records(self):
        if os.path.exists(self.record_path):
            os.remove(self.record_path)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
