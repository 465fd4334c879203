"""QARO_WATCH_PS's host items against the stand-in PowerShell, which plays the
ESXi hosts and PowerCLI (tests/fakes/ps_host_standin.h): the scripts of each
run mode in item-table order, the result files and their copies, the VM list
of a DAILY run, and what a failing, hanging or locked host does to its own
items and to the others'. ESXi hosts and PowerCLI lie outside the system; the
stand-in answers from the scripts the program sends and the layout it
expects.

Each run covers many cases, one host per case: under Wine a program start
costs a second or more. Time runs at a high scale (QARO_TIME_SCALE) so that
the host semaphore's five-minute waits take seconds; max_timeout_pc and
max_timeout_ps are raised to match, so that a stand-in call has twenty-four
real seconds before the runner counts it as hung: a WEEKLY run starts a
PowerShell for every item of every host, and on two busy cores under Wine,
beside other test programs, one of them now and then needed more than twelve
(and a DAILY run's guest phase asks PowerShell for the WinRM service first: at
the default max_timeout_ps that call had two real seconds).
"""
import json
import os
import re
import subprocess
import time
import unittest

from harness import ACCOUNT_PASSWORD, RUNNER, UNDER_WINE, FakePlaxor, fake_program
from install_layout import Server, scenario_for, windows_path
from test_watch_ps import CIPHER, DAILY_LOG, WEEKLY_LOG, PsCase, StandInPowerShell

SCALE = 75
# The highest max_timeout_pc and max_timeout_ps: twenty-four real seconds per
# attempt at SCALE.
COMMAND_TIMEOUT = ("max_timeout_pc=1800", "max_timeout_ps=1800")
WEEKLY_SCRIPTS = ["info-cpu", "info-cache", "info-chassis", "info-bios", "info-storage-ide", "info-storage-disk",
                  "info-netif", "info-hwid", "info-os"]
WEEKLY_FILES = WEEKLY_SCRIPTS[:5] + ["info-storage-scsi"] + WEEKLY_SCRIPTS[5:7] + ["info-iodev-ga"] + WEEKLY_SCRIPTS[7:]
DAILY_SCRIPTS = ["info-guest-list", "info-guest-hdd", "dummyData"]
# Item-table positions named by the runner's error lines.
POSITION = {"info-chassis": 31, "info-hwid": 38}


def setUpModule():
    StandInPowerShell.install()


def tearDownModule():
    StandInPowerShell.restore()


def encrypted(password):
    """The password as QARO_MNG_AUTH stores it: AES-256-CBC with the
    installation's key and IV, in lower-case hex."""
    completed = subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", CIPHER["CIPHER_KEY"], "-iv",
                                CIPHER["CIPHER_IV"]], input=password.encode("utf-8"), capture_output=True, check=True)
    return completed.stdout.hex()


def credential_file(entries):
    """inf\\qaroauth.txt in QARO_MNG_AUTH's form for (address, user, password)."""
    doc = {"auth_list": [{"ipadrs": ip, "passwd": encrypted(password), "user": user}
                         for ip, user, password in entries]}
    return json.dumps(doc, indent=4, sort_keys=True, ensure_ascii=False).replace("\n", "\r\n").encode("utf-8")


def vm_list(vms, guests, preamble=""):
    """dummyData's output: what the connection printed, then format-list blocks
    of (Id, PersistentId, PowerState) and (VmId, IPAddress, GuestFamily)."""
    text = preamble + "\n"
    for vm_id, persistent_id, power in vms:
        text += "Id           : %s\nPersistentId : %s\nPowerState   : %s\n\n" % (vm_id, persistent_id, power)
    text += "[data-separator]\n\n"
    for vm_id, addresses, family in guests:
        text += "VmId        : %s\nIPAddress   : {%s}\nGuestFamily : %s\n\n" % (vm_id, ", ".join(addresses), family)
    return text


class Host:
    """One ESXi host: its record at the management server, its credential
    entry and what the stand-in plays for it."""

    def __init__(self, n, user="root", password=None, side_password=None, vmlist=""):
        self.ip = "192.0.2.%d" % (20 + n)
        self.guid = "guid-host-%d" % n
        self.user = user
        self.password = password if password is not None else "pw-%d" % n
        # The password the host accepts; another one makes the credentials wrong.
        self.side_password = side_password if side_password is not None else self.password
        self.vmlist = vmlist

    def server(self):
        return Server(self.guid, "os", self.ip, self.guid)


class HostCase(PsCase):
    scale = SCALE

    def setUp(self):
        super().setUp()
        with open(self.inst.path("log_config.ini"), "w") as f:
            f.write("LEVEL=TRACE\n")

    def lay_out(self, hosts, watch_conf=(), extra_credentials=(), threads=None):
        """Host k goes to worker k % threads (one each by default)."""
        servers = [h.server() for h in hosts]
        self.fake = FakePlaxor(scenario_for(servers, ACCOUNT_PASSWORD))
        threads = threads or len(hosts)
        self.configure(servers, watch_conf=("thread_count=%d" % threads,) + COMMAND_TIMEOUT + tuple(watch_conf),
                       credentials=False)
        self.write_inst("inf/qaroauth.txt", credential_file([(h.ip, h.user, h.password) for h in hosts] +
                                                           list(extra_credentials)))
        side = {h.ip: {"user": h.user, "password": h.side_password, "vmlist": h.vmlist} for h in hosts}
        with open(os.path.join(self.powershell, "hosts.json"), "w", encoding="utf-8") as f:
            json.dump(side, f, ensure_ascii=False)

    def rules(self, rules):
        with open(os.path.join(self.powershell, "scenario.json"), "w") as f:
            json.dump({"rules": rules}, f)

    def host_calls(self, host):
        return [c for c in self.powershell_calls() if c.get("literals", {}).get("server") == host.ip]

    def scripts(self, host):
        """The items whose scripts ran for the host, first attempts in order."""
        return [c["template"] for c in self.host_calls(host) if c["attempt"] == 1]

    def result(self, host, item, stamp):
        return self.read_inst("curr/%s/%s_%s_1_esxi.log" % (host.guid, item, stamp))

    def curr_files(self, host):
        folder = self.inst.path("curr", host.guid)
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def stamp(self):
        """The run timestamp, as the result files of the run's scripts name it."""
        for call in self.powershell_calls():
            match = re.search(r"_(\d{12})_1_esxi\.log$", call.get("literals", {}).get("logname", ""))
            if match:
                return match.group(1)
        self.fail("no script named a result file")

    def assert_attempts_in_turn(self, host, template):
        """The same script again on each attempt. An attempt ended before its
        stand-in got going (a machine that stalls for longer than the attempt's
        twenty-four seconds) leaves no record: the runner's log counts them."""
        attempts = [c["attempt"] for c in self.host_calls(host) if c["template"] == template]
        self.assertEqual(attempts, list(range(1, len(attempts) + 1)), template)
        self.assertTrue(attempts, template)

    def count(self, log, level, message):
        return self.log(log).count((level, message))


class WeeklyRun(HostCase):
    def test_weekly_collects_each_host_and_keeps_its_failures_to_itself(self):
        plain = [Host(1), Host(2)]
        ide_fails = Host(3)
        wrong = Host(4, side_password="another")
        hung = Host(5)
        stalls = Host(6)
        # An address no other case uses: a holder that outlived its kill
        # cannot lock another run's host.
        locked = Host(50)
        hosts = plain + [ide_fails, wrong, hung, stalls, locked]
        # The locked host shares the first host's worker, after it: the
        # settings check (which takes the semaphore too) is over once a script
        # runs, and the first host's first script waits until the semaphore is
        # held, so the locked host meets it held.
        self.lay_out(hosts, threads=len(hosts) - 1)
        heartbeat = os.path.join(self.tmp, "grandchild-beat")
        held = os.path.join(self.tmp, "holder-ready")
        self.rules([{"template": "info-cpu", "literals": {"server": plain[0].ip},
                     "attempts": [{"waitFile": windows_path(held, UNDER_WINE)}]},
                    {"template": "info-storage-ide", "literals": {"server": ide_fails.ip},
                     "attempts": [{"out": "", "exit": 1}]},
                    {"template": "info-hwid", "literals": {"server": hung.ip},
                     "attempts": [{"hang": True, "grandchild": windows_path(heartbeat, UNDER_WINE)}]},
                    {"template": "info-chassis", "literals": {"server": stalls.ip},
                     "attempts": [{"out": "Platform : partial\n", "hang": True}]}])
        holder = self.hold_semaphore(locked.ip, os.path.join(self.powershell, "calls", "call-1.json"), held)
        try:
            completed = self.run_ps(["WEEKLY"])
        finally:
            holder.kill()
            holder.wait(timeout=60)
        self.assertEqual(completed.returncode, 0, completed)
        self.assert_ended(WEEKLY_LOG, 0)
        stamp = self.stamp()
        messages = self.messages(WEEKLY_LOG)

        # Every item in table order, the two copies byte-equal to their source.
        for host in plain:
            self.assertEqual(self.scripts(host), WEEKLY_SCRIPTS, host.ip)
            self.assertEqual(self.curr_files(host), sorted("%s_%s_1_esxi.log" % (item, stamp) for item in WEEKLY_FILES))
            source = self.result(host, "info-storage-ide", stamp)
            self.assertIn(b"(ESXCli).hardware.pci.list() of " + host.ip.encode(), source)
            for copy in ("info-storage-scsi", "info-iodev-ga"):
                self.assertEqual(self.result(host, copy, stamp), source, copy)
            self.assertEqual(self.result(host, "info-cache", stamp),
                             b"[cpu-info]\r\n(Get-VMHost | select-object *).ExtensionData.summary.hardware of " +
                             host.ip.encode() + b"\r\n[cache-info]\r\n(ESXCli).hardware.cpu.list() of " +
                             host.ip.encode() + b"\r\n")
            for call in self.host_calls(host):
                self.assertEqual((call["user"], call["password"]), (host.user, host.password))
                self.assertEqual(call["argv"][:3], ["-NoProfile", "-NonInteractive", "-EncodedCommand"])
                self.assertEqual(call["literals"]["logname"],
                                 "curr\\%s\\%s_%s_1_esxi.log" % (host.guid, call["template"], stamp))

        # info-storage-ide wrote nothing: both copies fail, the next items run.
        self.assertEqual(self.scripts(ide_fails), WEEKLY_SCRIPTS)
        for copy in ("info-storage-scsi", "info-iodev-ga"):
            line = "CreateProcess copy /y curr\\%s\\info-storage-ide_%s_1_esxi.log curr\\%s\\%s_%s_1_esxi.log." % (
                ide_fails.guid, stamp, ide_fails.guid, copy, stamp)
            self.assertTrue([m for m in messages if m.startswith(line) and not m.endswith(" result=0.")], line)
        self.assertNotIn("info-storage-scsi_%s_1_esxi.log" % stamp, self.curr_files(ide_fails))
        self.assertIn("info-hwid_%s_1_esxi.log" % stamp, self.curr_files(ide_fails))

        # Wrong credentials: PowerCLI's error record on every script.
        self.assertEqual(self.scripts(wrong), WEEKLY_SCRIPTS)
        self.assertEqual(self.count(WEEKLY_LOG, "ERROR", "func: collectLogPowerCLI  checkPowerShellErr() error!! "), 9)
        # Two failed copies each for ide_fails and wrong, none elsewhere.
        self.assertEqual(self.count(WEEKLY_LOG, "WARN", "Copy file access error may occured!!"), 4)

        # The two hanging items: four attempts each, every tree ended, then
        # retry-out. The runner's log counts the attempts.
        for timeouts in range(1, 5):
            self.assertEqual(self.count(WEEKLY_LOG, "WARN", "func: rmtCmdExec  waitExecCommandProcessNowaitWithStdout()"
                                        " timeout. iTimeoutCnt: %d" % timeouts), 2, timeouts)
        kills = [m for m in messages if m.startswith("func: waitExecCommandProcessNowaitWithStdout strCmd = [taskkill")]
        self.assertEqual(len(kills), 8)
        self.assertEqual(self.count(WEEKLY_LOG, "ERROR", "func: rmtCmdExec  retry-out!. retrycnt : 3"), 2)
        # The hung item, then info-os.
        self.assert_attempts_in_turn(hung, "info-hwid")
        self.assertEqual(self.scripts(hung)[-1], "info-os")
        self.assertIn("func: collectLogPowerCLI rmtCmdExec() error. cfcnt:%d" % POSITION["info-hwid"], messages)
        self.assert_stays(heartbeat)
        # Output and then no end: the same, the output of no use.
        self.assert_attempts_in_turn(stalls, "info-chassis")
        self.assertEqual(self.scripts(stalls), WEEKLY_SCRIPTS)
        self.assertIn("func: collectLogPowerCLI rmtCmdExec() error. cfcnt:%d" % POSITION["info-chassis"], messages)
        self.assertNotIn("info-chassis_%s_1_esxi.log" % stamp, self.curr_files(stalls))

        # The locked host: four waits, RetryOut, no script.
        self.assertEqual(self.count(WEEKLY_LOG, "ERROR", "ComSemapho::openWait error. object:" + locked.ip), 4)
        self.assertEqual(self.count(WEEKLY_LOG, "ERROR", "ComSemapho::openWait RetryOut. object:" + locked.ip), 1)
        self.assertEqual(self.host_calls(locked), [])
        self.assertEqual(self.curr_files(locked), [])

        # The semaphore is given back after each command.
        for host in plain:
            release = re.compile(r"^func: collectLogPowerCLI ThreadId = \d+ Semapho\(%s\) = \d+ release!$"
                                 % re.escape(host.ip))
            self.assertEqual(len([m for m in messages if release.match(m)]), 9, host.ip)
        self.assertEqual(sorted(c[1] for c in self.inst.batch_calls()), sorted(h.ip for h in hosts))

    def hold_semaphore(self, address, after, ready):
        """qaro_test_child taking the host's named semaphore once the file
        after exists, saying so by the file ready, and holding it until killed."""
        env = dict(os.environ, QARO_LOCK_DIR=self.locks)
        return subprocess.Popen(RUNNER + [fake_program("qaro_test_child"), "--wait-file=" + windows_path(after, UNDER_WINE),
                                          "--hold=Global\\QAR_WATCH_MG_Semapho-" + address,
                                          "--touch=" + windows_path(ready, UNDER_WINE), "--hang"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def assert_stays(self, path):
        """The grandchild that rewrote path is gone: the count no longer rises."""
        with open(path) as f:
            first = f.read()
        time.sleep(1.0)
        with open(path) as f:
            self.assertEqual(f.read(), first)

    def test_config_device_off_leaves_info_os_alone(self):
        hosts = [Host(1), Host(2)]
        self.lay_out(hosts, watch_conf=("config_device=off",))
        completed = self.run_ps(["WEEKLY"])
        self.assertEqual(completed.returncode, 0, completed)
        stamp = self.stamp()
        for host in hosts:
            self.assertEqual(self.scripts(host), ["info-os"])
            self.assertEqual(self.curr_files(host), ["info-os_%s_1_esxi.log" % stamp])
        self.assertNotIn(("WARN", "Copy file access error may occured!!"), self.log(WEEKLY_LOG))


def shown(text):
    """A logged value as the run log writes it: line breaks and tabs escaped."""
    return text.replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t")


def masked_banner(ip):
    """PowerCLI's connect banner as the stand-in prints it, address and user masked."""
    return "\nName                           Port  User\n----                           ----  ----\n****%s443   ****\n\n" % (
        " " * (31 - len(ip)))


class DailyRun(HostCase):
    def test_daily_stores_the_vm_lists_and_checks_each_authenticated_guest(self):
        first = Host(1, vmlist=vm_list([("VirtualMachine-vm-11", "5012a0b1-0001", "PoweredOn"),
                                        ("VirtualMachine-vm-12", "5012a0b1-0002", "PoweredOff")],
                                       [("VirtualMachine-vm-11", ["198.51.100.21", "198.51.100.22"], "windowsGuest"),
                                        ("VirtualMachine-vm-12", ["198.51.100.23"], "windowsGuest")]))
        second = Host(2, vmlist=vm_list([("VirtualMachine-vm-21", "5012a0b1-0003", "PoweredOn")],
                                        [("VirtualMachine-vm-21", ["198.51.100.31"], "windowsGuest")]))
        failing = Host(3, vmlist=second.vmlist)
        hosts = [first, second, failing]
        # The guests' credentials: the first guest's second address, the other host's guest.
        self.lay_out(hosts, extra_credentials=[("198.51.100.22", "gu", "gp-1"), ("198.51.100.31", "gu", "gp-2")])
        self.rules([{"template": "dummyData", "literals": {"server": failing.ip},
                     "attempts": [{"err": "Get-VM : failed\n    + FullyQualifiedErrorId : VMware.Fault\n"}]}])
        completed = self.run_ps(["DAILY"])
        self.assertEqual(completed.returncode, 0, completed)
        self.assert_ended(DAILY_LOG, 0)
        stamp = self.stamp()
        rows = self.log(DAILY_LOG)
        for host in hosts:
            self.assertEqual(self.scripts(host), DAILY_SCRIPTS, host.ip)
            self.assertEqual(self.curr_files(host), ["info-guest-hdd_%s_1_esxi.log" % stamp,
                                                     "info-guest-list_%s_1_esxi.log" % stamp])
        # The output is logged with the address and user masked.
        for host in (first, second):
            self.assertIn(("DEBUG", "func: collectLogPowerCLI strCmdResult = " +
                           shown(masked_banner(host.ip) + host.vmlist)), rows)
        self.assertEqual(rows.count(("ERROR", "func: collectLogPowerCLI  checkPowerShellErr() error!! ")), 1)
        self.assertFalse([m for _, m in rows if "getVmlist() error" in m or "setVmListData() error" in m])
        # One check per authenticated guest; the failing host has no VM list.
        checks = sorted(c for c in self.inst.batch_calls() if c[0] == "watch_check_log.BAT")
        self.assertEqual([len(c) for c in checks], [9, 9], checks)
        self.assertEqual([(c[1], c[4], c[7], c[8]) for c in checks],
                         [(first.ip, first.guid, "5012a0b1-0001", "198.51.100.22"),
                          (second.ip, second.guid, "5012a0b1-0003", "198.51.100.31")])

    def test_collect_guest_off_stores_no_vm_list_and_checks_no_guest(self):
        hosts = [Host(1, vmlist=vm_list([("VirtualMachine-vm-11", "5012a0b1-0001", "PoweredOn")],
                                        [("VirtualMachine-vm-11", ["198.51.100.21"], "windowsGuest")]))]
        self.lay_out(hosts, watch_conf=("collect_guest=off",), extra_credentials=[("198.51.100.21", "gu", "gp")])
        completed = self.run_ps(["DAILY"])
        self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual(self.scripts(hosts[0]), DAILY_SCRIPTS[:2])
        messages = self.messages(DAILY_LOG)
        self.assertFalse([m for m in messages if m.startswith("func: collectLogPowerCLI") and "strCmdResult" in m])
        self.assertFalse([m for m in messages if "setVmListData" in m])
        self.assertTrue([m for m in messages if m.startswith("func: collectLogPowerShell") and
                         m.endswith(" The Host OS IP address does not exist. : " + hosts[0].ip)])
        self.assertEqual(self.inst.batch_calls(), [])


# One host per value; each is the host's user and its password.
HOSTILE = ["a'b", "x\u2019;calc;\u2019", 'a"b', 'a"&echo x>pwn&"', "%PATH%", "!PATH!", "$(whoami)", "tick`tock",
           "bs\\", "\u043f\u0430\u0440\u043e\u043b\u044c-\u65e5\u672c", "L" * 1025]


class HostileCredentials(HostCase):
    def test_credentials_reach_powercli_unchanged_and_never_the_log(self):
        hosts = [Host(n, user=value, password=value) for n, value in enumerate(HOSTILE, 1)]
        hosts.append(Host(len(HOSTILE) + 1, user="adm", password="xadmy"))
        for host in hosts:
            host.vmlist = vm_list([("VirtualMachine-vm-1", "5012a0b1-0001", "PoweredOn")],
                                  [("VirtualMachine-vm-1", ["198.51.100.21"], "windowsGuest")],
                                  preamble="WARNING: %s/%s@%s\n" % (host.user, host.password, host.ip))
        self.lay_out(hosts, watch_conf=("info_esxi_manage=off",))
        completed = self.run_ps(["DAILY"])
        self.assertEqual(completed.returncode, 0, completed)
        self.assert_ended(DAILY_LOG, 0)
        with open(self.inst.path("log", DAILY_LOG), "rb") as f:
            log = f.read()
        rows = self.log(DAILY_LOG)
        for host in hosts:
            calls = self.host_calls(host)
            self.assertEqual([c["template"] for c in calls], ["dummyData"], host.user)
            call = calls[0]
            # The stand-in compared them with the host's own: no error record.
            self.assertEqual((call["user"], call["password"]), (host.user, host.password))
            self.assertNotIn(host.password, " ".join(call["argv"]))
            self.assertNotIn(host.password, call["script"])
            self.assertNotIn(host.password.encode("utf-8"), log)
            self.assertIn(("DEBUG", "func: collectLogPowerCLI strCmdResult = " +
                           shown(masked_banner(host.ip) + "WARNING: ****/****@****\n" + host.vmlist.split("\n", 1)[1])),
                          rows)
        self.assertNotIn(("ERROR", "func: collectLogPowerCLI  checkPowerShellErr() error!! "), rows)
        for _, message in rows:
            if "strCmdResult" in message:
                self.assertFalse([h for h in hosts if h.ip in message or h.user in message], message)
        for root, _, files in os.walk(self.tmp):
            self.assertNotIn("pwn", files, root)
        self.assertFalse(os.path.exists(self.inst.path("x")))


if __name__ == "__main__":
    unittest.main()
