#!/usr/bin/env bash
# omtool info against soxi on a 1 GiB WAV file: both read only the headers, so both should take
# milliseconds whatever the file's size. The file is sparse (a header, then a hole).
# Usage: bench/omtool-info-vs-soxi.sh OMTOOL
set -euo pipefail
omtool="${1:?usage: $0 path/to/omtool}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/big.wav" <<'PY'
import struct, sys
n = 1 << 30
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + n) + b"WAVE" + b"fmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, 48000, 192000, 4, 16) + b"data" + struct.pack("<I", n))
    f.truncate(44 + n)
PY
hyperfine -N --warmup 3 --runs 30 "$omtool info $work/big.wav" "soxi $work/big.wav"
