#!/usr/bin/env python3
"""Parallel scaling: one window timed at several thread counts, in one
invocation, and the speed-up and efficiency (speed-up / N) against one
thread of the same executable.

usage: python3 bench/thread_scaling.py [--build build] [--work bench-work]
                                       [--threads 1,2,4,8,15] [--repeat 2]
                                       [--only W3,W3L,M15]

Cases:
  W1, W2, W4, W5  the workloads of workloads.py over their windows
  W1L  W1's sieve file over [10^12, 10^12 + 2*10^9]
  W5L  W5's sieve file over [10^13, 10^13 + 4*10^7]
  W3   workload W3 of workloads.py (4^n+1 read back from its prepared sieve
       file), its window [10^12, 10^12 + 2*10^8]
  W3L  the same sieve file over [10^12, 10^12 + 2*10^9]
  W3X  the same sieve file over [10^12, 10^12 + 2*10^10]
  M15  a new sieve 3*2^n+1, n = 1 .. 10000, with -M 1000003,1 over
       [10^15, 10^15 + 10^11]: the filter passes one prime in about a
       million, so the step sees almost none and the run is the prime
       source alone

Each window is timed --repeat times at each thread count (the minimum is
taken, as the load of a shared machine only adds time), minus the fixed cost
of the same run over a window of 10^3 at that thread count: reading and
writing the file, the workers' set-up and one chunk's start, with almost no
sieving. (A window of 10^5, the fixed cost of earlier figures, holds tens of
milliseconds of sieving at 10^13 that run mostly one chunk after another
while the first chunks measure their costs: at 15 threads that took the
window's own start off its time and raised W5L's efficiency by about a
twentieth. The last column keeps that figure, for comparison.) All runs
leave the same sieve file or the script says so.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workloads  # noqa: E402

CASES = {
    # name: (workload whose prepared file is read, or None; extra arguments; low; length)
    "W1": ("W1", [], 10**12, 2 * 10**8),
    "W1L": ("W1", [], 10**12, 2 * 10**9),
    "W2": ("W2", [], 10**12, 2 * 10**7),
    "W5": ("W5", [], 10**13, 4 * 10**6),
    "W5L": ("W5", [], 10**13, 4 * 10**7),
    "W4": ("W4", [], 10**15, 10**9),
    "W3": ("W3", [], 10**12, 2 * 10**8),
    "W3L": ("W3", [], 10**12, 2 * 10**9),
    "W3X": ("W3", [], 10**12, 2 * 10**10),
    "M15": (None, ["-n", "1", "-N", "10000", "-M", "1000003,1", "3*2^n+1"], 10**15, 10**11),
}


def timed(tolvane, wdir, args, low, length, threads, output):
    cmd = [tolvane, "-q", "-Z", "-s", "0", "-r", "0", "-m", "18446744073709551615", "-o", output,
           "-p", str(low), "-P", str(low + length), "-t", str(threads)] + args
    seconds, _, _ = workloads.run_rss(cmd, wdir)
    with open(os.path.join(wdir, output), "rb") as f:
        return seconds, f.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", default="bench-work")
    ap.add_argument("--threads", default="1,2,4,8,15")
    ap.add_argument("--repeat", type=int, default=2)
    ap.add_argument("--only", default="W3,W3L,M15")
    a = ap.parse_args()
    tolvane = workloads.find_executable(os.path.abspath(a.build), "tolvane")
    work = os.path.abspath(a.work)
    threads = [int(t) for t in a.threads.split(",")]
    if threads[0] != 1:
        sys.exit("the first thread count must be 1")
    rows = []
    for name in a.only.split(","):
        workload, args, low, length = CASES[name]
        if workload:
            wdir = workloads.prepare(tolvane, work, workload)
            args = args + ["prepared.out"]
        else:
            wdir = os.path.join(work, name)
            os.makedirs(wdir, exist_ok=True)
        best = {}
        outputs = set()
        for r in range(a.repeat):
            for t in threads:
                fixed, _ = timed(tolvane, wdir, args, low, 10**3, t, "scaling.out")
                old_fixed, _ = timed(tolvane, wdir, args, low, 10**5, t, "scaling.out")
                secs, out = timed(tolvane, wdir, args, low, length, t, "scaling.out")
                outputs.add(out)
                f, g, s = best.get(t, (float("inf"), float("inf"), float("inf")))
                best[t] = (min(f, fixed), min(g, old_fixed), min(s, secs))
                print(f"[{name}] repeat {r + 1}/{a.repeat} t={t}: window {secs:.2f} s, fixed {fixed:.2f} s "
                      f"(10^5: {old_fixed:.2f} s)", flush=True)
        if len(outputs) != 1:
            print(f"[{name}] WARNING: the thread counts left different sieve files", flush=True)
        one = max(best[1][2] - best[1][0], 1e-9)
        old_one = max(best[1][2] - best[1][1], 1e-9)
        for t in threads:
            fixed, old_fixed, secs = best[t]
            net = max(secs - fixed, 1e-9)
            old_eff = old_one / max(secs - old_fixed, 1e-9) / t
            rows.append((name, t, secs, fixed, net, one / net, one / net / t, old_eff, len(outputs) == 1))

    print(f"\n{tolvane}, minimum of {a.repeat} repeats\n")
    print("| case | threads | window s | fixed s | net s | speed-up | efficiency | efficiency, 10^5 fixed | same file |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, t, secs, fixed, net, speedup, eff, old_eff, same in rows:
        print(f"| {name} | {t} | {secs:.2f} | {fixed:.2f} | {net:.2f} | {speedup:.2f} | {eff:.2f} | {old_eff:.2f} | "
              f"{'yes' if same else 'NO'} |")


if __name__ == "__main__":
    main()
