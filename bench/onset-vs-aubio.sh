#!/usr/bin/env bash
# Whole-process time of one onset analysis of a ten-minute 48 kHz stereo file: ours
# (FFTHelperBench --onset, which runs OmOnsetDetector::SetSource) against aubioonset's
# spectral-flux detector, under hyperfine. Prints wall and CPU (user + system) means and their
# ratios; the target is ours <= 1.0 x aubioonset.
#
# Usage: bench/onset-vs-aubio.sh BUILD_DIR   (a build with -DOMBASE_BUILD_BENCH=ON)
set -euo pipefail

build=${1:?usage: onset-vs-aubio.sh BUILD_DIR}
ours=$build/bench/FFTHelperBench
for tool in hyperfine aubioonset sox /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$ours" ] || { echo "$ours is not built" >&2; exit 1; }

work=$(mktemp -d /tmp/ombase-onsetbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
file=$work/ten-minutes.wav
# Plucked notes over pink noise, ten minutes, 16-bit stereo at 48 kHz.
sox -V1 -R -r 48000 -n -c 1 "$work/bar.wav" synth 0.4 pluck A3 fade q 0 0.4 0.1 : synth 0.4 pluck E4 fade q 0 0.4 0.1 : synth 0.4 pluck C4 fade q 0 0.4 0.1
sox -V1 -R "$work/bar.wav" -r 48000 -c 2 -b 16 "$file" repeat 499 pad 0 0
sox -V1 -R -r 48000 -n -c 2 -b 16 "$work/noise.wav" synth "$(soxi -D "$file")" pinknoise vol 0.05
sox -V1 -m "$file" "$work/noise.wav" -b 16 "$work/mixed.wav"
mv "$work/mixed.wav" "$file"
echo "file: $(soxi -D "$file") s, $(soxi -r "$file") Hz, $(soxi -c "$file") channels"
echo "load average before: $(cat /proc/loadavg)"

hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$work/times.json" \
    -n ours "$ours --onset $file" \
    -n aubioonset "aubioonset -i $file -O specflux -M 0.25"

echo "load average after: $(cat /proc/loadavg)"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
o, a = r["ours"], r["aubioonset"]
cpu = lambda x: x["user"] + x["system"]
print("ours: wall %.3f s, CPU %.3f s; aubioonset: wall %.3f s, CPU %.3f s" % (o["mean"], cpu(o), a["mean"], cpu(a)))
print("ratio ours / aubioonset: wall %.3f, CPU %.3f (target <= 1.00)" % (o["mean"] / a["mean"], cpu(o) / cpu(a)))
PY
