#!/bin/sh
# The frame budget as the issue states it: level 12 (eight cars) at
# 1280x720, offscreen, as the game's loop runs it (present to present), at
# each quality with the world built and the bare track at the highest, then
# the highest quality again with the rasteriser on two threads; the start to
# the first menu frame, each level's visual build and the peak memory.
# Each configuration runs RUNS times (whole processes, taken in turns so a
# busy machine weighs on all alike); printed: the median of the runs'
# medians with their spread (lowest-highest), the median 90th percentile,
# the CPU time a frame costs in all threads (less swayed by other programs
# than the wall time), the triangles sent, and of the engine frame on the
# main thread: its CPU time, its wall time and the part of that it was
# blocked waiting for the rasteriser (the machine's load aside).
#
#   bench/render/frame_budget.sh BENCH_BINARY RUNS [CPUS]
#   e.g. bench/render/frame_budget.sh build/bench/render/bench_race_scene 5 0-7
# CPUS pins the runs with taskset (default: every core).
set -eu
exec python3 - "$@" <<'PY'
import json, os, statistics, subprocess, sys
binary, runs = sys.argv[1], int(sys.argv[2])
cpus = sys.argv[3] if len(sys.argv) > 3 else None
configs = [("quality 4", "RaceSceneFrame/4/1", {}),
           ("quality 3", "RaceSceneFrame/3/1", {}),
           ("quality 2", "RaceSceneFrame/2/1", {}),
           ("quality 1", "RaceSceneFrame/1/1", {}),
           ("quality 4, bare track", "RaceSceneFrame/4/0", {}),
           ("quality 4, LP_NUM_THREADS=2", "RaceSceneFrame/4/1", {"LP_NUM_THREADS": "2"}),
           ("start and level builds", "StartToFirstMenuFrame|BuildLevelWorlds", {})]
got = {name: [] for name, _, _ in configs}
for _ in range(runs):
    for name, filt, extra in configs:
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", **extra)
        cmd = ([ "taskset", "-c", cpus] if cpus else []) + [
            binary, "--benchmark_format=json", "--benchmark_filter=" + filt]
        out = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True).stdout
        merged = {}
        for b in json.loads(out)["benchmarks"]:
            merged.update({k: v for k, v in b.items() if isinstance(v, (int, float))})
        got[name].append(merged)
def fig(rs, key, fmt="%.2f"):
    v = [r[key] for r in rs if key in r]
    if not v:
        return "-"
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(v), min(v), max(v))
print("runs: %d%s" % (runs, ", cpus " + cpus if cpus else ""))
for name, _, _ in configs[:-1]:
    rs = got[name]
    print("%-30s frame %s ms, p90 %s ms, all-thread cpu %s ms, triangles %s" % (
        name, fig(rs, "frame_median_ms"), fig(rs, "frame_p90_ms"), fig(rs, "all_cpu_median_ms"),
        fig(rs, "triangles", "%.0f")))
    print("%-30s main thread: cpu %s ms, wall %s ms, blocked %s ms" % (
        "", fig(rs, "main_cpu_median_ms"), fig(rs, "main_wall_median_ms"),
        fig(rs, "main_blocked_median_ms")))
rs = got[configs[-1][0]]
print("start to first menu frame %s ms; level visuals median %s ms, slowest %s ms" % (
    fig(rs, "first_menu_frame_ms", "%.0f"), fig(rs, "level_median_ms", "%.0f"),
    fig(rs, "level_max_ms", "%.0f")))
print("peak memory, quality 4 run: %s MB" % fig(got["quality 4"], "peak_rss_mb", "%.0f"))
PY
