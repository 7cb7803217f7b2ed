#!/bin/sh
# Two builds side by side on one core, runs interleaved (A, B, A, B, ...) so
# that the machine's load falls on both alike: CPU time (user + system) and
# wall time of whole headless races, median and range per build, and the
# simulated race seconds per CPU second.
#
#   bench/ab_cpu.sh BINARY_A BINARY_B CORE RUNS LEVEL [MAX_SECONDS]
set -eu
data=$(cd "$(dirname "$0")/.." && pwd)/data
exec python3 - "$data" "$@" <<'PY'
import json, os, statistics, subprocess, sys, tempfile, time
data, a, b, core, runs, level = sys.argv[1:7]
cap = sys.argv[7] if len(sys.argv) > 7 else None
res = {a: ([], [], []), b: ([], [], [])}
for _ in range(int(runs)):
    for binary in (a, b):
        with tempfile.TemporaryDirectory() as d:
            cmd = ["taskset", "-c", core, binary, "--headless", "--quiet", "--data-dir", d, "race",
                   "--level", level, "--autopilot", "--game-data", data, "--json", d + "/r.json"]
            if cap:
                cmd += ["--max-seconds", cap]
            t0 = time.perf_counter()
            p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            _, _, u = os.wait4(p.pid, 0)
            wall = time.perf_counter() - t0
            cpu = u.ru_utime + u.ru_stime
            try:
                sim = max(s["time"] for s in json.load(open(d + "/r.json"))["standings"])
            except Exception:
                sim = float(cap or 0)
            res[binary][0].append(cpu * 1000)
            res[binary][1].append(wall * 1000)
            res[binary][2].append(sim / cpu if cpu > 0 else 0)
f = lambda v: "%.1f (%.1f-%.1f)" % (statistics.median(v), min(v), max(v))
for name, binary in (("A", a), ("B", b)):
    cpu, wall, x = res[binary]
    print("%s level %s%s: %d runs, cpu %s ms, wall %s ms, %s x real time per CPU second"
          % (name, level, " (%s s)" % cap if cap else "", len(cpu), f(cpu), f(wall), f(x)))
PY
