#!/bin/sh
# Whole headless races, process start to exit, on one core: wall seconds,
# peak memory and simulated race seconds (the last finisher's time) per run,
# then the median and the spread of each.
#
#   bench/whole_race.sh BINARY CORE RUNS LEVEL...
set -eu
bin=$1 core=$2 runs=$3
shift 3
data=$(cd "$(dirname "$0")/.." && pwd)/data
for level in "$@"; do
  out=$(mktemp -d)
  i=0
  while [ $i -lt "$runs" ]; do
    d=$(mktemp -d)
    /usr/bin/time -f "%e %M" -o "$out/t$i" taskset -c "$core" "$bin" --headless --quiet --data-dir "$d" \
      race --level "$level" --autopilot --game-data "$data" --json "$out/r$i.json" >/dev/null 2>&1
    sim=$(grep '"time"' "$out/r$i.json" | tr -dc '0-9.\n' | sort -n | tail -1)
    echo "$(cat "$out/t$i") $sim" >>"$out/all"
    rm -rf "$d"
    i=$((i + 1))
  done
  python3 - "$level" "$out/all" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
wall = [r[0] for r in rows]; mb = [r[1] / 1024 for r in rows]; x = [r[2] / r[0] for r in rows]
f = lambda v: "%.3g (%.3g-%.3g)" % (statistics.median(v), min(v), max(v))
print("level %s: %d runs, sim %.1f s, wall %s s, %s x real time, peak %s MB"
      % (sys.argv[1], len(rows), rows[0][2], f(wall), f(x), f(mb)))
PY
  rm -rf "$out"
done
