#!/usr/bin/env python3
"""Doxygen input filter for the public headers.

The headers document their declarations with plain `//` comments written just above them, and
trailing `//` comments beside enumerators and fields. Doxygen reads only `///`, so this filter
rewrites, in what Doxygen sees (the files themselves are not changed):

- a comment block that directly precedes a declaration, a macro definition or an `#if` line at
  namespace or class level into `///` (after an `#if`, Doxygen gives it to the first declaration
  of the branch it reads: the POSIX one where the first branch is Windows's);
  when it precedes overloads of one name, or a getter and its setter, with no blank line between
  them, they become one member group so that each of them carries the text;
- the opening comment of a header that names its class ("Name: ...") or that holds a single
  class also documents that class, unless the class has a comment of its own;
- a trailing comment beside an enumerator, a field or a declaration into `///<`;
- the first free-standing comment block of the file into the file's own description;
- definitions of members outside their class into hidden text (they are implementation);

and puts every declaration of the header into the group of its subsystem (the folder it sits
in), so that the reference has one page per subsystem. Comments inside function bodies are
left alone. No line is added or removed, so Doxygen's line numbers are those of the header.

usage: doxygen-filter.py HEADER
"""
import re
import sys
from pathlib import Path

COMMENT = re.compile(r"^(\s*)//(?!/)\s?(.*)$")


def doc_text(text):
    """Comment text as Doxygen should show it. The comments use no Doxygen commands and no HTML,
    so the characters Doxygen would read as such (a backslash in a Windows path, "<mmreg.h>",
    "@", "&", "#") stand for themselves; text between backquotes is code and shown as it stands."""
    pieces = text.split("`")
    for k in range(0, len(pieces), 2):  # code spans (odd pieces) are shown as they stand
        for c in "\\@<>&#":
            pieces[k] = pieces[k].replace(c, "\\" + c)
    return "`".join(pieces)


OPENS_BODY = re.compile(r"\)\s*(const)?\s*(noexcept)?\s*(override)?\s*(final)?\s*(->\s*[\w:<>]+\s*)?"
                        r"(:\s*.*)?\{|^\s*\{\s*$")
SCOPE = re.compile(r"^\s*(namespace|class|struct|union|enum|extern\s+\"C\")\b")
COMPOUND = re.compile(r"^\s*(class|struct|union)\s+(?:OMBASE_EXPORT\s+)?(?:alignas\([^)]*\)\s+)?(\w+)(?!.*;\s*$)")
OUT_OF_CLASS = re.compile(r"^(?=\S)(?:inline\s+|template\s*<[^>]*>\s*)?[\w:<>,*& ]*?\b\w+(?:<[^>]*>)?::~?\w+\s*\(")
ACCESS = re.compile(r"^\s*(public|protected|private)\s*:")


def code_part(line):
    """The line without a trailing // comment and without string contents."""
    out = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    cut = out.find("//")
    return out if cut < 0 else out[:cut]


def code_part_comment_start(line):
    """Where the line's trailing // comment starts (string literals skipped); -1 when none."""
    k = 0
    quote = None
    while k < len(line):
        c = line[k]
        if quote:
            if c == "\\":
                k += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif line.startswith("//", k):
            return k
        k += 1
    return -1


def is_declaration(line):
    stripped = line.strip()
    if not stripped or stripped.startswith("#") or stripped.startswith("//"):
        return False
    if stripped.startswith("}") or ACCESS.match(line):
        return False
    return True


def body_flags(lines):
    """For each line, whether it starts inside a function body (or an initialiser)."""
    flags = []
    stack = []  # "scope" for namespaces, classes and enums, "body" for everything else
    pending_scope = False  # a scope keyword was seen and its brace is still to come
    body_waiting = False   # a function head was seen and its brace may come on a later line
    for line in lines:
        in_body = "body" in stack
        flags.append(in_body)
        code = code_part(line)
        stripped = code.strip()
        if stripped.startswith("#"):
            continue
        if SCOPE.match(code) and not stripped.endswith(";"):
            pending_scope = True
        for ch in code:
            if ch == "{":
                if pending_scope:
                    stack.append("scope")
                    pending_scope = False
                elif in_body or body_waiting or OPENS_BODY.search(code) or "=" in code or "(" in code:
                    stack.append("body")
                else:
                    stack.append("scope")
                body_waiting = False
            elif ch == "}":
                if stack:
                    stack.pop()
        if stripped.endswith(")") or re.search(r"\)\s*(const|noexcept|override|final)\s*$", stripped):
            body_waiting = not in_body
        elif stripped and not stripped.startswith((":", ",")):
            body_waiting = False
    return flags


def declaration_run(lines, i):
    """The last line of the declarations that start at line i and follow one another without a
    blank line, and how many there are."""
    n = len(lines)
    depth = 0
    last = i
    count = 0
    k = i
    while k < n:
        code = code_part(lines[k])
        if depth == 0 and not code.strip():
            break
        depth += code.count("{") - code.count("}")
        if depth < 0:
            break
        if depth == 0 and code.rstrip().endswith((";", "}")):
            last = k
            count += 1
            nxt = lines[k + 1] if k + 1 < n else ""
            if not is_declaration(nxt) or SCOPE.match(nxt):
                break
        k += 1
    return last, count


NAME = re.compile(r"(operator\s*(?:\(\)|[^\s(]+)|~?\w+)\s*\(")


def same_subject(run):
    """True when the declarations of a run are overloads of one name, or the getter and setter
    of one property: then the comment above the first one speaks of them all. Only the heads
    of the declarations count, not the bodies of inline functions."""
    names = set()
    depth = 0
    for line in run:
        code = code_part(line)
        head = depth == 0
        depth += code.count("{") - code.count("}")
        stripped = code.strip()
        if not head or not stripped or stripped.startswith(("{", "}", "template", ":")):
            continue
        m = NAME.search(code)
        if not m:
            if stripped.endswith(";") and "(" not in code and ")" not in code:
                return False  # a field or a type among the functions
            continue
        names.add(re.sub(r"^(Get|Set|Is)(?=[A-Z])", "", m.group(1)))
    return len(names) == 1


def filter_lines(lines, group):
    out = list(lines)
    before = {}
    groups = []  # (first, last) line of each run of declarations that share one comment
    in_body = body_flags(lines)
    described_file = False
    i = 0
    n = len(lines)
    while i < n:
        line = lines[i]
        if COMMENT.match(line) and not in_body[i]:
            start = i
            while i < n and COMMENT.match(lines[i]):
                i += 1
            following = lines[i] if i < n else ""
            # A comment above "#if ..." speaks of the declaration that opens the branch Doxygen
            # reads (the POSIX one when the first branch is Windows's), or of a macro.
            if re.match(r"\s*#\s*(define\s|if)", following):
                for k in range(start, i):
                    m = COMMENT.match(lines[k])
                    out[k] = f"{m.group(1)}/// {doc_text(m.group(2))}"
                continue
            if is_declaration(following):
                for k in range(start, i):
                    m = COMMENT.match(lines[k])
                    out[k] = f"{m.group(1)}/// {doc_text(m.group(2))}"
                last, count = declaration_run(lines, i)
                if count > 1 and not SCOPE.match(following) and same_subject(lines[i:last + 1]):
                    groups.append((i, last))
            elif not described_file and "{" not in "".join(code_part(l) for l in lines[:start]):
                for k in range(start, i):
                    m = COMMENT.match(lines[k])
                    out[k] = f"{m.group(1)}/// {doc_text(m.group(2))}"
                out[start] = out[start].replace("///", "/// \\file\n///", 1)
                described_file = True
            continue
        closes_named = re.match(r"\s*}\s*\w+.*;", code_part(line))  # "} name = ...;" ends a field
        if not in_body[i] and (not line.strip().startswith("}") or closes_named):
            code = code_part(line)
            cut = code_part_comment_start(line)
            opens = code.count("{") > code.count("}")
            if cut > 0 and line[:cut].strip() and not opens and not line.lstrip().startswith("#"):
                text = line[cut + 2:]
                if not text.startswith("/"):
                    out[i] = line[:cut] + "///< " + doc_text(text.strip())
        i += 1

    # A header that describes its class in its opening comment ("Name: what it is", or the only
    # class of the header) gives that text to the class too, unless the class has its own.
    if described_file:
        first = next((l for l in out if l.lstrip().startswith("/// \\file")), None)
        start = out.index(first) if first else -1
        block = [out[start].split("\n", 1)[1].strip()] if start >= 0 else []
        k = start + 1
        while 0 <= start and k < n and out[k].lstrip().startswith("///"):
            block.append(out[k].strip())
            k += 1
        named = re.match(r"///\s*(?:[\w:]+::)?(\w+)(?:\\?<\w+\\?>)?:", block[0]) if block else None
        undocumented = []
        for k, line in enumerate(lines):
            m = COMPOUND.match(line)
            if not m or in_body[k] or code_part(line).rstrip().endswith(";"):
                continue
            j = k - 1
            while j >= 0 and lines[j].strip().startswith("template"):
                j -= 1
            if j >= 0 and out[j].lstrip().startswith("///"):
                continue
            undocumented.append((k, m.group(2), j + 1))
        for k, name, at in undocumented:
            if (named and named.group(1) == name) or (not named and len(undocumented) == 1):
                indent = re.match(r"\s*", lines[k]).group(0)
                before[at] = "\n".join(indent + b for b in block) + ("\n" + before[at] if at in before else "")

    # Definitions of members outside their class (explicit specialisations, inline bodies at the
    # end of a header) are implementation: Doxygen would take them for declarations of their own.
    k = 0
    while k < n:
        if not in_body[k] and OUT_OF_CLASS.match(lines[k]):
            first = k - 1 if k > 0 and lines[k - 1].startswith("template") else k
            depth = 0
            opened = False
            end = k
            while end < n:
                code = code_part(lines[end])
                depth += code.count("{") - code.count("}")
                opened = opened or "{" in code
                if (opened and depth <= 0) or (not opened and code.rstrip().endswith(";")):
                    break
                end += 1
            out[first] = "/** \\cond */ " + out[first]
            out[min(end, n - 1)] += " /** \\endcond */"
            k = end + 1
            continue
        k += 1

    # The markers go on the lines themselves, so that Doxygen's line numbers stay those of the
    # header.
    for first, last in groups:
        indent = re.match(r"\s*", out[first]).group(0)
        out[first] = f"{indent}/** @{{ */ {out[first].lstrip()}"
        out[last] = f"{out[last]} /** @}} */"
    for k, text in before.items():
        # A class that takes the header's opening text: the text goes on the class's line.
        words = " ".join(t.strip().lstrip("/").strip() for t in text.split("\n"))
        out[k] = "/** " + words.replace("*/", "* /") + " */ " + out[k]
    if group and out and out[0].strip() == "#pragma once":
        out[0] = f"/** \\addtogroup {group} */ /** @{{ */"
        out.append("/** @} */")
    return "\n".join(out) + "\n"


def main():
    path = Path(sys.argv[1])
    group = path.parent.name if path.parent.parent.name == "OMBase" else ""
    lines = path.read_text(encoding="utf-8").split("\n")
    sys.stdout.write(filter_lines(lines, group))


if __name__ == "__main__":
    main()
