#!/usr/bin/env python3
"""Runs every benchmark of CorvNotif side by side and reports ratios.

Each figure is the median of five or more repetitions, reported as a ratio
to its baseline measured in the same run, with the range that the fastest and
slowest repetition give. Prints the tables, writes the raw figures as CSV and
a picture into docs/, and puts the tables into docs/BENCHMARKS.md.

    run_benchmarks.py <bench build dir> <docs dir> [--repetitions N]
"""

import argparse
import csv
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

CONTENDERS = ["CorvNotif", "Poco", "Asio", "Moodycamel", "StdQueue"]
SHOWN = {"CorvNotif": "CorvNotif", "Poco": "raw POCO", "Asio": "asio", "Moodycamel": "moodycamel",
         "StdQueue": "mutex+cv"}

class RawFigures:
    """Every measured value, one row each, for docs/benchmarks.csv."""

    HEADER = ["section", "contender", "case", "repetition", "value", "unit"]

    def __init__(self):
        self.rows = []

    def record(self, section, contender, case, repetition, value, unit):
        self.rows.append([section, contender, case, repetition, value, unit])

    def write(self, path):
        with open(path, "w", newline="") as handle:
            writer = csv.writer(handle)
            writer.writerow(self.HEADER)
            writer.writerows(self.rows)


def run_google_benchmark(binary, repetitions, env, extra=()):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    command = [binary, f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
               f"--benchmark_out={path}", "--benchmark_out_format=json", *extra]
    subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
    with open(path) as handle:
        data = json.load(handle)
    os.unlink(path)
    return [b for b in data["benchmarks"] if b.get("run_type") == "iteration"]


def ratio_text(values, baseline_median, higher_is_better=True):
    """Median ratio with the range of the repetitions, as text."""
    median = statistics.median(values)
    if higher_is_better:
        ratio, low, high = median / baseline_median, min(values) / baseline_median, max(values) / baseline_median
    else:
        ratio, low, high = baseline_median / median, baseline_median / max(values), baseline_median / min(values)
    return f"{ratio:.2f} ({low:.2f}–{high:.2f})", ratio, low


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as handle:
            for line in handle:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"cpus": os.cpu_count(), "model": model, "load": os.getloadavg(), "kernel": platform.release()}


def hand_off(build, repetitions, env, raw):
    results = run_google_benchmark(f"{build}/corvnotif_bench_handoff", repetitions, env)
    cells = {}
    trips = {}
    for bench in results:
        name = bench["name"]
        match = re.match(r"HandOff<(\w+)Contender>/P:(\d+)/W:(\d+)/cost_us:(\d+)", name)
        if match:
            contender, p, w, cost = match.group(1), int(match.group(2)), int(match.group(3)), int(match.group(4))
            rate = bench["items_per_second"]
            cells.setdefault((p, cost, w), {}).setdefault(contender, []).append(rate)
            raw.record("handoff", contender, f"P={p} W={w} cost={cost}us", bench["repetition_index"], rate, "msg/s")
            continue
        match = re.match(r"RoundTrip<(\w+)Contender>", name)
        if match:
            contender = match.group(1)
            trips.setdefault(contender, {"median": [], "p99": []})
            trips[contender]["median"].append(bench["median_ns"])
            trips[contender]["p99"].append(bench["p99_ns"])
            raw.record("roundtrip", contender, "median", bench["repetition_index"], bench["median_ns"], "ns")
            raw.record("roundtrip", contender, "p99", bench["repetition_index"], bench["p99_ns"], "ns")
    return cells, trips


def end_runs(build, repetitions, env, raw):
    cases = [("idle", 1), ("idle", 4), ("idle", 16), ("pending", 10**4), ("pending", 10**5), ("pending", 10**6)]
    figures = {}
    for repetition in range(repetitions):
        for mode, count in cases:
            for contender in ("poco", "poco-stopall", "corvnotif"):
                out = subprocess.run([f"{build}/corvnotif_bench_end", contender, mode, str(count)], env=env,
                                     check=True, capture_output=True, text=True).stdout
                values = dict(item.split("=") for item in out.split())
                entry = figures.setdefault((mode, count), {}).setdefault(contender, {"seconds": [], "bytes": [],
                                                                                     "quits": 0})
                entry["seconds"].append(float(values["end_seconds"]))
                entry["quits"] = int(values["quits_posted"])
                if mode == "pending":
                    grown = (int(values["rss_posted_kib"]) - int(values["rss_before_kib"])) * 1024
                    entry["bytes"].append(grown / count)
                raw.record("end", contender, f"{mode} {count}", repetition, float(values["end_seconds"]), "s")
    return figures


def debug_stream(build, repetitions, env, scratch, raw):
    stream_file = os.path.join(scratch, "debugstream.log")
    floor_file = os.path.join(scratch, "floor.log")
    to_file = dict(env, DEBUGSTREAM=stream_file, BENCH_FLOOR_FILE=floor_file)
    off = dict(env, DEBUGSTREAM="off", BENCH_FLOOR_FILE=floor_file)
    # Lines and bare writes to /dev/null: the same system call, with no file
    # behind it to push the line's own code and data out of the caches.
    to_null = dict(env, DEBUGSTREAM="/dev/null", BENCH_FLOOR_FILE=floor_file)
    binary = f"{build}/corvnotif_bench_debugstream"
    figures = {}
    for label, run_env, extra in (
            ("file", to_file, ["--benchmark_min_time=0.2"]),
            ("off", off, ["--benchmark_min_time=0.2",
                          "--benchmark_filter=^(DebugStreamLine/real_time/threads:[0-9]+|Comparison|BareComparison)$"]),
            ("null", to_null, ["--benchmark_min_time=0.2",
                               "--benchmark_filter=^LineAboveTheWrite/real_time/threads:1$"])):
        for bench in run_google_benchmark(binary, repetitions, run_env, extra):
            name = bench["run_name"] if "run_name" in bench else bench["name"]
            name = re.sub(r"/repeats:\d+", "", name)
            key = f"{name} [{label}]"
            figures.setdefault(key, []).append(bench)
            raw.record("debugstream", key, "items_per_second", bench["repetition_index"], bench["items_per_second"],
                   "1/s")
            for counter in ("line_ns", "write_ns"):
                if counter in bench:
                    raw.record("debugstream", key, counter, bench["repetition_index"], bench[counter], "ns")
        for path in (stream_file, floor_file):
            if os.path.exists(path):
                os.unlink(path)
    return figures


def callgrind(build, raw):
    if not shutil.which("valgrind"):
        return None
    counts = {}
    for contender in ("poco", "corvnotif"):
        for n in (1000, 6000):
            result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                     f"{build}/corvnotif_bench_callgrind", contender, str(n)],
                                    env=dict(os.environ, DEBUGSTREAM="off"), capture_output=True, text=True,
                                    check=True)
            match = re.search(r"Collected : (\d+)", result.stderr)
            counts[(contender, n)] = int(match.group(1))
    per = {c: (counts[(c, 6000)] - counts[(c, 1000)]) / 5000 for c in ("poco", "corvnotif")}
    for contender, value in per.items():
        raw.record("callgrind", contender, "instructions per notification", 0, value, "Ir")
    return per


def plot(cells, docs):
    if not shutil.which("gnuplot"):
        print("gnuplot not found: no picture")
        return False
    data = os.path.join(docs, "benchmarks-plot.dat")
    present = present_contenders(cells)
    with open(data, "w") as handle:
        handle.write("# W " + " ".join(present) + "\n")
        for w in (1, 2, 4, 8, 16):
            row = [str(w)]
            for contender in present:
                values = cells.get((4, 1, w), {}).get(contender)
                row.append(f"{statistics.median(values) / 1e6:.4f}" if values else "NaN")
            handle.write(" ".join(row) + "\n")
    lines = ", ".join(f"'{data}' using 1:{i + 2} with linespoints title '{SHOWN[c]}'" for i, c in enumerate(present))
    script = f"""set terminal png size 900,540
set output '{os.path.join(docs, "benchmarks.png")}'
set title 'Hand-off throughput, 4 producers, 1 us of work per message (median of the repetitions)'
set xlabel 'workers'
set ylabel 'million messages per second'
set logscale x 2
set key outside right
set grid
plot {lines}
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.unlink(data)
    return True


def present_contenders(cells):
    """The contenders measured in this run, in the order of CONTENDERS."""
    return [c for c in CONTENDERS if any(c in cells[k] for k in cells)]


def machine_text(info, repetitions):
    return [f"Machine: {info['cpus']} CPUs ({info['model']}), Linux {info['kernel']}, "
            f"load average {info['load'][0]:.2f} at the start and {info['end_load'][0]:.2f} at the end. "
            f"Every figure is the median of {repetitions} repetitions, interleaved at random, as a ratio to its "
            f"baseline from the same run, with the range of the repetitions in brackets.",
            ""]


def hand_off_table(cells):
    present = present_contenders(cells)
    others = [c for c in present if c != "Poco"]
    missing = [SHOWN[c] for c in CONTENDERS if c not in present]
    out = ["### Hand-off throughput: messages per second, as a ratio to raw POCO (higher is better)", ""]
    if missing:
        out += [f"Not installed, so not measured: {', '.join(missing)}.", ""]
    for p in (4, 1):
        for cost in (0, 1, 10, 100):
            out += [f"P = {p} producers, {cost} µs of work per message",
                    "",
                    "| W | raw POCO (msg/s) | " + " | ".join(SHOWN[c] for c in others) + " |",
                    "|---|---|" + "---|" * len(others)]
            for w in (1, 2, 4, 8, 16):
                cell = cells.get((p, cost, w), {})
                if "Poco" not in cell:
                    continue
                base = statistics.median(cell["Poco"])
                row = [str(w), f"{base:,.0f}"]
                for contender in others:
                    row.append(ratio_text(cell[contender], base)[0] if contender in cell else "–")
                out.append("| " + " | ".join(row) + " |")
            out.append("")
    return out


def round_trip_table(trips, present):
    out = ["### Round trip, one producer and one worker: latency as a ratio to raw POCO (lower is better)",
           "",
           "| contender | median (ns) | ratio | p99 (ns) | ratio |",
           "|---|---|---|---|---|"]
    base_median = statistics.median(trips["Poco"]["median"])
    base_p99 = statistics.median(trips["Poco"]["p99"])
    for contender in present:
        median = statistics.median(trips[contender]["median"])
        p99 = statistics.median(trips[contender]["p99"])
        out.append(f"| {SHOWN[contender]} | {median:,.0f} | {median / base_median:.2f} | {p99:,.0f} | "
                   f"{p99 / base_p99:.2f} |")
    out.append("")
    return out


def end_table(ends):
    out = ["### End(): each run in a fresh process, as a ratio of time to the same steps on raw POCO (lower is better)",
           "",
           "Raw POCO: the urgent quits, the wake-up, the join and the drain. With `stopAll()`: the same, then the "
           "pool's `stopAll()`, which `End()` does too so that no thread of the library is left: the floor that "
           "`End()` is held to.",
           "",
           "| case | raw POCO (µs) | with `stopAll()` (µs) | CorvNotif (µs) | ratio to raw POCO (range) | "
           "ratio to `stopAll()` floor (range) | quits posted | bytes per pending notification |",
           "|---|---|---|---|---|---|---|---|"]

    def ratio(ours, base):
        return f"{statistics.median(ours) / base:.2f} ({min(ours) / base:.2f}–{max(ours) / base:.2f})"

    for (mode, count), entry in ends.items():
        base = statistics.median(entry["poco"]["seconds"])
        floor = statistics.median(entry["poco-stopall"]["seconds"])
        ours = entry["corvnotif"]["seconds"]
        what = f"{count} idle workers" if mode == "idle" else f"{count:,} pending, no worker"
        per = (f"{statistics.median(entry['corvnotif']['bytes']):.0f} (POCO "
               f"{statistics.median(entry['poco']['bytes']):.0f})" if mode == "pending" else "")
        out.append(f"| {what} | {base * 1e6:,.1f} | {floor * 1e6:,.1f} | {statistics.median(ours) * 1e6:,.1f} | "
                   f"{ratio(ours, base)} | {ratio(ours, floor)} | {entry['corvnotif']['quits']} | {per} |")
    out.append("")
    return out


def debug_stream_tables(stream):
    def rate(key):
        return [b["items_per_second"] for b in stream.get(key, [])]

    out = ["### Debug stream",
           "",
           "| figure | per second | ratio to its baseline (range) | baseline |",
           "|---|---|---|---|"]
    for threads in (1, 4, 16):
        floor = rate(f"WriteFloor/real_time/threads:{threads} [file]")
        base = statistics.median(floor)
        for name, label in (("DebugStreamLine", "DebugStream line to a file"),
                            ("SpdlogFlushed", "spdlog, flushed each line")):
            values = rate(f"{name}/real_time/threads:{threads} [file]")
            if values:
                out.append(f"| {label}, {threads} thread(s) | {statistics.median(values):,.0f} | "
                           f"{ratio_text(values, base)[0]} | write(2) per line: {base:,.0f}/s |")
    out += ["",
            "What a line to a file costs above the bare write, as one thread sees it: lines and "
            "preformatted `write(2)` calls to the same file taken turn about in timed blocks of 32, "
            "so that both meet the same load and the same contention in the kernel; with several threads, "
            "every thread writes the same kind of block at once (nanoseconds per line; the range is "
            "that of the repetitions; the last row writes both to /dev/null, a system call with no file behind "
            "it). A ratio would hide this when the write itself is slow:",
            "",
            "| threads | write(2) alone, ns | DebugStream line, ns | above the write, ns (range) | target |",
            "|---|---|---|---|---|"]
    for threads in (1, 4, 16):
        runs = stream.get(f"LineAboveTheWrite/real_time/threads:{threads} [file]", [])
        if runs:
            above = sorted(b["line_ns"] - b["write_ns"] for b in runs)
            target = 150 if threads == 1 else 200
            verdict = "met" if statistics.median(above) <= target else "**missed**"
            out.append(f"| {threads} | {statistics.median(b['write_ns'] for b in runs):,.0f} | "
                       f"{statistics.median(b['line_ns'] for b in runs):,.0f} | {statistics.median(above):+,.0f} "
                       f"({above[0]:+,.0f} to {above[-1]:+,.0f}) | at most {target}: {verdict} |")
    runs = stream.get("LineAboveTheWrite/real_time/threads:1 [null]", [])
    if runs:
        above = sorted(b["line_ns"] - b["write_ns"] for b in runs)
        out.append(f"| 1, to /dev/null | {statistics.median(b['write_ns'] for b in runs):,.0f} | "
                   f"{statistics.median(b['line_ns'] for b in runs):,.0f} | {statistics.median(above):+,.0f} "
                   f"({above[0]:+,.0f} to {above[-1]:+,.0f}) | – |")
    out.append("")
    values = rate("LineFormat [file]")
    if values:
        out.append(f"| line format alone (time, thread id, tag, escaping) | {statistics.median(values):,.0f} "
                   f"({1e9 / statistics.median(values):,.1f} ns each) | – | – |")
    out += ["",
            "Costs per line as one thread sees them (nanoseconds; for several threads, the time of a thread's line):",
            "",
            "| figure | ns each (range) | target |",
            "|---|---|---|"]
    for threads in (1, 4, 16):
        values = rate(f"DebugStreamLine/real_time/threads:{threads} [off]")
        if values:
            costs = sorted(threads * 1e9 / v for v in values)
            out.append(f"| dropped line (DEBUGSTREAM=off), {threads} thread(s) | {statistics.median(costs):.2f} "
                       f"({costs[0]:.2f}–{costs[-1]:.2f}) | at most 5 ns |")
    out.append("")
    bare = statistics.median(rate("BareComparison [file]"))
    bare_off = rate("BareComparison [off]")
    out += ["| figure | per second | cost as a multiple of the bare field comparison (range) | baseline |",
            "|---|---|---|---|"]
    for key, label, base in (("Comparison [off]", "record comparison, stream off", bare_off),
                             ("Comparison [file]", "record comparison, line to a file", None),
                             ("ComparisonToHook [file]", "record comparison, line to a sink hook", None)):
        values = rate(key)
        baseline = statistics.median(base) if base else bare
        if values:
            cost_ns = 1e9 / statistics.median(values)
            out.append(f"| {label} | {statistics.median(values):,.0f} ({cost_ns:,.1f} ns each) | "
                       f"{ratio_text(values, baseline, higher_is_better=False)[0]} | "
                       f"bare field comparison: {baseline:,.0f}/s ({1e9 / baseline:,.1f} ns) |")
    out.append("")
    return out


def callgrind_table(instructions):
    if not instructions:
        return []
    return ["### Instructions per notification under callgrind (single worker, repeatable)",
            "",
            "| raw POCO loop | CorvNotif | difference |",
            "|---|---|---|",
            f"| {instructions['poco']:.0f} | {instructions['corvnotif']:.0f} | "
            f"{instructions['corvnotif'] - instructions['poco']:+.0f} |",
            ""]


def tables(info, cells, trips, ends, stream, instructions, repetitions):
    sections = (machine_text(info, repetitions),
                hand_off_table(cells),
                round_trip_table(trips, present_contenders(cells)),
                end_table(ends),
                debug_stream_tables(stream),
                callgrind_table(instructions))
    return "\n".join(line for section in sections for line in section)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("docs")
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    repetitions = max(5, args.repetitions)
    env = dict(os.environ, DEBUGSTREAM="off")
    info = machine()
    raw = RawFigures()

    with tempfile.TemporaryDirectory() as scratch:
        print("hand-off throughput and round trip ...", flush=True)
        cells, trips = hand_off(args.build, repetitions, env, raw)
        print("End() in fresh processes ...", flush=True)
        ends = end_runs(args.build, repetitions, env, raw)
        print("debug stream ...", flush=True)
        stream = debug_stream(args.build, repetitions, env, scratch, raw)
        print("instructions under callgrind ...", flush=True)
        instructions = callgrind(args.build, raw)
    info["end_load"] = os.getloadavg()

    os.makedirs(args.docs, exist_ok=True)
    raw.write(os.path.join(args.docs, "benchmarks.csv"))
    plot(cells, args.docs)

    text = tables(info, cells, trips, ends, stream, instructions, repetitions)
    print()
    print(text)
    page = os.path.join(args.docs, "BENCHMARKS.md")
    if os.path.exists(page):
        with open(page) as handle:
            content = handle.read()
        begin, end = "<!-- results -->", "<!-- /results -->"
        if begin in content and end in content:
            head, rest = content.split(begin, 1)
            tail = rest.split(end, 1)[1]
            with open(page, "w") as handle:
                handle.write(f"{head}{begin}\n{text}\n{end}{tail}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
