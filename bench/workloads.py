#!/usr/bin/env python3
"""Whole-run benchmark: fixed workloads timed over a fixed prime window.

Each workload first prepares a realistic sieve file (a new sieve taken to a
moderate depth, so Q and the survivors are what a user resumes from), then
times a window of the 64-bit phase read back from that file. The fixed cost
of a run (reading, set-up, prime table) is measured with a tiny window and
subtracted. Unit costs for the cost model come from the microbenchmarks of the
same build, run in the same invocation.

usage: python3 bench/workloads.py [--build build] [--work bench-work]
                                  [--threads 1,2,4,8,0] [--only W1,W2]
       python3 bench/workloads.py --compare OLD,NEW --build build --work DIR
                                  [--threads N] [--repeat R] [--only W1,W2]

       python3 bench/workloads.py --across-2-51 --build build [--work DIR]
                                  [--threads N] [--repeat R] [--only W1,W2]

The third form times each workload's window length just below 2^51, where
the floating-point step ends, and just above, where the exact one begins.

The second form times the same windows with two tolvane executables, OLD
and NEW, on sieve files prepared once (by OLD), and prints the time per
prime of each and their ratio OLD/NEW; bench/compare.sh builds both and
calls it. The executables are found by name anywhere under a build tree, so
the tree's layout does not matter.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time

WORKLOADS = {
    # name: (new-sieve arguments, preparation depth, window low, window length)
    "W1": (["-n", "1000", "-N", "100000", "1396*5^n-1"], 10**9, 10**12, 2 * 10**8),
    "W2": (["-n", "1", "-N", "2000000"] + [f"{k}*2^n-1" for k in range(3, 103, 2)],
           10**7, 10**12, 2 * 10**7),
    "W3": (["-n", "1000", "-N", "200000", "4^n+1"], 10**9, 10**12, 2 * 10**8),
    "W4": (["-n", "1", "-N", "10000", "3*2^n+1"], 10**9, 10**15, 10**9),
    # The many-sequence workload: all 200 sequences are accepted (9*2^n-1 and
    # 81*2^n-1 draw a warning about algebraic factors and are sieved anyway).
    "W5": (["-n", "1", "-N", "200000"] + [f"{k}*2^n{c}" for k in range(3, 202, 2) for c in ("+1", "-1")],
           10**8, 10**13, 4 * 10**6),
}


def find_executable(build, name):
    """The newest executable regular file called name under build, outside
    CMake's own directories, so that a target may live in any subdirectory."""
    found = []
    for root, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        path = os.path.join(root, name)
        if name in files and os.path.isfile(path) and os.access(path, os.X_OK):
            found.append(path)
    if not found:
        sys.exit(f"no executable named {name} under {build}")
    return max(found, key=os.path.getmtime)


def run_rss(cmd, cwd):
    """Runs cmd and returns (seconds, peak RSS KiB, output) using wait4."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = b""
    while True:
        chunk = proc.stdout.read(65536)
        if not chunk:
            break
        out += chunk
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - start
    text = out.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit(f"command failed ({proc.returncode}): {' '.join(cmd)}\n{text[-2000:]}")
    return seconds, usage.ru_maxrss, text


def prepare(tolvane, work, name):
    args, depth, _, _ = WORKLOADS[name]
    wdir = os.path.join(work, name)
    os.makedirs(wdir, exist_ok=True)
    stamp = os.path.join(wdir, "prepared.txt")
    want = " ".join(args) + f" -P {depth}"
    if os.path.exists(stamp) and open(stamp).read() == want:
        return wdir
    print(f"[{name}] preparing: tolvane {want}", flush=True)
    run_rss([tolvane, "-q", "-Z", "-s", "0", "-o", "prepared.out",
             "-P", str(depth)] + args, wdir)
    with open(stamp, "w") as f:
        f.write(want)
    return wdir


def parse_setup(text):
    info = {}
    m = re.search(r"using (\d+) baby steps, (\d+) giant steps", text)
    if m:
        info["baby"], info["giant"] = int(m.group(1)), int(m.group(2))
    m = re.search(r"into (\d+) base \d+\^(\d+) subsequence", text)
    info["subsequences"] = int(m.group(1)) if m else None
    info["q"] = int(m.group(2)) if m else 1
    m = re.search(r"Using a hashtable of (\d+)", text)
    info["slots"] = int(m.group(1)) if m else None
    info["filtered"] = "Filtering for primes" in text
    return info


def bit_array_bytes(name, info):
    """Bytes of the term bit arrays: one bit per m of every subsequence."""
    args = WORKLOADS[name][0]
    nmin = int(args[args.index("-n") + 1])
    nmax = int(args[args.index("-N") + 1])
    q = info.get("q", 1)
    subs = info.get("subsequences") or len([x for x in args if "^" in x])
    return subs * ((nmax // q - nmin // q + 1 + 31) // 32 + 1) * 4


def count_primes(build, low, high):
    out = subprocess.run([find_executable(build, "count_primes"), str(low), str(high)],
                         capture_output=True, text=True, check=True).stdout
    return int(out.strip())


def window_run(tolvane, wdir, low, length, threads, output="window.out"):
    cmd = [tolvane, "-v", "-Z", "-s", "0", "-r", "0",
           "-m", "18446744073709551615", "-o", output,
           "-p", str(low), "-P", str(low + length)]
    if threads != 1:
        cmd += ["-t", str(threads)]
    cmd.append("prepared.out")
    return run_rss(cmd, wdir)


def microbench(build, table_sizes):
    env = dict(os.environ, TOLVANE_BENCH_TABLE_SIZES=",".join(str(s) for s in sorted(table_sizes)))
    out = subprocess.run([find_executable(build, "tolvane_bench"),
                          "--benchmark_filter=mulmod64_independent/1024|powmod64$|invmod64$|prime_source/1[25]/|"
                          "hashtable_insert/|hashtable_lookup/|hashtable_clear/",
                          "--benchmark_format=json"],
                         capture_output=True, text=True, check=True, env=env).stdout
    data = json.loads(out)
    costs = {}
    for b in data["benchmarks"]:
        ns_per_item = 1e9 / b["items_per_second"] if b.get("items_per_second") else b["real_time"]
        costs[b["name"]] = ns_per_item
    return costs


def workload_bench(build, wdir, low):
    """The workload's figures from the benchmarks on the set-up of its
    prepared sieve file: the in-process step cost; the old model's
    preparation, share accepted by the prime filter, mean active
    subsequences and share searched (BM_workload_prepare); and the step
    model's counts per accepted prime (BM_workload_counts) and unit costs
    (BM_workload_unit: chain, insert, giant, lookup, the direct test's
    power per element;
    BM_workload_prepare_unskipped; BM_workload_power_residue/4 and /5, the
    plan's filter on the full lists and on their first entries)."""
    env = dict(os.environ, TOLVANE_BENCH_SIEVE="prepared.out", TOLVANE_BENCH_LOW=str(low))
    out = subprocess.run([find_executable(build, "tolvane_bench"),
                          "--benchmark_filter=BM_workload_(step|prepare|prepare_unskipped|counts/.*|unit/.*"
                          "|power_residue/[45])$",
                          "--benchmark_format=json"],
                         capture_output=True, text=True, check=True, env=env, cwd=wdir).stdout
    info = {"units": {}, "filter": {}}
    unit_names = {"0": "chain", "1": "insert", "2": "giant", "3": "lookup", "4": "direct"}
    for b in json.loads(out)["benchmarks"]:
        name = b["name"]
        if b.get("error_occurred"):
            continue
        ns = 1e9 / b["items_per_second"] if b.get("items_per_second") else float("nan")
        if name == "BM_workload_prepare":
            info.update(prepare=ns, accepted=b["accepted"], active=b["active"], searched=b["searched"])
        elif name == "BM_workload_step":
            info["step"] = ns
        elif name == "BM_workload_prepare_unskipped":
            info["prepare_unskipped"] = ns
        elif name.startswith("BM_workload_counts"):
            info["counts"] = {k: b[k] for k in COUNT_NAMES if k in b}
        elif name.startswith("BM_workload_unit/"):
            info["units"][unit_names[name.split("/")[1]]] = ns
            info["units"]["at_baby"], info["units"]["at_width"] = b["baby"], b["width"]
        elif name.startswith("BM_workload_power_residue/"):
            info["filter"][name.split("/")[1]] = (ns, b["listed"])
    return info


# The counters of BM_workload_counts, per accepted prime.
COUNT_NAMES = ("accepted", "exact", "table", "searched", "listed", "filter_primes", "filter_pairs",
               "direct_primes", "direct_pairs", "pairs", "residue_searched", "shifts", "chain", "baby",
               "giant_products", "lookups", "mean_baby", "giant_width", "baby_agrees")


def step_model(r, costs):
    """The model of the step as it runs now, per produced prime, and its
    terms: the preparation without the filter, the filter (per prime it
    decides and per entry past the first), the direct test's powers, the
    baby chain and insertions, the giant products and the look-ups, and the
    residue search's shifts, each a count of BM_workload_counts times a
    unit cost of the same invocation."""
    c, u = r["counts"], r["units"]
    terms = {"prep": r["prepare_unskipped"]}
    f = r["filter"]
    if "4" in f and "5" in f and c["filter_primes"] > 0:
        (full_ns, full_listed), (first_ns, first_listed) = f["4"], f["5"]
        per_prime = first_ns / max(first_listed, 1e-9)
        per_pair = max(full_ns - first_ns, 0.0) / max(full_listed - first_listed, 1e-9)
        terms["filter"] = c["filter_primes"] * per_prime + (c["filter_pairs"] - c["filter_primes"]) * per_pair
        r["filter_units"] = (per_prime, per_pair)
    else:
        terms["filter"] = 0.0
        r["filter_units"] = (float("nan"), float("nan"))
    terms["direct"] = c["direct_pairs"] * u["direct"]
    terms["baby"] = c["chain"] * u["chain"] + c["baby"] * u["insert"]
    terms["giant"] = c["giant_products"] * u["giant"] + c["lookups"] * u["lookup"]
    terms["shifts"] = c["shifts"] * costs.get("BM_mulmod64_independent/1024", float("nan"))
    model = c["accepted"] * sum(terms.values())
    return model, {k: c["accepted"] * v for k, v in terms.items()}


def nearest(costs, prefix, size, suffix=""):
    best = None
    for name, value in costs.items():
        m = re.fullmatch(re.escape(prefix) + r"(\d+)" + re.escape(suffix), name)
        if m:
            d = abs(int(m.group(1)) - size)
            if best is None or d < best[0]:
                best = (d, value)
    return best[1] if best else float("nan")


# The options the runs above pass, which both sides of a comparison must know.
PREPARE_OPTIONS = {"-q", "-Z", "-s", "-o", "-P", "-n", "-N"}
WINDOW_OPTIONS = {"-v", "-Z", "-s", "-r", "-m", "-o", "-p", "-P", "-t"}


def help_options(tolvane):
    """The short options tolvane --help lists."""
    proc = subprocess.run([tolvane, "--help"], capture_output=True, text=True)
    return set(re.findall(r"^\s*(-[A-Za-z0-9])[\s,]", proc.stdout + proc.stderr, re.M))


def compare(exes, labels, build, work, names, threads, repeat):
    """Times every workload's window with both executables on one prepared
    sieve file and prints ns per prime of each and the ratio old/new.

    Each repeat runs the tiny window and the window with both executables,
    alternating which goes first; the minimum over the repeats of each is
    taken, as the load of a shared machine only adds time."""
    for exe in exes:
        missing = (PREPARE_OPTIONS | WINDOW_OPTIONS) - help_options(exe)
        if threads == 1:
            missing.discard("-t")
        if missing:
            sys.exit(f"{exe} --help does not list {' '.join(sorted(missing))}")
    rows = []
    for name in names:
        wdir = prepare(exes[0], work, name)
        _, _, low, length = WORKLOADS[name]
        primes = count_primes(build, low, low + length)
        base = [float("inf")] * 2
        window = [float("inf")] * 2
        for r in range(repeat):
            for i in ((0, 1) if r % 2 == 0 else (1, 0)):
                out = f"window-{i}.out"
                base[i] = min(base[i], window_run(exes[i], wdir, low, 10**5, threads, out)[0])
                window[i] = min(window[i], window_run(exes[i], wdir, low, length, threads, out)[0])
            print(f"[{name}] repeat {r + 1}/{repeat}: best window {window[0]:.2f} / {window[1]:.2f} s, "
                  f"best fixed {base[0]:.2f} / {base[1]:.2f} s", flush=True)
        with open(os.path.join(wdir, "window-0.out"), "rb") as f0, \
             open(os.path.join(wdir, "window-1.out"), "rb") as f1:
            same = f0.read() == f1.read()
        if not same:
            print(f"[{name}] WARNING: the two executables left different survivors", flush=True)
        ns = [max(window[i] - base[i], 1e-9) / primes * 1e9 for i in (0, 1)]
        rows.append((name, primes, window, base, ns, same))

    print(f"\nthreads {threads}, minimum of {repeat} repeats; ratio > 1: {labels[1]} is faster\n")
    print(f"| workload | primes | {labels[0]} ns/prime | {labels[1]} ns/prime | ratio | same survivors |")
    print("|---|---|---|---|---|---|")
    for name, primes, window, base, ns, same in rows:
        print(f"| {name} | {primes} | {ns[0]:.1f} | {ns[1]:.1f} | {ns[0] / ns[1]:.3f} | "
              f"{'yes' if same else 'NO'} |")


EXACT_START = 2**51


def across_2_51(tolvane, build, work, names, threads, repeat):
    """Times each workload's window length just below 2^51 (the floating-point
    step) and just above it (the exact step) with one executable on the same
    prepared sieve file, each side minus its own tiny window, alternating
    the sides; ratio = above / below, the cost of the exact arithmetic."""
    rows = []
    for name in names:
        wdir = prepare(tolvane, work, name)
        _, _, _, length = WORKLOADS[name]
        lows = (EXACT_START - length, EXACT_START)
        primes = [count_primes(build, lows[0], EXACT_START - 1), count_primes(build, lows[1], lows[1] + length)]
        base = [float("inf")] * 2
        window = [float("inf")] * 2
        for r in range(repeat):
            for i in ((0, 1) if r % 2 == 0 else (1, 0)):
                high = EXACT_START - 1 if i == 0 else lows[1] + length
                base[i] = min(base[i], window_run(tolvane, wdir, high - 10**5, 10**5, threads)[0])
                window[i] = min(window[i], window_run(tolvane, wdir, lows[i], high - lows[i], threads)[0])
            print(f"[{name}] repeat {r + 1}/{repeat}: best window {window[0]:.2f} / {window[1]:.2f} s, "
                  f"best fixed {base[0]:.2f} / {base[1]:.2f} s", flush=True)
        ns = [max(window[i] - base[i], 1e-9) / primes[i] * 1e9 for i in (0, 1)]
        rows.append((name, primes, ns))

    print(f"\nthreads {threads}, minimum of {repeat} repeats; ratio = above / below\n")
    print("| workload | primes below / above | below 2^51 ns/prime | above 2^51 ns/prime | ratio |")
    print("|---|---|---|---|---|")
    for name, primes, ns in rows:
        print(f"| {name} | {primes[0]} / {primes[1]} | {ns[0]:.1f} | {ns[1]:.1f} | {ns[1] / ns[0]:.3f} |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", default="bench-work")
    ap.add_argument("--threads", default="1")
    ap.add_argument("--only", default="W1,W2,W3,W4,W5")
    ap.add_argument("--compare", metavar="OLD,NEW", help="two tolvane executables to time against each other")
    ap.add_argument("--labels", default="old,new", help="the names of OLD and NEW in the table")
    ap.add_argument("--repeat", type=int, default=3, help="repeats of a comparison (the minimum is taken)")
    ap.add_argument("--across-2-51", action="store_true",
                    help="time each window's length just below and just above 2^51")
    a = ap.parse_args()
    build, work = os.path.abspath(a.build), os.path.abspath(a.work)
    names = a.only.split(",")
    for name in names:
        if name not in WORKLOADS:
            sys.exit(f"unknown workload {name}; known: {','.join(WORKLOADS)}")
    threads = [int(t) for t in a.threads.split(",")]

    if a.compare:
        exes = [os.path.abspath(e) for e in a.compare.split(",")]
        labels = a.labels.split(",")
        if len(exes) != 2 or len(labels) != 2 or len(threads) != 1 or a.repeat < 1:
            sys.exit("--compare takes two executables, --labels two names, --threads one count")
        compare(exes, labels, build, work, names, threads[0], a.repeat)
        return

    tolvane = find_executable(build, "tolvane")
    if a.across_2_51:
        if len(threads) != 1 or a.repeat < 1:
            sys.exit("--across-2-51 takes one thread count")
        across_2_51(tolvane, build, work, names, threads[0], a.repeat)
        return
    results = {}
    for name in names:
        wdir = prepare(tolvane, work, name)
        _, _, low, length = WORKLOADS[name]
        primes = count_primes(build, low, low + length)
        base_s, _, _ = window_run(tolvane, wdir, low, 10**5, 1)
        bench = workload_bench(build, wdir, low)
        for t in threads:
            secs, rss, text = window_run(tolvane, wdir, low, length, t)
            info = parse_setup(text)
            info.update(bench)
            per_prime = max(secs - base_s, 1e-9) / primes * 1e9
            results[(name, t)] = dict(info, seconds=secs, base=base_s, primes=primes,
                                      ns_per_prime=per_prime, primes_per_second=primes / max(secs - base_s, 1e-9),
                                      rss_kib=rss, bits_bytes=bit_array_bytes(name, info))
            print(f"[{name} t={t}] {secs:.2f} s (fixed {base_s:.2f} s), {primes} primes, "
                  f"{per_prime:.1f} ns/prime, peak RSS {rss / 1024:.1f} MiB, setup {info}", flush=True)

    sizes = {r["baby"] for r in results.values() if r.get("baby")}
    costs = microbench(build, sizes | {1000, 30000})
    mul = costs.get("BM_mulmod64_independent/1024", float("nan"))
    print("\nunit costs (ns):", json.dumps(costs, indent=1))

    print("\nThe step's model per produced prime = accepted * (preparation + filter + direct test"
          " + chain * chain_ns + inserted * insert_ns + giant products * giant_ns + look-ups * lookup_ns"
          " + shifts * mulmod), counts per accepted prime from BM_workload_counts, unit costs from"
          " BM_workload_unit, BM_workload_prepare_unskipped and BM_workload_power_residue/4,5"
          "\n(the old model: accepted * (searched * baby * (mulmod + insert)"
          " + giant * active * (mulmod + lookup) + preparation))")
    print("\nThe prime source's own cost per prime it hands on (BM_prime_source over 10^9 above 10^12, or"
          " above 10^15 for a window there; without a prime filter) is not in the model; the column 'with"
          " the source' is ns/prime over model + that cost.")
    print("\n| workload | threads | ns/prime | model ns/prime | ratio | in-process step ns | step / model "
          "| prime source ns | ratio with the source | old model ns | old ratio | primes/s | peak RSS MiB "
          "| RSS limit MiB |")
    print("|" + "---|" * 14)
    for (name, t), r in results.items():
        model, terms = step_model(r, costs)
        r["model"], r["terms"] = model, terms
        old = float("nan")
        if r.get("baby"):
            ins = nearest(costs, "BM_hashtable_insert/", r["baby"])
            look = nearest(costs, "BM_hashtable_lookup/", r["baby"], "/0")
            old = r["accepted"] * (r["searched"] * r["baby"] * (mul + ins)
                                   + r["giant"] * r["active"] * (mul + look) + r["prepare"])
        step = r["step"] * r["accepted"]
        low = WORKLOADS[name][2]
        source = costs.get(f"BM_prime_source/{15 if low >= 10**15 else 12}/iterations:1", float("nan"))
        print(f"| {name} | {t} | {r['ns_per_prime']:.1f} | {model:.1f} | {r['ns_per_prime'] / model:.2f} | "
              f"{step:.1f} | {step / model:.2f} | {source:.1f} | {r['ns_per_prime'] / (model + source):.2f} | "
              f"{old:.1f} | {r['ns_per_prime'] / old:.2f} | "
              f"{r['primes_per_second']:.3g} | {r['rss_kib'] / 1024:.1f} | "
              f"{(1.5 * r['bits_bytes'] / 2**20 + 64):.1f} |")

    def first_thread_table(title, columns, cells):
        """A table of the runs at the first thread count, a row per workload."""
        print(title)
        print("| " + " | ".join(columns) + " |")
        print("|" + "---|" * len(columns))
        for (name, t), r in results.items():
            if t == threads[0]:
                print("| " + " | ".join([name] + cells(r)) + " |")

    def terms(r):
        x = r["terms"]
        return [f"{x[k]:.1f}" for k in ("prep", "filter", "direct", "baby", "giant", "shifts")]

    first_thread_table("\nThe model's terms, ns per produced prime:\n",
                       ["workload", "prep", "filter", "direct test", "baby chain + insert",
                        "giant products + look-ups", "shifts"], terms)

    def counts(r):
        c = r["counts"]
        return ["exact" if c["exact"] else "floating", f"{c['accepted']:.3f}", f"{c['searched']:.3f}",
                f"{c['residue_searched']:.3f}", f"{c['listed']:.1f}", f"{c['filter_primes']:.3f}",
                f"{c['direct_pairs']:.1f}", f"{c['pairs']:.1f}", f"{c['mean_baby']:.0f} of {c['table']:.0f}",
                f"{c['chain']:.1f}", f"{c['baby']:.1f}", f"{c['giant_products']:.1f}", f"{c['lookups']:.1f}",
                f"{c['shifts']:.1f}", f"{c['baby_agrees']:.4f}"]

    first_thread_table("\nThe counts per accepted prime (BM_workload_counts):\n",
                       ["workload", "step", "accepted", "searched", "residue of m", "listed", "filter primes",
                        "direct pairs", "pairs", "mean baby", "chain", "inserted", "giant products", "look-ups",
                        "shifts", "baby as the step's"], counts)

    def units(r):
        u = r["units"]
        fp, fe = r["filter_units"]
        return [f"{u['chain']:.3f}", f"{u['insert']:.3f}", f"{u['giant']:.3f}", f"{u['lookup']:.3f}",
                f"{u['direct']:.1f}", f"{u['at_baby']:.0f}, {u['at_width']:.0f}", f"{fp:.1f}", f"{fe:.2f}",
                f"{r['prepare_unskipped']:.1f}"]

    first_thread_table("\nThe unit costs, ns (per element at the mean baby count and giant width; the filter per prime"
                       " it decides and per entry past the first):\n",
                       ["workload", "chain", "insert", "giant", "look-up", "direct test power", "at baby, width",
                        "filter/prime", "filter/entry", "prep (no filter)"], units)


if __name__ == "__main__":
    main()
