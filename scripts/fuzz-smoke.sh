#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build briefly, starting from its seed corpus when there is one.
# Usage: scripts/fuzz-smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
build="$(cd "$1" && pwd)"
seconds="${2:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
status=0
for src in "$root"/fuzz/*Fuzz.cpp; do
    name="$(basename "$src" .cpp)"
    exe="$build/fuzz/$name"
    [ -x "$exe" ] || { echo "missing fuzz target $exe"; status=1; continue; }
    work="$(mktemp -d)"
    seeds=()
    [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
    echo "== fuzz smoke run: $name (${seconds}s)"
    if ! (cd "$work" && "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
            -print_final_stats=1 "$work" "${seeds[@]}" > "$work/log" 2>&1); then
        tail -n 60 "$work/log"
        status=1
    else
        grep -E 'stat::number_of_executed_units' "$work/log" || true
    fi
    rm -rf "$work"
done
exit $status
