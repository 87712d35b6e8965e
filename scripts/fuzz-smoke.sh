#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build briefly, starting from its seed corpus when there is one.
# Usage: scripts/fuzz-smoke.sh BUILD_DIR [SECONDS]
#
# Every input that makes a target crash, leak, time out or run out of memory is kept in
# ARTIFACTS/<target>/ (default build/fuzz-artifacts/, or $OMBASE_FUZZ_ARTIFACTS), which outlives
# the run so that the input can be replayed (`<target> <file>`) and kept as a regression fixture.
# Any such finding fails the run.
set -euo pipefail
build="$(cd "$1" && pwd)"
seconds="${2:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"
artifacts="${OMBASE_FUZZ_ARTIFACTS:-$root/build/fuzz-artifacts}"
mkdir -p "$artifacts"
artifacts="$(cd "$artifacts" && pwd)"
echo "fuzz smoke runs: crash inputs are kept in $artifacts/<target>/"
shopt -s nullglob
status=0
for src in "$root"/fuzz/*Fuzz.cpp; do
    name="$(basename "$src" .cpp)"
    exe="$build/fuzz/$name"
    [ -x "$exe" ] || { echo "missing fuzz target $exe"; status=1; continue; }
    work="$(mktemp -d)"
    kept="$artifacts/$name"
    mkdir -p "$kept"
    mkdir -p "$work/corpus"
    # Findings of earlier runs stay where they are; this run reports only what it adds.
    declare -A before=()
    for f in "$kept"/*; do
        before["$f"]=1
    done
    seeds=()
    [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
    # The schema target also starts from every draft-04 case of the installed JSON-Schema-Test-Suite.
    suite="${OMBASE_JSON_SCHEMA_SUITE:-/usr/share/json-schema-test-suite}"
    if [ "$name" = JSONSchemaFuzz ] && [ -d "$suite/tests/draft4" ] &&
        python3 "$root/scripts/json-schema-seeds.py" "$suite" "$work/suite-seeds" > /dev/null; then
        seeds+=("$work/suite-seeds")
    fi
    echo "== fuzz smoke run: $name (${seconds}s)"
    failed=0
    (cd "$work" && "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$kept/" -print_final_stats=1 "$work/corpus" "${seeds[@]}" \
        > "$work/log" 2>&1) || failed=1
    # New files in the folder, and any the log names (an input found again keeps its old name).
    found=()
    for f in "$kept"/*; do
        [ -n "${before["$f"]+x}" ] || found+=("$f")
    done
    unset before
    while IFS= read -r f; do
        [[ " ${found[*]-} " == *" $f "* ]] || found+=("$f")
    done < <(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$work/log")
    if [ "$failed" -ne 0 ] || [ "${#found[@]}" -ne 0 ]; then
        tail -n 60 "$work/log"
        status=1
        echo "!! $name failed; inputs kept in $kept/:"
        for f in "${found[@]+"${found[@]}"}"; do
            echo "   $f   (replay: $exe $f)"
        done
        [ "${#found[@]}" -ne 0 ] || echo "   (none written; see the log above)"
    else
        grep -E 'stat::number_of_executed_units' "$work/log" || true
    fi
    rm -rf "$work"
done
if [ "$status" -ne 0 ]; then
    echo "fuzz smoke runs failed; crash inputs are in $artifacts"
fi
exit $status
