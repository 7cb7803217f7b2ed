#!/bin/sh
# Start-up of a headless race on one core: process start to exit of a race
# cut off after one simulated second (start-up, one second of racing and
# teardown; subtract the per-second cost from whole_race.sh for start-up
# alone), median and spread over RUNS, with the peak memory.
#
#   bench/startup.sh BINARY CORE RUNS [LEVEL]
set -eu
data=$(cd "$(dirname "$0")/.." && pwd)/data
exec python3 - "$data" "$@" <<'PY'
import os, statistics, subprocess, sys, tempfile, time
data, binary, core, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
level = sys.argv[5] if len(sys.argv) > 5 else "11"
ms, mb = [], []
for _ in range(runs):
    with tempfile.TemporaryDirectory() as d:
        t0 = time.perf_counter()
        p = subprocess.Popen(["taskset", "-c", core, binary, "--headless", "--quiet", "--data-dir", d, "race",
                              "--level", level, "--autopilot", "--game-data", data, "--max-seconds", "1"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(p.pid, 0)
        ms.append((time.perf_counter() - t0) * 1000)
        mb.append(usage.ru_maxrss / 1024)
f = lambda v: "%.1f (%.1f-%.1f)" % (statistics.median(v), min(v), max(v))
print("level %s, one simulated second: %d runs, wall %s ms, peak %s MB" % (level, runs, f(ms), f(mb)))
PY
