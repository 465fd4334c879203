"""QARO_WATCH_PS's guest phase against the stand-in PowerShell, which plays
the ESXi hosts' VM lists (tests/fakes/ps_host_standin.h), the local WinRM and
the guests (tests/fakes/ps_guest_standin.h): consent, install path, gather,
copy-back, the marker files across successive DAILY runs, hostile guests,
and the host-wide failures. Guests, remoting and the guest-side installation
lie outside the system; the stand-in plays them from the scripts the program
sends.

Runs are few and each covers many cases, one guest per case, spread over
hosts so that the workers handle them side by side: under Wine every
PowerShell start costs a second or more. Time runs at the hosts module's
scale, with its raised max_timeout_pc and max_timeout_ps, so that a stand-in
call has twenty-four real seconds before the runner counts it as hung: a run
starts some sixty guest PowerShells on four workers, and on two busy cores
under Wine one of them now and then needed more than twelve.
"""
import json
import os
import re
import shutil
import unittest

from harness import ACCOUNT_PASSWORD, UNDER_WINE, FakePlaxor
from install_layout import scenario_for
from test_watch_ps import DAILY_LOG, StandInPowerShell
from test_watch_ps_hosts import COMMAND_TIMEOUT, SCALE, Host, HostCase, encrypted, vm_list

MOD_GUID = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"
HOSTILE_PATH = "C:\\Q'A\u2019R;O$(calc)\\"
# Written in code page 932 by PowerShell on a Japanese system; "表" ends in
# the byte of a backslash there.
JAPANESE_PATH = "C:\\Program Files\\表示\\収集ツール\\"
# The system the programs are made for. Under Wine the code pages follow the
# locale: 932 for the program and the stand-in alike (the POSIX build takes
# 932 by default). PowerShell's output can carry only what its code page
# holds: the hostile path's U+2019 is in 932, not in Wine's default 437.
JAPANESE_SYSTEM = {"LC_ALL": "ja_JP.UTF-8"}
# A Windows set to "Use Unicode UTF-8 for worldwide language support": code
# page 65001, under which .NET begins each redirected stream with a byte order
# mark. Wine takes it from a locale that has no code page but Unicode; the
# POSIX build from its variable.
UTF8_SYSTEM = {"LC_ALL": "hi_IN.UTF-8", "QARO_CONSOLE_CODE_PAGE": "65001"}
PLAIN_PATH = "C:\\QARO\\"
D1 = "20261214-0100"
D2 = "20261215-0100"
GUEST_SCRIPTS = ["trustedHost", "guestAgreement", "guestPath"]
COLLECT_SCRIPTS = GUEST_SCRIPTS + ["guestGather", "guestArchiveName", "guestArchiveSize", "guestCopy"]


def setUpModule():
    StandInPowerShell.install()


def tearDownModule():
    StandInPowerShell.restore()


def archive(date_part, content=None, name=None):
    name = name or "QARO-WATCH-LOG_%s.zip" % date_part
    content = content if content is not None else "archive %s\n" % name
    return {"name": name, "size": len(content.encode("utf-8")), "content": content}


class Guest:
    """One VM of a host: its VM-list rows, its credential entry and what the
    stand-in plays for it. world is the guest's entry of guests.json."""

    def __init__(self, name, n, power="PoweredOn", addresses=None, credentials=True, passwd=None, **world):
        self.guid = name
        self.ip = "198.51.100.%d" % n
        self.addresses = addresses or [self.ip]
        self.power = power
        self.user = "gu-%d" % n
        self.password = world.pop("password", "gp'%d\u2019;$(x)" % n)
        self.credentials = credentials
        self.passwd = passwd  # the stored text, when not the password encrypted
        self.world = dict({"user": self.user, "password": self.password, "agreement": "1",
                           "installPath": PLAIN_PATH, "report": [],
                           "gather": {"leaves": [archive(D1)]}}, **world)

    def vm_rows(self, n):
        vm_id = "VirtualMachine-vm-%d" % n
        return (vm_id, self.guid, self.power), (vm_id, self.addresses, "windowsGuest")


def guest_host(n, guests):
    vms = [g.vm_rows(k) for k, g in enumerate(guests)]
    host = Host(n, vmlist=vm_list([v[0] for v in vms], [v[1] for v in vms]))
    host.guests = guests
    return host


class GuestCase(HostCase):
    scale = SCALE

    def setUp(self):
        super().setUp()
        # The program identity, so that archive names are known beforehand.
        self.write_inst("inf/qaroAgentId.dat", MOD_GUID.encode())

    def lay_out_guests(self, hosts, watch_conf=(), winrm=None):
        self.lay_out(hosts, watch_conf=watch_conf)
        self.write_credentials(hosts)
        self.write_world(hosts, winrm)

    def write_credentials(self, hosts):
        entries = [{"ipadrs": h.ip, "passwd": encrypted(h.password), "user": h.user} for h in hosts]
        for host in hosts:
            for g in host.guests:
                if g.credentials:
                    entries.append({"ipadrs": g.ip, "passwd": g.passwd or encrypted(g.password), "user": g.user})
        text = json.dumps({"auth_list": entries}, indent=4, sort_keys=True, ensure_ascii=False)
        self.write_inst("inf/qaroauth.txt", text.replace("\n", "\r\n").encode("utf-8"))

    def write_world(self, hosts, winrm=None):
        shutil.rmtree(os.path.join(self.powershell, "guest-state"), ignore_errors=True)
        guests = {a: g.world for h in hosts for g in h.guests for a in g.addresses}
        with open(os.path.join(self.powershell, "guests.json"), "w", encoding="utf-8") as f:
            json.dump({"guests": guests, "winrm": winrm or {"service": "Running"}}, f, ensure_ascii=False)

    def run_daily(self, system=None):
        """A DAILY run on the system the programs are made for (or the one
        given), which must end well: its log as (level, message) rows and as
        bytes."""
        completed = self.run_ps(["DAILY"], extra_env=system or JAPANESE_SYSTEM)
        self.assertEqual(completed.returncode, 0, completed)
        self.assert_ended(DAILY_LOG, 0)
        with open(self.inst.path("log", DAILY_LOG), "rb") as f:
            return self.log(DAILY_LOG), f.read()

    def guest_calls(self, guest):
        return [c for c in self.powershell_calls() if (c.get("literals") or {}).get("address") in guest.addresses]

    def scripts_of(self, guest):
        return [c["template"] for c in self.guest_calls(guest)]

    def host_dir(self, host):
        folder = self.inst.path("temp", host.guid)
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def markers(self, host, guest):
        return [n for n in self.host_dir(host) if n.startswith(guest.guid + "_")]

    def collected(self, host, guest, date_part):
        return "QARO-WATCH-LOG_%s_%s_%s.zip" % (MOD_GUID, guest.guid, date_part)

    def phase_lines(self, rows, text):
        return [m for _, m in rows if m.startswith("func: collectLogPowerShell ThreadId = ") and m.endswith(text)]


class DailyRuns(GuestCase):
    def test_two_daily_runs_over_guests_of_every_kind(self):
        long_password = "L" * 1025
        off = Guest("vm-off", 1, power="PoweredOff")
        two_addresses = Guest("vm-ab", 3, addresses=["198.51.100.2", "198.51.100.3"])
        undecryptable = Guest("vm-nodecrypt", 4, passwd="zz")
        refused = Guest("vm-agree0", 5, agreement="0")
        no_value = Guest("vm-agree-none", 6, agreement=None)
        no_key = Guest("vm-agree-nokey", 7, noKey=True)
        no_path = Guest("vm-nopath", 8)
        del no_path.world["installPath"]
        long_pw = Guest("vm-longpw", 9, password=long_password, agreement="0")
        first = guest_host(1, [off, two_addresses, undecryptable, refused, no_value, no_key, no_path, long_pw])

        prints = [Guest("vm-print-%d" % k, 10 + k, gather={"print": code, "leaves": [archive(D1)]})
                  for k, code in enumerate(["1", "", "0 "])]
        no_archive = Guest("vm-noarchive", 13, gather={"leaves": []})
        two = Guest("vm-two", 14, gather={"leaves": [archive(D1), archive(D2)]})
        empty = Guest("vm-empty", 15, gather={"leaves": [archive(D1, content="")]})
        big = Guest("vm-big", 16, gather={"leaves": [dict(archive(D1), size=2147483648)]})
        second = guest_host(2, prints + [no_archive, two, empty, big])

        hang = Guest("vm-hang", 17, gather={"hang": True})
        copy_fails = Guest("vm-copyfail", 18, copyFails=True)
        success = Guest("vm-ok", 19, installPath=HOSTILE_PATH)
        same = Guest("vm-same", 20)
        newer = Guest("vm-newer", 21)
        retry = Guest("vm-retry", 22, copyFails=True)
        third = guest_host(3, [hang, copy_fails, success, same, newer, retry])

        hostile_names = ["QARO-WATCH-LOG_1');}calc;{('.zip", "QARO-WATCH-LOG_x&echo pwn&.zip",
                         "QARO-WATCH-LOG_%PATH%.zip", "QARO-WATCH-LOG_a_b.zip"]
        hostile = [Guest("vm-hostile-%d" % k, 23 + k, gather={"leaves": [archive(None, name=name)]})
                   for k, name in enumerate(hostile_names)]
        bad_guids = [Guest("vm_under", 27), Guest("vm\\back", 28)]
        fourth = guest_host(4, hostile + bad_guids)
        missing = Host(5, vmlist="")
        missing.guests = []
        hosts = [first, second, third, fourth, missing]
        self.lay_out_guests(hosts)
        tree_before = self.tree()

        rows, log = self.run_daily()

        # Skipped before any remote command.
        for guest in (off, *bad_guids):
            self.assertEqual(self.scripts_of(guest), [], guest.guid)
        self.assertTrue(self.phase_lines(rows, " Guest OS uuid(PersistentId) = vm-off Skip."))
        self.assertTrue(self.phase_lines(rows, " Guest OS uuid(PersistentId) = vm_under Skip."))
        self.assertEqual(self.scripts_of(undecryptable), [])
        # Only the address with credentials is used, for every call.
        self.assertEqual(self.scripts_of(two_addresses), COLLECT_SCRIPTS)
        for call in self.guest_calls(two_addresses):
            self.assertEqual(call["literals"]["address"], "198.51.100.3")
        self.assertTrue(self.phase_lines(rows, " The credentials did not have a guest OS IP address. "
                                               "guestIPAddress = 198.51.100.2"))
        # Consent and install path.
        for guest in (refused, no_value, no_key, long_pw):
            self.assertEqual(self.scripts_of(guest), GUEST_SCRIPTS[:2], guest.guid)
        self.assertEqual(self.scripts_of(no_path), GUEST_SCRIPTS)
        self.assertEqual([c["password"] for c in self.guest_calls(long_pw) if c["template"] != "trustedHost"],
                         [long_password])
        # Gathers that fail leave the failed marker and copy nothing.
        for guest in prints:
            self.assertEqual(self.scripts_of(guest), GUEST_SCRIPTS + ["guestGather"], guest.guid)
        self.assertEqual(self.scripts_of(no_archive), GUEST_SCRIPTS + ["guestGather", "guestArchiveName"])
        for guest in (two, empty, big):
            self.assertEqual(self.scripts_of(guest), COLLECT_SCRIPTS[:-1], guest.guid)
        self.assertIn(("ERROR", "func: rmtExecGather  Value 0 or less. value=0"), rows)
        self.assertTrue([m for _, m in rows
                         if m.startswith("func: rmtExecGather  Invalid value is specified.(") and
                         m.endswith(")  value=2147483648")])
        # The hanging gather: one attempt, its tree ended, no retry. An attempt
        # ended before its stand-in got going (a machine that stalls for longer
        # than its twenty-four seconds) leaves no record: the log counts it.
        self.assertIn(self.scripts_of(hang), (GUEST_SCRIPTS, GUEST_SCRIPTS + ["guestGather"]))
        self.assertEqual(rows.count(("WARN", "func: rmtCmdExec  waitExecCommandProcessNowaitWithStdout() timeout. "
                                             "iTimeoutCnt: 1")), 1)
        self.assertEqual(rows.count(("ERROR", "func: rmtCmdExec  retry-out!. retrycnt : 0")), 1)
        for guest in prints + [no_archive, two, empty, big, hang, copy_fails, retry] + hostile:
            self.assertEqual(self.markers(third if guest in third.guests else
                                          second if guest in second.guests else fourth, guest),
                             [guest.guid + "_failed.ctrl"], guest.guid)
        self.assertEqual(self.scripts_of(copy_fails), COLLECT_SCRIPTS)
        # Collected: the archive in curr under its collected name, the date marker.
        curr = sorted(os.listdir(self.inst.path("curr", third.guid)))
        for guest in (success, same, newer):
            name = self.collected(third, guest, D1)
            self.assertIn(name, curr)
            self.assertEqual(self.read_inst("curr/%s/%s" % (third.guid, name)),
                             ("archive QARO-WATCH-LOG_%s.zip\n" % D1).encode())
            self.assertEqual(self.markers(third, guest), ["%s_QARO-WATCH-LOG_%s.ctrl" % (guest.guid, D1)])
            self.assertTrue(self.phase_lines(rows, " Guest OS uuid(PersistentId) = %s normal end." % guest.guid))
        self.assertEqual(self.guest_calls(success)[3]["literals"]["program"], HOSTILE_PATH + "QARO_WATCH_GATHER.exe")
        self.assertEqual([g.guid for g in third.guests if self.phase_lines(
            rows, " Guest OS uuid(PersistentId) = %s normal end." % g.guid)], ["vm-ok", "vm-same", "vm-newer"])
        self.assertEqual(os.listdir(self.inst.path("curr", second.guid)), [n for n in os.listdir(
            self.inst.path("curr", second.guid)) if not n.startswith("QARO-WATCH-LOG_")])
        # Hostile archive names are refused without reaching curr.
        self.assertEqual(rows.count(("ERROR", "func: isCollectedGuestOsLogfile  getLogFileList() file invalid!!")), 4)
        self.assertFalse([n for n in os.listdir(self.inst.path("curr", fourth.guid)) if n.startswith("QARO-WATCH")])
        # The host without a VM list: the warning and no end line.
        self.assertTrue(self.phase_lines(rows, " The Host OS IP address does not exist. : " + missing.ip))
        self.assertFalse(self.phase_lines(rows, " end. Host IPAddress = " + missing.ip))
        self.assertTrue(self.phase_lines(rows, " end. Host IPAddress = " + first.ip))
        # The guest work folders are gone, the markers stay.
        for host in hosts:
            folder = self.inst.path("temp", host.guid)
            if os.path.isdir(folder):
                self.assertFalse([n for n in os.listdir(folder) if os.path.isdir(os.path.join(folder, n))], host.ip)
        # No secret in the log, nothing outside the hosts' folders changed.
        for host in hosts:
            for guest in host.guests:
                self.assertNotIn(guest.password.encode("utf-8"), log, guest.guid)
        self.assert_only_host_folders_changed(tree_before, hosts)

        # Second run, the third host alone: the same archive is not collected
        # twice, a newer one replaces the date marker, and the archive a
        # failed copy left in the guest is fetched before the new gather.
        same.world.update(report=[archive(D1)], gather={"leaves": [archive(D1)]})
        newer.world.update(report=[archive(D1)], gather={"leaves": [archive(D2)]})
        retry.world.update(report=[archive(D1)], gather={"leaves": [archive(D2)]}, copyFails=False)
        third.guests = [same, newer, retry]
        third.vmlist = vm_list(*zip(*[g.vm_rows(k) for k, g in enumerate(third.guests)]))
        with open(os.path.join(self.powershell, "hosts.json"), "w", encoding="utf-8") as f:
            json.dump({third.ip: {"user": third.user, "password": third.password, "vmlist": third.vmlist}}, f)
        self.write_credentials([third])
        self.write_world([third])
        shutil.rmtree(os.path.join(self.powershell, "calls"))
        shutil.rmtree(os.path.join(self.powershell, "sequence"))
        completed = self.run_ps(["DAILY"], extra_env=JAPANESE_SYSTEM)
        self.assertEqual(completed.returncode, 0, completed)
        rows = self.log(DAILY_LOG)
        curr = sorted(os.listdir(self.inst.path("curr", third.guid)))
        self.assertEqual([n for n in curr if "vm-same" in n], [self.collected(third, same, D1)])
        self.assertIn(("INFO", "func: getGuestOsLogFile  rmtCopyFile() next proc skip!!"), rows)
        self.assertEqual(self.markers(third, same), ["vm-same_QARO-WATCH-LOG_%s.ctrl" % D1])
        self.assertEqual([n for n in curr if "vm-newer" in n],
                         [self.collected(third, newer, D1), self.collected(third, newer, D2)])
        self.assertEqual(self.markers(third, newer), ["vm-newer_QARO-WATCH-LOG_%s.ctrl" % D2])
        self.assertEqual(self.scripts_of(retry), GUEST_SCRIPTS + ["guestLeftover", "guestCopy", "guestGather",
                                                                  "guestArchiveName", "guestArchiveSize", "guestCopy"])
        self.assertEqual([n for n in curr if "vm-retry" in n],
                         [self.collected(third, retry, D1), self.collected(third, retry, D2)])
        self.assertEqual(self.markers(third, retry), ["vm-retry_QARO-WATCH-LOG_%s.ctrl" % D2])

    def tree(self):
        files = {}
        for root, _, names in os.walk(self.inst.inst):
            for name in names:
                path = os.path.relpath(os.path.join(root, name), self.inst.inst)
                with open(os.path.join(root, name), "rb") as f:
                    files[path] = f.read()
        return files

    def assert_only_host_folders_changed(self, before, hosts):
        allowed = tuple(os.path.join(top, h.guid) + os.sep for top in ("temp", "curr") for h in hosts)
        after = self.tree()
        changed = {p for p in set(before) | set(after) if before.get(p) != after.get(p)}
        unexpected = [p for p in changed if not p.startswith(allowed) and not p.startswith("log" + os.sep)
                      and not re.match(r"check_calls_.*\.txt$", p)]
        self.assertEqual(unexpected, [])


class RealWindowsPowerShell(GuestCase):
    """Windows PowerShell as a new installation shows it: every start under
    the new profile writes a progress record on its serialized error stream,
    error lines come as string records, the gather's write-host text comes
    again as an information record, and both streams are written in the
    console's code page: 932 on a Japanese system, or 65001 with a byte order
    mark at the start of each stream."""

    def test_a_daily_run_of_a_new_installation_on_a_japanese_system(self):
        self.daily_run_of_a_new_installation(JAPANESE_SYSTEM)

    def test_a_daily_run_of_a_new_installation_on_a_utf8_system(self):
        log = self.daily_run_of_a_new_installation(UTF8_SYSTEM)
        self.assertNotIn("\ufeff".encode("utf-8"), log)

    def daily_run_of_a_new_installation(self, system):
        japanese = Guest("vm-ja", 2, installPath=JAPANESE_PATH)
        plain = Guest("vm-plain", 3)
        no_key = Guest("vm-nokey", 4, noKey=True)
        host = guest_host(1, [japanese, plain, no_key])
        self.lay_out_guests([host])
        os.remove(self.inst.path("inf", "qaroAgentId.dat"))
        with open(os.path.join(self.powershell, "streams.json"), "w") as f:
            json.dump({"progress": "before"}, f)
        self.rules([{"template": "guestPath", "attempts": [{"progress": "after"}]}])

        rows, log = self.run_daily(system)

        # The identity is what PowerShell printed on its output, nothing else.
        identity = self.read_inst("inf/qaroAgentId.dat").decode("ascii")
        self.assertRegex(identity, r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        self.assertIn(("INFO", "func: collectProc Log Collect Program GUID(gModGuid): " + identity), rows)
        # WinRM's state was read as running; the VM list gave the guests.
        self.assertEqual([c["template"] for c in self.powershell_calls() if c["template"].startswith("winrm")],
                         ["winrmState"])
        # Both guests collected; the Japanese path reached every later script whole.
        for guest in (japanese, plain):
            self.assertEqual(self.scripts_of(guest), COLLECT_SCRIPTS, guest.guid)
            self.assertIn("QARO-WATCH-LOG_%s_%s_%s.zip" % (identity, guest.guid, D1),
                          os.listdir(self.inst.path("curr", host.guid)))
            self.assertTrue(self.phase_lines(rows, " Guest OS uuid(PersistentId) = %s normal end." % guest.guid))
        literals = {c["template"]: c["literals"] for c in self.guest_calls(japanese)}
        self.assertEqual(literals["guestGather"]["path"], JAPANESE_PATH)
        self.assertEqual(literals["guestGather"]["program"], JAPANESE_PATH + "QARO_WATCH_GATHER.exe")
        self.assertEqual(literals["guestArchiveName"]["pattern"], JAPANESE_PATH + "report\\*zip")
        self.assertEqual(literals["guestArchiveSize"]["file"], JAPANESE_PATH + "report\\QARO-WATCH-LOG_%s.zip" % D1)
        self.assertEqual(literals["guestCopy"]["report"], JAPANESE_PATH + "report\\")
        self.assertEqual({c["template"]: c["literals"] for c in self.guest_calls(plain)}["guestGather"]["path"],
                         PLAIN_PATH)
        # An error record is still an error, and the log shows it as text.
        self.assertEqual(self.scripts_of(no_key), GUEST_SCRIPTS[:2])
        self.assertTrue([m for level, m in rows if level == "ERROR" and "FullyQualifiedErrorId" in m])
        for serialized in (b"CLIXML", b"<S S=", b"_x000D_", b"Preparing modules"):
            self.assertNotIn(serialized, log)
        return log


class HostWideFailures(GuestCase):
    def test_a_winrm_service_that_cannot_run_touches_no_guest(self):
        self.enable_refused("clixml")

    def test_a_refusal_in_a_second_document_side_by_side_is_still_a_refusal(self):
        # Where PowerShell started another, the error record comes in the
        # second of two documents on one line.
        self.enable_refused("nested")

    def enable_refused(self, form):
        guest = Guest("vm-ok", 2)
        host = guest_host(1, [guest])
        self.lay_out_guests([host], winrm={"service": "Stopped", "enableError": True})
        self.rules([{"template": "winrmEnable", "attempts": [{"errors": form}]}])
        completed = self.run_ps(["DAILY"])
        self.assertEqual(completed.returncode, 0, completed)
        rows = self.log(DAILY_LOG)
        self.assertEqual([c["template"] for c in self.powershell_calls() if not c.get("literals", {}).get("server")],
                         ["winrmState", "winrmEnable"])
        self.assertTrue([m for level, m in rows if level == "WARN" and m.startswith(
            "func: winRmOperation  No Running. strCmdResult : ") and "FullyQualifiedErrorId" in m])
        self.assertFalse(self.phase_lines(rows, " end. Host IPAddress = " + host.ip))

    def test_a_vm_list_past_its_deadline_leaves_the_host_without_one(self):
        guest = Guest("vm-ok", 2)
        host = guest_host(1, [guest])
        self.lay_out_guests([host], watch_conf=("max_timeout_watch_ps=0",))
        self.rules([{"template": "dummyData", "attempts": [{"hang": True}]}])
        completed = self.run_ps(["DAILY"])
        self.assertEqual(completed.returncode, 0, completed)
        rows = self.log(DAILY_LOG)
        self.assertTrue(self.phase_lines(rows, " The Host OS IP address does not exist. : " + host.ip))
        self.assertEqual(self.scripts_of(guest), [])


if __name__ == "__main__":
    unittest.main()
