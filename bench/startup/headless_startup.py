#!/usr/bin/env python3
"""Headless start-up time: runs `nitrorun --headless race --level N --autopilot`
many times, each to 1 s of game time (--max-seconds 1: start-up, scene build
and the first second of frames) and, with --whole, to the end of the race.
Prints the median and the spread (min, quartiles, max) of the wall time, in ms.

  bench/startup/headless_startup.py BUILD/nitrorun [--runs 40] [--level 11] [--whole]
                                    [--game-data DIR]

A run that fails for any other reason than the 1 s limit stops the bench
(an older program with newer data refuses the data in a few ms, which would
read as a fast start).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(program, level, whole, data_dir, game_data):
    cmd = [program, "--data-dir", data_dir, "--headless", "--quiet", "--seed", "1",
           "race", "--level", str(level), "--autopilot"]
    if not whole:
        cmd += ["--max-seconds", "1"]
    if game_data:
        cmd += ["--game-data", game_data]
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    t0 = time.perf_counter()
    r = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = (time.perf_counter() - t0) * 1000.0
    limited = r.returncode == 1 and "did not end" in r.stderr
    if not (r.returncode == 0 or (limited and not whole)):
        sys.exit(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()}")
    return elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--level", type=int, default=11)
    ap.add_argument("--whole", action="store_true", help="race to the finish instead of 1 s")
    ap.add_argument("--game-data", help="folder of the game's data (levels, cars)")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        run_once(a.program, a.level, a.whole, d, a.game_data)  # warm the file cache
        times = sorted(run_once(a.program, a.level, a.whole, d, a.game_data) for _ in range(a.runs))
    q = statistics.quantiles(times, n=4)
    print(f"{a.program}: level {a.level}, {'whole race' if a.whole else 'to 1 s'}, {a.runs} runs: "
          f"median {statistics.median(times):.1f} ms (min {times[0]:.1f}, q1 {q[0]:.1f}, q3 {q[2]:.1f}, "
          f"max {times[-1]:.1f})")


if __name__ == "__main__":
    main()
