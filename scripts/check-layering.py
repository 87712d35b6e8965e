#!/usr/bin/env python3
"""Checks the library's includes against the layering drawn in docs/architecture.md.

Every "#include "…"" of a library source must name a header of the file's own subsystem or of
one it may use (the "May use" table, followed transitively). A portable source includes no
header of one platform, except the public headers listed in the platform-header table.
Platform files (POSIX/, Linux/, Windows/) belong to the subsystem of the portable file they
are named after, and hold only what needs the system: a platform source that includes no
header of its platform is refused unless the platform-file table lists it with its reason.
The Windows files reach <windows.h> only through Windows/WindowsSupport.h, the one support
header of their folder, which includes no header of the library.

Usage: check-layering.py [--root SOURCE_DIR] [--doc ARCHITECTURE_MD]
       check-layering.py --self-test
"""
import argparse
import os
import re
import sys
import tempfile

PLATFORM_FOLDERS = ("POSIX", "Linux", "Windows")
PLATFORM_HEADER = re.compile(
    r"^(sys|netinet|arpa|linux|mach|CoreServices|CoreFoundation)/"
    r"|^(unistd|pthread|sched|fcntl|dirent|pwd|grp|glob|fnmatch|poll|dlfcn|execinfo|termios|"
    r"spawn|semaphore|signal|link|ucontext|elf|syslog|windows|winsock2|ws2tcpip|shlobj|objbase|"
    r"io|direct|process|malloc)\.h$")
# The support header of a platform folder: shared by that folder's files, and by no other.
SUPPORT_HEADERS = {"Windows": "WindowsSupport.h"}
# Included by the support header alone, which sets the macros it needs first.
SUPPORT_ONLY = {"Windows": "windows.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def table_rows(text, header):
    """Rows of the markdown table whose header row starts with the given cells."""
    rows, inside = [], False
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if cells is None:
            inside = False
            continue
        if not inside:
            inside = cells[:len(header)] == header
            continue
        if set(line.replace("|", "").strip()) <= set("-: "):
            continue
        rows.append(cells)
    return rows


def read_doc(doc):
    text = open(doc, encoding="utf-8").read()
    uses = {}
    for row in table_rows(text, ["Folder", "May use"]):
        uses[row[0]] = [u.strip() for u in row[1].split(",") if u.strip()] if len(row) > 1 else []
    exceptions = {}
    for row in table_rows(text, ["Header", "Platform header"]):
        exceptions[row[0]] = {h.strip() for h in row[1].split(",") if h.strip()}
    no_system = {}
    for row in table_rows(text, ["Platform file", "Why it includes no header of its platform"]):
        no_system[row[0].strip("`")] = row[1] if len(row) > 1 else ""
    return uses, exceptions, no_system


def closure(uses):
    allowed = {}
    for sub in uses:
        seen, todo = set(), list(uses[sub])
        while todo:
            u = todo.pop()
            if u in seen:
                continue
            if u not in uses:
                raise SystemExit(f"architecture table: {sub} uses unknown folder {u}")
            seen.add(u)
            todo.extend(uses[u])
        if sub in seen:
            raise SystemExit(f"architecture table: {sub} depends on itself (a cycle)")
        allowed[sub] = seen | {sub}
    return allowed


def check(root, doc):
    uses, exceptions, no_system = read_doc(doc)
    allowed = closure(uses)
    errors = []
    owner = {}  # header or source stem -> subsystem
    files = []
    for entry in sorted(os.listdir(root)):
        path = os.path.join(root, entry)
        if not os.path.isdir(path):
            continue
        if entry not in uses and entry not in PLATFORM_FOLDERS:
            errors.append(f"{entry}/: a source folder the architecture table does not name")
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp")):
                continue
            files.append((entry, name))
            if entry in uses:
                owner[name] = entry
                owner[os.path.splitext(name)[0]] = entry
    for folder, name in files:
        rel = f"{folder}/{name}"
        platform = folder in PLATFORM_FOLDERS
        support = platform and SUPPORT_HEADERS.get(folder) == name
        sub = owner.get(os.path.splitext(name)[0]) if platform else folder
        if sub is None and not support:
            errors.append(f"{rel}: a platform file must be named after the portable file it completes")
            continue
        text = open(os.path.join(root, folder, name), encoding="utf-8", errors="replace").read()
        uses_system = False
        for kind, inc in INCLUDE.findall(text):
            base = os.path.basename(inc)
            if kind == '"' and base in SUPPORT_HEADERS.values():
                if SUPPORT_HEADERS.get(folder) != base:
                    errors.append(f"{rel}: includes {inc}, the support header of another platform folder")
                uses_system = True
            elif kind == '"' and base in owner:
                target = owner[base]
                # A public header whose layout names a POSIX type brings that type's header (on
                # Windows those headers keep opaque storage and include none).
                uses_system = uses_system or (folder != "Windows" and base in exceptions)
                if support:
                    errors.append(f"{rel}: the support header includes {inc}; it includes system headers only")
                elif target not in allowed[sub]:
                    errors.append(f"{rel}: includes {inc} of {target}, which {sub} may not use")
            elif kind == "<" and PLATFORM_HEADER.search(inc):
                uses_system = True
                if not platform and inc not in exceptions.get(name, set()):
                    errors.append(f"{rel}: a portable file includes the platform header <{inc}>")
                elif platform and not support and SUPPORT_ONLY.get(folder) == inc:
                    errors.append(f"{rel}: includes <{inc}> itself; the files of {folder}/ include "
                                  f"{SUPPORT_HEADERS[folder]}")
        if platform and name.endswith(".cpp"):
            listed = rel in no_system
            if not uses_system and not listed:
                errors.append(f"{rel}: a platform file that includes no header of its platform; its code "
                              f"belongs in the portable file (or docs/architecture.md lists it with the reason)")
            elif uses_system and listed:
                errors.append(f"{rel}: listed as including no header of its platform, but it does")
    present = {f"{folder}/{name}" for folder, name in files}
    for rel in sorted(no_system):
        if rel not in present:
            errors.append(f"{rel}: listed as a platform file that includes no header of its platform, "
                          f"but there is no such file")
    return errors


def self_test():
    """The check must refuse an upward include and a platform header in a portable file."""
    with tempfile.TemporaryDirectory() as tmp:
        doc = os.path.join(tmp, "architecture.md")
        with open(doc, "w") as f:
            f.write("| Folder | May use |\n|---|---|\n| Low | |\n| High | Low |\n\n"
                    "| Header | Platform header | Why |\n|---|---|---|\n| Lock.h | pthread.h | layout |\n\n"
                    "| Platform file | Why it includes no header of its platform |\n|---|---|\n"
                    "| POSIX/Top.cpp | nothing to do |\n| Windows/Top.cpp | stale |\n| Linux/Gone.cpp | gone |\n")
        src = os.path.join(tmp, "src")
        for d in ("Low", "High", "POSIX", "Linux", "Windows"):
            os.makedirs(os.path.join(src, d))
        files = {
            "Low/Lock.h": "#include <pthread.h>\n",
            "Low/Base.h": "#include <cstdint>\n",
            "Low/Base.cpp": '#include "Base.h"\n#include "Top.h"\n#include <unistd.h>\n',
            "High/Top.h": '#include "Base.h"\n',
            "High/Top.cpp": '#include "Top.h"\n#include <sys/stat.h>\n',
            "POSIX/Base.cpp": '#include "Base.h"\n#include <unistd.h>\n',
            "POSIX/Stray.cpp": "\n",
            "POSIX/Top.cpp": '#include "Top.h"\n',
            "POSIX/Lock.cpp": '#include "Base.h"\n#include <cstdlib>\n',
            "Linux/Lock.cpp": '#include "Lock.h"\n',
            "Windows/WindowsSupport.h": "#include <windows.h>\n",
            "Windows/Base.cpp": '#include "Base.h"\n#include "WindowsSupport.h"\n',
            "Windows/Top.cpp": '#include "Top.h"\n#include <windows.h>\n',
            "Windows/Lock.cpp": '#include "Lock.h"\n#include "Base.h"\n',
            "High/Win.cpp": "#include <windows.h>\n",
            "High/Support.cpp": '#include "WindowsSupport.h"\n',
        }
        for rel, body in files.items():
            with open(os.path.join(src, rel), "w") as f:
                f.write(body)
        got = sorted(check(src, doc))
        want = sorted([
            "Low/Base.cpp: includes Top.h of High, which Low may not use",
            "Low/Base.cpp: a portable file includes the platform header <unistd.h>",
            "High/Top.cpp: a portable file includes the platform header <sys/stat.h>",
            "POSIX/Stray.cpp: a platform file must be named after the portable file it completes",
            "High/Win.cpp: a portable file includes the platform header <windows.h>",
            "High/Support.cpp: includes WindowsSupport.h, the support header of another platform folder",
            "POSIX/Lock.cpp: a platform file that includes no header of its platform; its code belongs in "
            "the portable file (or docs/architecture.md lists it with the reason)",
            "Windows/Lock.cpp: a platform file that includes no header of its platform; its code belongs in "
            "the portable file (or docs/architecture.md lists it with the reason)",
            "Windows/Top.cpp: includes <windows.h> itself; the files of Windows/ include WindowsSupport.h",
            "Windows/Top.cpp: listed as including no header of its platform, but it does",
            "Linux/Gone.cpp: listed as a platform file that includes no header of its platform, but there is "
            "no such file",
        ])
        if got != want:
            print("self-test failed:\n  got:  " + "\n        ".join(got) + "\n  want: " + "\n        ".join(want))
            return 1
    print("self-test passed: an upward include, platform headers (POSIX and Windows), a stray "
          "platform file, a platform file without system headers, <windows.h> outside the support "
          "header and a stale platform-file entry are refused")
    return 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(here)
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(top, "source", "OMBase"))
    ap.add_argument("--doc", default=os.path.join(top, "docs", "architecture.md"))
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    errors = check(args.root, args.doc)
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} finding(s) break the layering drawn in {args.doc}")
        return 1
    print("layering: every include follows docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
