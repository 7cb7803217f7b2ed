#!/bin/sh
# Exporting a replay as a video, process start to exit: wall seconds, peak
# memory and how many times real time, per run, then the median and the
# spread of each. The career's 8-car levels carry the measure (level 12's
# recording, its first SECONDS of race).
#
#   bench/video_export.sh BINARY RUNS [SECONDS [SIZE [FPS]]]
#   LP_NUM_THREADS=2 bench/video_export.sh build/nitrorun 3     # two drawing threads
set -eu
bin=$1 runs=$2 seconds=${3:-60} size=${4:-1280x720} fps=${5:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
i=0
while [ $i -lt "$runs" ]; do
  d=$(mktemp -d)
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy /usr/bin/time -f "%e %M" -o "$out/t$i" \
    "$bin" --quiet --data-dir "$d" --size "$size" replay "$root/tests/replays/level12.rec" \
    --game-data "$root/data" --video "$d/clip.mp4" --fps "$fps" --to "$seconds" >/dev/null
  cat "$out/t$i" >>"$out/all"
  rm -rf "$d"
  i=$((i + 1))
done
python3 - "$out/all" "$seconds" "$size" "$fps" "${LP_NUM_THREADS:-all}" "$(nproc)" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
secs = float(sys.argv[2])
wall = [r[0] for r in rows]; mb = [r[1] / 1024 for r in rows]; x = [secs / w for w in wall]
f = lambda v: "%.3g (%.3g-%.3g)" % (statistics.median(v), min(v), max(v))
print("video %s s of level 12 at %s %s fps, drawing threads %s of %s cores: %d runs, wall %s s, "
      "%s x real time, peak %s MB"
      % (sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], len(rows), f(wall), f(x), f(mb)))
PY
rm -rf "$out"
