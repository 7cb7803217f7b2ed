#!/bin/sh
# Every career race's results and trace, for comparing two builds byte for
# byte (a change meant to keep the races exactly must leave `diff -r` empty):
#
#   bench/career_outputs.sh BINARY OUTDIR [LEVEL...]   (default: levels 1-12)
#   diff -r OUTDIR_BEFORE OUTDIR_AFTER
set -eu
bin=$1 out=$2
shift 2
[ $# -gt 0 ] || set -- 1 2 3 4 5 6 7 8 9 10 11 12
data=$(cd "$(dirname "$0")/.." && pwd)/data
mkdir -p "$out"
for level in "$@"; do
  d=$(mktemp -d)
  n=$(printf %02d "$level")
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$bin" --headless --quiet --data-dir "$d" \
    --trace "$out/$n.trace" race --level "$level" --autopilot --game-data "$data" \
    --json "$out/$n.json" >"$out/$n.out" 2>&1 || echo "level $level exited $?" >>"$out/$n.out"
  rm -rf "$d"
done
