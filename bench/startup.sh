#!/bin/sh
# Start-up of a headless race on one core, median and spread over RUNS:
#   - first frame: process start to the end of the first simulated frame (the
#     first frame that steps the physics, where the track's colliders are
#     built), wall and CPU time, as the program reports it when
#     NITRORUN_FIRST_FRAME_CLOCK is set (older programs report nothing: n/a);
#   - whole run: process start to exit of the race cut off after one simulated
#     second (start-up, one second of racing and teardown), wall time, CPU
#     time (user + system) and peak memory.
#
#   bench/startup.sh BINARY[,BINARY...] CORE RUNS [LEVEL [fresh|saved]]
#
# fresh (the default): every run gets an empty data folder, so its start-up
# includes creating the save database (a dozen disk syncs, which count in the
# wall time but not in the CPU time). saved: every run gets a copy of the data
# folder one earlier run of the same program left, as a player's start has.
#
# Several binaries (comma-separated) are run in turn, round by round, so a
# before/after comparison sees the same machine load.
set -eu
data=$(cd "$(dirname "$0")/.." && pwd)/data
exec python3 - "$data" "$@" <<'PY'
import os, re, shutil, statistics, subprocess, sys, tempfile, time
data, binaries, core, runs = sys.argv[1], sys.argv[2].split(","), sys.argv[3], int(sys.argv[4])
level = sys.argv[5] if len(sys.argv) > 5 else "11"
mode = sys.argv[6] if len(sys.argv) > 6 else "fresh"
if mode not in ("fresh", "saved"):
    sys.exit("startup.sh: the last argument is fresh or saved, not " + mode)
keys = ("ms", "cpu", "mb", "first", "firstcpu")
got = {b: {k: [] for k in keys} for b in binaries}
stamp = re.compile(r"first frame done at monotonic ([0-9.]+) s, CPU ([0-9.]+) s")
env = dict(os.environ, NITRORUN_FIRST_FRAME_CLOCK="1", SDL_VIDEODRIVER="offscreen",
           SDL_AUDIODRIVER="dummy")
def command(binary, d):
    return ["taskset", "-c", core, binary, "--headless", "--quiet", "--data-dir", d, "race",
            "--level", level, "--autopilot", "--game-data", data, "--max-seconds", "1"]
templates = {}
if mode == "saved":
    for binary in binaries:
        templates[binary] = tempfile.mkdtemp()
        subprocess.run(command(binary, templates[binary]), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)
for _ in range(runs):
    for binary in binaries:
        with tempfile.TemporaryDirectory() as d, tempfile.TemporaryFile() as err:
            if mode == "saved":
                shutil.copytree(templates[binary], d, dirs_exist_ok=True)
            t0 = time.clock_gettime(time.CLOCK_MONOTONIC)
            p = subprocess.Popen(command(binary, d), stdout=subprocess.DEVNULL, stderr=err, env=env)
            _, _, usage = os.wait4(p.pid, 0)
            g = got[binary]
            g["ms"].append((time.clock_gettime(time.CLOCK_MONOTONIC) - t0) * 1000)
            g["cpu"].append((usage.ru_utime + usage.ru_stime) * 1000)
            g["mb"].append(usage.ru_maxrss / 1024)
            err.seek(0)
            m = stamp.search(err.read().decode(errors="replace"))
            if m:
                g["first"].append((float(m.group(1)) - t0) * 1000)
                g["firstcpu"].append(float(m.group(2)) * 1000)
for t in templates.values():
    shutil.rmtree(t, ignore_errors=True)
f = lambda v: "%.1f (%.1f-%.1f)" % (statistics.median(v), min(v), max(v)) if v else "n/a"
for binary in binaries:
    g = got[binary]
    prefix = binary + ": " if len(binaries) > 1 else ""
    print("%slevel %s, %s data folder, %d runs: first frame wall %s ms, CPU %s ms; one simulated second to exit "
          "wall %s ms, CPU %s ms, peak %s MB"
          % (prefix, level, mode, runs, f(g["first"]), f(g["firstcpu"]), f(g["ms"]), f(g["cpu"]),
             f(g["mb"])))
PY
