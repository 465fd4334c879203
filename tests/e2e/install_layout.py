"""A complete QARO installation directory for the collectors, laid out for
the end-to-end tests and the demo: the directory tree, the REST client in
bin/rest/, the settings file, watch.conf, the stand-in batch files, PLAXOR/SM's
server.xml and the registry fixture (Agreement, PLAXOR/SM's path and the
registered addresses); plus the fake management server's scenario for a list
of managed servers.

Natively the registry is the .reg file named by QARO_REGISTRY_FILE; under
Wine the same file is imported into the prefix's registry with regedit.
"""
import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
BATCH_DIR = os.path.join(SOURCE_DIR, "tests", "fakes", "batch")
BATCH_FILES = ("watch_check_log.BAT", "watch_move_temptocurr.BAT")
TREE = ("bin/rest", "log", "inf", "temp", "curr", "report", "rawdata")

AGREEMENT_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Telvar\QAROCollectMG"
PLXWEB_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Telvar\PLXWEB"
RPTREC_KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Telvar\QAROMGRT\RptService\RptREC"


def windows_path(path, under_wine):
    """The path as the program sees it (Wine maps drive Z: onto /)."""
    return "Z:" + path.replace("/", "\\") if under_wine else path


def make_tree(root):
    for part in TREE:
        os.makedirs(os.path.join(root, *part.split("/")), exist_ok=True)


def install_rest_client(root, program, exe_suffix=""):
    target = os.path.join(root, "bin", "rest", "mgr_rest_collect" + exe_suffix)
    shutil.copy2(program, target)
    return target


def install_batch_files(root):
    for name in BATCH_FILES:
        shutil.copyfile(os.path.join(BATCH_DIR, name), os.path.join(root, name))


def write_settings(root, settings):
    """inf/qaro_settings.ini, readable by its owner only, CR LF lines."""
    path = os.path.join(root, "inf", "qaro_settings.ini")
    text = "".join("%s=%s\r\n" % (name, value) for name, value in settings.items())
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", newline="") as f:
        f.write(text)
    os.chmod(path, 0o600)
    return path


def write_watch_conf(root, lines):
    with open(os.path.join(root, "watch.conf"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


def write_server_xml(plxweb_root, port, https=False):
    """PLAXOR/SM's web-server configuration below its installation path."""
    conf = os.path.join(plxweb_root, "PLXWEB", "wbserver", "conf")
    os.makedirs(conf, exist_ok=True)
    scheme = ' scheme="https" SSLEnabled="true"' if https else ""
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<Server port="8005" shutdown="SHUTDOWN">\n'
            '  <Service name="Catalina">\n'
            '    <Connector port="%s" protocol="HTTP/1.1"%s connectionTimeout="20000"/>\n'
            '    <Engine name="Catalina" defaultHost="localhost"/>\n'
            '  </Service>\n'
            '</Server>\n') % (port, scheme)
    with open(os.path.join(conf, "server.xml"), "w") as f:
        f.write(text)


# agreement value of registry_text that leaves the whole key out.
NO_AGREEMENT_KEY = "no key"


def registry_text(install_path, registered, agreement=1):
    """The .reg fixture. It first removes the keys, so importing it again
    replaces an earlier fixture. agreement None leaves the value out,
    NO_AGREEMENT_KEY the key."""
    def quoted(text):
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'

    lines = ["REGEDIT4", ""]
    for key in (AGREEMENT_KEY, PLXWEB_KEY, RPTREC_KEY):
        lines += ["[-%s]" % key, ""]
    if agreement != NO_AGREEMENT_KEY:
        lines.append("[%s]" % AGREEMENT_KEY)
        if agreement is not None:
            lines.append('"Agreement"=dword:%08x' % agreement)
        lines.append("")
    lines += ["[%s]" % PLXWEB_KEY, '"PathName"=' + quoted(install_path), "", "[%s]" % RPTREC_KEY, ""]
    for address in registered:
        lines += ["[%s\\%s]" % (RPTREC_KEY, address), ""]
    return "\r\n".join(lines) + "\r\n"


def seed_registry(reg_path, env, runner):
    """Makes the fixture the registry of the programs run with env: the
    POSIX stand-in reads the file; Wine imports it into the prefix."""
    env["QARO_REGISTRY_FILE"] = reg_path
    if runner:
        result = subprocess.run(runner + ["regedit", "/S", windows_path(reg_path, True)], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            raise RuntimeError("regedit /S %s exited %d: %r" % (reg_path, result.returncode, result.stdout))


class Server:
    """One managed address as PLAXOR/SM lists and manages it.

    kind: "bmc", "ilo", "other" (a component's second BMC), "os" (ESXi
    address) or "bmc+os" (a component with both addresses registered);
    raid: RAID management on; managed: False answers a management type
    other than ESXi."""

    def __init__(self, name, kind, ip, guid, os_ip=None, raid=True, managed=True, power="On"):
        self.name, self.kind, self.ip, self.guid = name, kind, ip, guid
        self.os_ip, self.raid, self.managed, self.power = os_ip, raid, managed, power

    def addresses(self):
        """Registered addresses, in the order the collector makes targets."""
        return [self.ip] + ([self.os_ip] if self.os_ip else [])

    def list_entry(self):
        bmc = self.ip if self.kind in ("bmc", "ilo", "other", "bmc+os") else ""
        os_ip = self.os_ip if self.kind == "bmc+os" else (self.ip if self.kind == "os" else "")
        return {"guid": self.guid, "name": self.name, "bmcIpAddress": bmc, "osIpAddress": os_ip}

    def settings(self):
        answer = {"systemManagementType": "ESXi" if self.managed else "Windows",
                  "raidManagementValid": 3 if self.raid else 0,
                  "bmcManagementValid": 0, "bmcIpAddress": "",
                  "iloManagementValid": 0, "iloIpAddress": "",
                  "otherBmcManagementValid": 0, "otherBmcIpAddress": "",
                  "wsManagementValid": 0, "esxiManagementValid": 0, "ipAddress": ""}
        pair = {"bmc": ("bmcManagementValid", "bmcIpAddress"), "bmc+os": ("bmcManagementValid", "bmcIpAddress"),
                "ilo": ("iloManagementValid", "iloIpAddress"),
                "other": ("otherBmcManagementValid", "otherBmcIpAddress"),
                "os": ("esxiManagementValid", "ipAddress")}[self.kind]
        answer[pair[0]] = 3
        answer[pair[1]] = self.ip
        if self.kind == "bmc+os":
            answer["esxiManagementValid"] = 3
            answer["ipAddress"] = self.os_ip
        return answer


def scenario_for(servers, password, extra=None):
    """The fake management server's scenario for the servers."""
    scenario = {
        "account": {"user": "TELVARRESTADMIN", "password": password},
        "sessionId": "SESSION-DEMO-1",
        "components": [s.list_entry() for s in servers],
        "settings": {s.guid: s.settings() for s in servers},
        "modelNames": {s.guid: {"modelName": "PRIMERGY RX2540 M%d" % (i + 4), "serialNumber": "SN%05d" % i}
                       for i, s in enumerate(servers)},
        "fruLists": {s.guid: {"frulist": [{"fruid": 0, "description": "Chassis FRU"},
                                          {"fruid": 3, "description": "Board: Primary FRU (mainboard)"}]}
                     for s in servers},
        "frus": {s.guid: {"fruid=3": {"fruid": 3, "manufacturer": "Telvar", "product": "D3383-B1"}}
                 for s in servers},
        "powerStates": {s.guid: s.power for s in servers},
        "jobIdFormat": "JOB-%08d",
        "jobs": {"pollsToComplete": 2, "finalStatus": "Completed"},
    }
    scenario.update(extra or {})
    return scenario


class WatchInstallation:
    """An installation directory for QARO_WATCH beside a PLAXOR/SM
    directory holding server.xml, and the registry fixture naming both."""

    def __init__(self, root, rest_client, exe_suffix="", under_wine=False):
        self.root = root
        self.under_wine = under_wine
        self.plxweb = os.path.join(root, "plaxor-sm")
        self.inst = os.path.join(root, "install")
        make_tree(self.inst)
        install_rest_client(self.inst, rest_client, exe_suffix)
        install_batch_files(self.inst)
        self.reg_path = os.path.join(root, "registry.reg")

    def configure(self, port, registered, settings, watch_conf=(), agreement=1, https=False):
        write_server_xml(self.plxweb, port, https)
        write_settings(self.inst, settings)
        write_watch_conf(self.inst, list(watch_conf))
        install_path = windows_path(self.plxweb, self.under_wine) + ("\\" if self.under_wine else "/")
        with open(self.reg_path, "w", newline="") as f:
            f.write(registry_text(install_path, registered, agreement))

    def path(self, *parts):
        return os.path.join(self.inst, *parts)

    def batch_calls(self):
        """The batch files' calls, one list of words per call: the calls of
        batch_calls.txt, the check batch's (a record per address, by address)
        and then the hand-over's. Under Wine two cmd processes appending to
        one file at once can overwrite each other's line, so every batch that
        may run beside another records into a file of its own: the workers
        check their targets at the same time, and a late worker's check batch
        may run while the main thread hands temp over."""
        checks = sorted(name for name in os.listdir(self.inst)
                        if name.startswith("check_calls_") and name.endswith(".txt"))
        calls = []
        for name in ["batch_calls.txt"] + checks + ["handover_calls.txt"]:
            path = self.path(name)
            if os.path.exists(path):
                with open(path, encoding="latin-1") as f:
                    # A batch may be writing its line right now: only whole
                    # lines count.
                    calls += [line.split() for line in f if line.endswith("\n") and line.strip()]
        return calls

    def files_below(self, top):
        """{guid: sorted file names} of temp or curr."""
        base = self.path(top)
        found = {}
        for name in sorted(os.listdir(base)) if os.path.isdir(base) else []:
            if os.path.isdir(os.path.join(base, name)):
                found[name] = sorted(os.listdir(os.path.join(base, name)))
        return found

    def run_log_lines(self, name="QARO-WATCH-EXEC.log"):
        path = self.path("log", name)
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
