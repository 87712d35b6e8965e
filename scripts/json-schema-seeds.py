#!/usr/bin/env python3
"""Writes seed inputs for the JSONSchemaFuzz target from the JSON-Schema-Test-Suite's draft-04
cases: each input is a case's schema, a form feed, then one of its documents.

usage: json-schema-seeds.py SUITE_ROOT OUT_DIR [--first]
  --first   one input per suite file (its first group and test) instead of one per test
"""
import json
import sys
from pathlib import Path


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    first_only = "--first" in sys.argv[1:]
    if len(args) != 2:
        print(__doc__)
        return 2
    suite, out = Path(args[0]) / "tests" / "draft4", Path(args[1])
    if not suite.is_dir():
        print(f"no draft-04 cases in {suite}", file=sys.stderr)
        return 1
    out.mkdir(parents=True, exist_ok=True)
    written = 0
    for path in sorted(suite.rglob("*.json")):
        stem = str(path.relative_to(suite).with_suffix("")).replace("/", "-")
        for g, group in enumerate(json.loads(path.read_text(encoding="utf-8"))):
            schema = json.dumps(group["schema"], ensure_ascii=False)
            for t, test in enumerate(group["tests"]):
                document = json.dumps(test["data"], ensure_ascii=False)
                (out / f"{stem}-{g}-{t}.json").write_text(schema + "\f" + document, encoding="utf-8")
                written += 1
                if first_only:
                    break
            if first_only:
                break
    print(f"{written} seeds written to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
