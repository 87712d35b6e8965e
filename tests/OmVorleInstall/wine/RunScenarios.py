#!/usr/bin/env python3
"""Runs the Windows build of OmVorleInstall under Wine through a table of scenarios.

Each scenario is a command line with its expected exit code, the exact lines of the
stdout and stderr logs, and checks of the machine state it leaves (folders and files on
drive C:, registry values). All scenarios share one fresh Wine prefix, created here and
removed at the end; each scenario removes what it created.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

OUT = r"C:\logs\out.log"
ERR = r"C:\logs\err.log"
LOGS = ["-stdout", OUT, "-stderr", ERR]
OPEN_OUT = "Processing -stdout " + OUT
OPEN_ERR = "Processing -stderr " + ERR
# Only a guard against a hung run, far above any normal run time.
HANG_SECONDS = 600
ENV_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"


class Wine:
    def __init__(self, prefix):
        self.prefix = prefix
        self.env = dict(os.environ)
        self.env.update(
            WINEPREFIX=prefix,
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",
            LANG="C.UTF-8",
            LC_ALL="C.UTF-8",
        )
        self.env.pop("DISPLAY", None)
        self.drive_c = os.path.join(prefix, "drive_c")

    def run(self, args):
        # wine returns when the Windows process has ended, so its files are complete; its
        # registry changes live in the persistent server and are read back through it.
        # Wine's background services inherit the output handles and outlive the run, so the
        # output goes to a file rather than a pipe that would never reach its end.
        with tempfile.TemporaryFile() as output:
            try:
                proc = subprocess.run(["wine"] + args, env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=output, stderr=subprocess.STDOUT, timeout=HANG_SECONDS)
                code = proc.returncode
            except subprocess.TimeoutExpired:
                code = -1
            output.seek(0)
            return code, output.read().decode("utf-8", "replace")

    def start(self):
        """Creates the prefix and keeps one server for all runs (about 0.5 s a run instead
        of several seconds with a server started and stopped per run)."""
        subprocess.run(["wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["wineserver", "-w"], env=self.env, check=False)
        subprocess.run(["wineserver", "-p"], env=self.env, check=False)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, check=False)

    def host(self, windows_path):
        """The host path of a C: path."""
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.drive_c, *windows_path[3:].split("\\"))

    def reg_value(self, key, name):
        _, text = self.run(["reg", "query", key, "/v", name])
        for line in text.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[0] == name and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None


def read_lines(path):
    """The lines of a log, or None when the log does not exist. Every line ends in CR LF."""
    if not os.path.exists(path):
        return None
    data = open(path, "rb").read()
    if data and not data.endswith(b"\r\n"):
        return ["<no CR LF at the end>"]
    text = data.decode("utf-8")
    return text.split("\r\n")[:-1] if text else []


# Each scenario: name, arguments, exit code, stdout log lines, stderr log lines (None: the
# log must not exist), optional prepare(wine), optional check(wine) returning a list of
# problems, paths on C: to remove afterwards.
def scenarios(installer_names):
    s = []

    def add(name, args, code, out, err, prepare=None, check=None, cleanup=(), alternatives=None):
        s.append(dict(name=name, args=args, code=code, logs=alternatives or [(out, err)], prepare=prepare,
                      check=check, cleanup=list(cleanup)))

    def is_dir(path):
        return lambda w: [] if os.path.isdir(w.host(path)) else [path + " is not a folder"]

    def ok_lines(switch, described, extra=()):
        return [OPEN_OUT, OPEN_ERR, "Processing argument (%s)" % switch, "Processing " + described,
                *extra, "Operation <<%s>> succeeded" % described, "Success!"]

    def failed(switch, described, name, extra_out=(), extra_err=()):
        return ([OPEN_OUT, OPEN_ERR, "Processing argument (%s)" % switch, "Processing " + described,
                 *extra_out],
                [*extra_err, "Operation <<%s>> failed with error %s" % (described, name)])

    add("empty command line", [], 0, None, None,
        check=lambda w: [] if sorted(os.listdir(w.drive_c)) == w.initial_c else ["drive C: changed"])

    add("-dp creates a nested tree", LOGS + ["-dp", r"C:\Tree\a\b\c"], 0,
        ok_lines("-dp", r"-dp C:\Tree\a\b\c"), [],
        check=is_dir(r"C:\Tree\a\b\c"), cleanup=[r"C:\Tree"])

    # The second run finds the folder and its entry for everyone already there.
    add("-dp twice, short and long form", LOGS + ["-dp", r"C:\Twice", "--directory_permissions", r"C:\Twice"], 0,
        [OPEN_OUT, OPEN_ERR, "Processing argument (-dp)", r"Processing -dp C:\Twice",
         r"Operation <<-dp C:\Twice>> succeeded", "Processing argument (--directory_permissions)",
         r"Processing --directory_permissions C:\Twice",
         r"Operation <<--directory_permissions C:\Twice>> succeeded", "Success!"], [],
        check=is_dir(r"C:\Twice"), cleanup=[r"C:\Twice"])

    out, err = failed("-dp", r"-dp Q:\x\y", "UTIL_RC_INVALID_PATH")
    add("-dp on a drive that does not exist", LOGS + ["-dp", r"Q:\x\y"], 2, out, err)

    out, err = failed("-dp", r"-dp C:\blocker\sub", "UTIL_RC_CREATE_DIRECTORY")
    add("-dp with a file in the way", LOGS + ["-dp", r"C:\blocker\sub"], 5, out, err,
        prepare=lambda w: open(w.host(r"C:\blocker"), "wb").close(),
        check=lambda w: [] if os.path.isfile(w.host(r"C:\blocker")) else ["the blocking file is gone"],
        cleanup=[r"C:\blocker"])

    add("quoted argument with spaces", LOGS + ["-dp", r"C:\My Folder\Sub Dir"], 0,
        ok_lines("-dp", r"-dp C:\My Folder\Sub Dir"), [],
        check=is_dir(r"C:\My Folder\Sub Dir"), cleanup=[r"C:\My Folder"])

    add("non-ASCII path logged as UTF-8", LOGS + ["-dp", "C:\\\u00dcber \u00e9t\u00e9"], 0,
        ok_lines("-dp", "-dp C:\\\u00dcber \u00e9t\u00e9"), [],
        check=is_dir("C:\\\u00dcber \u00e9t\u00e9"), cleanup=["C:\\\u00dcber \u00e9t\u00e9"])

    def file_is(path, content):
        def check(w):
            host = w.host(path)
            if not os.path.isfile(host):
                return [path + " does not exist"]
            actual = open(host, "rb").read()
            return [] if actual == content else ["%s holds %r" % (path, actual)]
        return check

    add("-ef creates a missing file", LOGS + ["-ef", r"C:\data.txt"], 0,
        ok_lines("-ef", r"-ef C:\data.txt"), [], check=file_is(r"C:\data.txt", b""), cleanup=[r"C:\data.txt"])

    def write_keep(w):
        with open(w.host(r"C:\data.txt"), "wb") as f:
            f.write(b"keep")

    add("-ef on an existing file keeps it", LOGS + ["-ef", r"C:\data.txt"], 0,
        ok_lines("-ef", r"-ef C:\data.txt"), [], prepare=write_keep, check=file_is(r"C:\data.txt", b"keep"),
        cleanup=[r"C:\data.txt"])

    out, err = failed("-ef", r"-ef C:\nowhere\data.txt", "Unknown error code!")
    add("-ef does not create folders", LOGS + ["-ef", r"C:\nowhere\data.txt"], 15, out, err,
        check=lambda w: ["C:\\nowhere was created"] if os.path.exists(w.host(r"C:\nowhere")) else [])

    # A name prepared by an ordinary user as a second name of another file (a hard link; Wine
    # shows hard links as Windows does, but follows Unix symbolic links without reporting a
    # reparse point): the tool refuses to change the file through it and names it in the log.
    refused_line = "Refused to change %s (a link, a junction or a file with more than one name)"

    def plant_link(name):
        def prepare(w):
            with open(w.host(r"C:\victim.txt"), "wb") as f:
                f.write(b"secret")
            os.makedirs(w.host(r"C:\drop"), exist_ok=True)
            os.makedirs(w.host(r"C:\logs"), exist_ok=True)
            os.link(w.host(r"C:\victim.txt"), w.host(name))
        return prepare

    out, err = failed("-ef", r"-ef C:\drop\data.txt", "UTIL_RC_ACCESS_PERMISSIONS",
                      extra_err=[refused_line % r"C:\drop\data.txt"])
    add("-ef refuses a file with a second name", LOGS + ["-ef", r"C:\drop\data.txt"], 4, out, err,
        prepare=plant_link(r"C:\drop\data.txt"), check=file_is(r"C:\victim.txt", b"secret"),
        cleanup=[r"C:\drop", r"C:\victim.txt"])

    linked_log = r"C:\logs\linked.log"
    add("a log that is a second name of another file is not truncated",
        ["-stderr", ERR, "-stdout", linked_log, "-dp", r"C:\made"], 0,
        None, [refused_line % linked_log],
        prepare=plant_link(linked_log),
        check=lambda w: file_is(r"C:\victim.txt", b"secret")(w) + is_dir(r"C:\made")(w),
        cleanup=[r"C:\drop", r"C:\victim.txt", r"C:\made"])

    def env_check(w):
        value = w.reg_value(ENV_KEY, "MYVAR")
        return [] if value == "hello world" else ["MYVAR is %r" % value]

    def env_cleanup(w):
        w.run(["reg", "delete", ENV_KEY, "/v", "MYVAR", "/f"])

    add("-ev sets a machine variable", LOGS + ["-ev", r"Tools\MYVAR", "hello world"], 0,
        ok_lines("-ev", r"-ev Tools\MYVAR hello world"), [], check=env_check, cleanup=[env_cleanup])

    # The placeholder executable must not stay behind. Wine's firewall is partial, so either
    # outcome of the registration is accepted, each with its exact lines and exit code 0.
    fw = r"-fw C:\FwTools\ app.exe"
    add("-fw registers a missing executable and leaves no file", LOGS + ["-fw", "C:\\FwTools\\", "app.exe"], 0,
        None, None,
        alternatives=[(ok_lines("-fw", fw), [])] + [
            ([OPEN_OUT, OPEN_ERR, "Processing argument (-fw)", "Processing " + fw,
              "Operation <<%s got an error but can be ignored. Process will continue" % fw, "Success!"],
             ["Operation <<%s>> failed with error %s" % (fw, name)])
            for name in ("UTIL_RC_COM_INIT", "UTIL_RC_FIREWALL_INIT", "UTIL_RC_FIREWALL_UPDATE",
                         "UTIL_RC_FIREWALL_ADDAPP")],
        check=lambda w: (is_dir(r"C:\FwTools")(w) +
                         ([r"C:\FwTools\app.exe was left behind"]
                          if os.path.exists(w.host(r"C:\FwTools\app.exe")) else [])),
        cleanup=[r"C:\FwTools"])

    for code, result in installer_names:
        path = r"C:\inst\setup_%d.exe" % code
        described = "-i " + path
        extra = ["Process exited with code %d" % code]
        if result in (0, 16):
            out, err = ok_lines("-i", described, extra), []
        else:
            out, err = failed("-i", described, "UTIL_RC_INSTALL", extra_out=extra)

        def args_check(w, path=path):
            record = w.host(path) + ".args"
            if not os.path.exists(record):
                return ["the installer did not run"]
            text = open(record, "rb").read()
            os.remove(record)
            return [] if text == b"/q /norestart" else ["installer arguments %r" % text]

        add("-i with an installer exiting %d" % code, LOGS + ["-i", path], result, out, err, check=args_check)

    spaced = r"C:\My Setup\setup_0.exe"
    add("-i with a quoted path with spaces", LOGS + ["-i", spaced], 0,
        ok_lines("-i", "-i " + spaced, ["Process exited with code 0"]), [],
        prepare=lambda w: (os.makedirs(w.host(r"C:\My Setup"), exist_ok=True),
                           shutil.copy(w.host(r"C:\inst\setup_0.exe"), w.host(spaced))),
        cleanup=[r"C:\My Setup"])

    out, err = failed("-i", r"-i C:\inst\absent.exe", "UTIL_RC_INSTALL",
                      extra_err=["CreateProcess operation failed with code 2"])
    add("-i with an installer that is not there", LOGS + ["-i", r"C:\inst\absent.exe"], 11, out, err)

    add("-ec with exit 0", LOGS + ["-ec", "cmd /c exit 0"], 0,
        ok_lines("-ec", "-ec cmd /c exit 0", ["ExecuteCommand: cmd /c exit 0", "Process exited with code 0"]), [])

    out, err = failed("-ec", "-ec cmd /c exit 3", "UTIL_RC_EXECUTE_COMMAND",
                      extra_out=["ExecuteCommand: cmd /c exit 3", "Process exited with code 3"])
    add("-ec with exit 3", LOGS + ["-ec", "cmd /c exit 3"], 17, out, err)

    add("-i restart result kept over a later success",
        LOGS + ["-i", r"C:\inst\setup_3010.exe", "-ec", "cmd /c exit 0"], 16,
        [OPEN_OUT, OPEN_ERR, "Processing argument (-i)", r"Processing -i C:\inst\setup_3010.exe",
         "Process exited with code 3010", r"Operation <<-i C:\inst\setup_3010.exe>> succeeded",
         "Processing argument (-ec)", "Processing -ec cmd /c exit 0", "ExecuteCommand: cmd /c exit 0",
         "Process exited with code 0", "Operation <<-ec cmd /c exit 0>> succeeded", "Success!"], [],
        check=lambda w: (os.remove(w.host(r"C:\inst\setup_3010.exe.args")), [])[1])

    add("missing argument", LOGS + ["-ec"], 1,
        [OPEN_OUT, OPEN_ERR, "Processing argument (-ec)"],
        ["Operation <<-ec>> failed with error UTIL_RC_ARGUMENTS"])

    add("missing firewall argument is forgiven", LOGS + ["-fw", r"C:\Tools"], 0,
        [OPEN_OUT, OPEN_ERR, "Processing argument (-fw)",
         r"Operation <<-fw C:\Tools got an error but can be ignored. Process will continue", "Success!"],
        [r"Operation <<-fw C:\Tools>> failed with error UTIL_RC_ARGUMENTS"],
        check=lambda w: [r"C:\Tools was created"] if os.path.exists(w.host(r"C:\Tools")) else [])

    add("unknown token", LOGS + ["-zz", "-dp", r"C:\never"], 1,
        [OPEN_OUT, OPEN_ERR, "Processing argument (-zz)"], ["Unknown argument (-zz)"],
        check=lambda w: [r"C:\never was created"] if os.path.exists(w.host(r"C:\never")) else [])

    add("-stdout twice keeps the first log", LOGS + ["-stdout", r"C:\logs\second.log"], 0,
        [OPEN_OUT, OPEN_ERR, "Success!"],
        ["An error occurred in output redirection: UTIL_RC_REDIRECT_OUTPUT"],
        check=lambda w: ["second log opened"] if os.path.exists(w.host(r"C:\logs\second.log")) else [])

    add("logs opened after operations on the line",
        ["-dp", r"C:\late", "-stdout", OUT, "-ec", "cmd /c exit 0", "-stderr", ERR], 0,
        [OPEN_OUT, OPEN_ERR, "Processing argument (-dp)", r"Processing -dp C:\late",
         r"Operation <<-dp C:\late>> succeeded", "Processing argument (-ec)", "Processing -ec cmd /c exit 0",
         "ExecuteCommand: cmd /c exit 0", "Process exited with code 0", "Operation <<-ec cmd /c exit 0>> succeeded",
         "Success!"], [], check=is_dir(r"C:\late"), cleanup=[r"C:\late"])

    add("log path without extension", ["-stderr", ERR, "-stdout", r"C:\logs\out", "-dp", r"C:\made"], 0,
        None, ["An error occurred in output redirection: UTIL_RC_INVALID_PATH"],
        check=lambda w: (([r"C:\logs\out exists"] if os.path.exists(w.host(r"C:\logs\out")) else []) +
                         is_dir(r"C:\made")(w)),
        cleanup=[r"C:\made"])
    return s


def remove(wine, item):
    if callable(item):
        item(wine)
        return
    host = wine.host(item)
    if os.path.isdir(host):
        shutil.rmtree(host)
    elif os.path.exists(host):
        os.remove(host)


def compare(label, actual, want):
    if actual == want:
        return []
    if want is None:
        return ["%s log exists: %r" % (label, actual)]
    problems = ["%s log differs" % label]
    if actual is None:
        problems.append("  (log missing)")
        return problems
    for i in range(max(len(actual), len(want))):
        a = actual[i] if i < len(actual) else "<none>"
        e = want[i] if i < len(want) else "<none>"
        problems.append("  %s %d: %r%s" % ("  " if a == e else "!!", i + 1, a, "" if a == e else "  expected %r" % e))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--keep-prefix", action="store_true")
    options = parser.parse_args()
    tool = os.path.abspath(options.tool)

    prefix = tempfile.mkdtemp(prefix="omvorleinstall-wine-")
    wine = Wine(prefix)
    passed = failed = 0
    try:
        wine.start()
        installers = [(0, 0), (1638, 0), (3010, 16), (1641, 16), (5, 11)]
        os.makedirs(wine.host(r"C:\inst"), exist_ok=True)
        for code, _ in installers:
            shutil.copy(options.installer, wine.host(r"C:\inst\setup_%d.exe" % code))
        wine.initial_c = sorted(os.listdir(wine.drive_c))

        for sc in scenarios(installers):
            shutil.rmtree(wine.host(r"C:\logs"), ignore_errors=True)
            if sc["prepare"]:
                sc["prepare"](wine)
            code, console = wine.run([tool] + sc["args"])
            problems = []
            if code != sc["code"]:
                problems.append("exit code %d, expected %d" % (code, sc["code"]))
            logs = (read_lines(wine.host(OUT)), read_lines(wine.host(ERR)))
            if logs not in sc["logs"]:
                out, err = sc["logs"][0]
                problems += compare("stdout", logs[0], out) + compare("stderr", logs[1], err)
            if sc["check"]:
                problems += sc["check"](wine)
            for item in sc["cleanup"]:
                remove(wine, item)
            if problems:
                failed += 1
                print("FAIL  %s  %s" % (sc["name"], sc["args"]))
                for p in problems:
                    print("      " + p)
                if console.strip():
                    print("      wine said: " + console.strip().replace("\n", "\n      "))
            else:
                passed += 1
                print("ok    %s" % sc["name"])
    finally:
        wine.stop()
        if options.keep_prefix:
            print("prefix kept in " + prefix)
        else:
            shutil.rmtree(prefix, ignore_errors=True)

    print("OmVorleInstall Wine scenarios: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
