#!/bin/sh
# Start-up of a headless race on one core: process start to exit of a race
# cut off after one simulated second (start-up, one second of racing and
# teardown; subtract the per-second cost from whole_race.sh for start-up
# alone), median and spread over RUNS of the wall time, the CPU time (user +
# system) and the peak memory.
#
#   bench/startup.sh BINARY[,BINARY...] CORE RUNS [LEVEL]
#
# Several binaries (comma-separated) are run in turn, round by round, so a
# before/after comparison sees the same machine load.
set -eu
data=$(cd "$(dirname "$0")/.." && pwd)/data
exec python3 - "$data" "$@" <<'PY'
import os, statistics, subprocess, sys, tempfile, time
data, binaries, core, runs = sys.argv[1], sys.argv[2].split(","), sys.argv[3], int(sys.argv[4])
level = sys.argv[5] if len(sys.argv) > 5 else "11"
ms = {b: [] for b in binaries}
cpu = {b: [] for b in binaries}
mb = {b: [] for b in binaries}
for _ in range(runs):
    for binary in binaries:
        with tempfile.TemporaryDirectory() as d:
            t0 = time.perf_counter()
            p = subprocess.Popen(["taskset", "-c", core, binary, "--headless", "--quiet", "--data-dir", d,
                                  "race", "--level", level, "--autopilot", "--game-data", data,
                                  "--max-seconds", "1"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, _, usage = os.wait4(p.pid, 0)
            ms[binary].append((time.perf_counter() - t0) * 1000)
            cpu[binary].append((usage.ru_utime + usage.ru_stime) * 1000)
            mb[binary].append(usage.ru_maxrss / 1024)
f = lambda v: "%.1f (%.1f-%.1f)" % (statistics.median(v), min(v), max(v))
for binary in binaries:
    prefix = binary + ": " if len(binaries) > 1 else ""
    print("%slevel %s, one simulated second: %d runs, wall %s ms, CPU %s ms, peak %s MB"
          % (prefix, level, runs, f(ms[binary]), f(cpu[binary]), f(mb[binary])))
PY
