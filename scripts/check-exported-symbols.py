#!/usr/bin/env python3
"""Lists the dynamic symbols that libOMBase.so defines and fails on any that lies outside the
library's own namespaces, classes and exported functions and variables.

The allowed top-level names are read from the public headers: every namespace, class, struct,
union and enumeration they declare, and every function or variable they mark OMBASE_EXPORT.
Anything else (standard-library or Boost template instances, helpers of a dependency, internal
functions) is a leak of something callers must not bind to.

usage: check-exported-symbols.py LIBRARY HEADER_DIR [HEADER_DIR...]
"""
import re
import subprocess
import sys
from pathlib import Path

PREFIXES = (
    "typeinfo for ", "typeinfo name for ", "vtable for ", "VTT for ", "construction vtable for ",
    "non-virtual thunk to ", "virtual thunk to ", "covariant return thunk to ", "guard variable for ",
    "TLS init function for ", "TLS wrapper function for ", "transaction clone for ",
)
DECLARED = re.compile(r"\b(?:namespace|class|struct|union|enum(?:\s+class|\s+struct)?)\s+"
                      r"(?:OMBASE_EXPORT\s+)?(?:alignas\([^)]*\)\s+)?([A-Za-z_]\w*)")
EXPORTED = re.compile(r"\bOMBASE_EXPORT\b[^;{(]*?\b([A-Za-z_]\w*)\s*(?:\(|\[|=|;)")


def allowed_names(header_dirs):
    names = set()
    for folder in header_dirs:
        for header in sorted(Path(folder).glob("*.h")):
            text = header.read_text(encoding="utf-8", errors="replace")
            text = re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)
            names.update(m.group(1) for m in DECLARED.finditer(text))
            names.update(m.group(1) for m in EXPORTED.finditer(text))
    names.discard("OMBASE_EXPORT")
    return names


def split_depth0(text, stop_chars):
    """Index of the first character of stop_chars outside <> and () nesting, or len(text)."""
    depth = 0
    i = 0
    while i < len(text):
        c = text[i]
        if text.startswith("operator", i):
            # operator<, operator<<, operator() and friends are names, not nesting.
            m = re.match(r"operator\s*(\(\)|\[\]|<<=|>>=|<=>|<<|>>|<=|>=|->\*?|[^\s(]+)?", text[i:])
            i += m.end()
            continue
        if c in "<(":
            if depth == 0 and c in stop_chars:
                return i
            depth += 1
        elif c in ">)":
            depth -= 1
        elif depth == 0 and c in stop_chars:
            return i
        i += 1
    return len(text)


def top_level_name(symbol):
    if symbol.startswith("construction vtable for "):
        symbol = symbol.split("-in-")[0]
    changed = True
    while changed:
        changed = False
        for p in PREFIXES:
            if symbol.startswith(p):
                symbol = symbol[len(p):]
                changed = True
    head = symbol[:split_depth0(symbol, "(")]
    # A template function's demangled name starts with its return type.
    parts = head.split(" ")
    if len(parts) > 1:
        depth = 0
        last = 0
        for i, c in enumerate(head):
            if c in "<(":
                depth += 1
            elif c in ">)":
                depth -= 1
            elif c == " " and depth == 0 and not head[:i].endswith("operator"):
                last = i + 1
        head = head[last:]
    first = head[:split_depth0(head, ":<")]
    return first, symbol


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    library, header_dirs = sys.argv[1], sys.argv[2:]
    names = allowed_names(header_dirs)
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True, capture_output=True,
                         text=True).stdout
    symbols = [line.split(" ", 2)[2] for line in out.splitlines() if line.count(" ") >= 2]
    outside = []
    for symbol in symbols:
        first, rest = top_level_name(symbol)
        if first in names:
            continue
        if first.startswith("operator") and any(re.search(r"\b%s\b" % re.escape(n), rest) for n in names):
            continue  # a free operator of one of the library's types
        outside.append(symbol)
    print(f"{library}: {len(symbols)} defined dynamic symbols, {len(outside)} outside the library's names")
    for symbol in outside[:200]:
        print("  outside:", symbol)
    return 1 if outside else 0


if __name__ == "__main__":
    sys.exit(main())
