#!/usr/bin/env python3
"""Turns the raw results of scripts/bench.sh into its one table.

Usage: bench_table.py RESULTS_DIR

RESULTS_DIR holds what the measuring tools wrote: messages.json and messages-host.json (Google
Benchmark, the second with a host window open), drawing.json (Google Benchmark), startup-11.md
and startup-12.md (the start-up launcher's tables, each program beside a bare window of its own
size), sound.md (the soundclock table) and idle.txt (idle_cpu's line).
Each row gives the figure, its target, the median, the worst value seen and whether the target
is met. Ratios are taken between figures of the same run.
"""
import json
import re
import sys
from pathlib import Path


def load_benchmarks(path):
    """name -> {"median": ns or ms value, "max": worst repetition, "p50_us", "p99_us"}."""
    if not path.exists():
        return {}
    runs = json.loads(path.read_text())["benchmarks"]
    figures = {}
    for run in runs:
        name = run["run_name"].split("/")[0]
        entry = figures.setdefault(name, {"times": [], "p50": [], "p99": [], "per_pixel": [],
                                          "unit": run["time_unit"]})
        if run.get("run_type") == "aggregate":
            continue
        entry["times"].append(run["real_time"])  # wall-clock time, as a user waits it
        if "ns_per_pixel" in run:
            entry["per_pixel"].append(run["ns_per_pixel"])
        if "p50_us" in run:
            entry["p50"].append(run["p50_us"])
            entry["p99"].append(run["p99_us"])
    return figures


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def row(figure, target, value, worst, met):
    verdict = "—" if met is None else ("yes" if met else "**no**")
    print(f"| {figure} | {target} | {value} | {worst} | {verdict} |")


def message_rows(figures, label=""):
    def time_of(name, per=1):
        entry = figures.get(name)
        if not entry or not entry["times"]:
            return None, None
        return median(entry["times"]) / per, max(entry["times"]) / per

    floor, _ = time_of("FloorMutexDequeCondvar")
    call, _ = time_of("FloorFunctionPointerCall")
    trip, trip_worst = time_of("PostGetDispatch")
    if trip is not None:
        target = f"≤ mutex + deque floor ({floor:.1f} ns)" if floor else "≤ mutex + deque floor"
        row(f"Post + get + dispatch, round trip{label}", target, f"{trip:.1f} ns", f"{trip_worst:.1f} ns",
            trip <= floor if floor else None)
    batch, batch_worst = time_of("PostBatchThenDrain", per=1000)
    if batch is not None:
        row(f"1,000 posts then drained, per message{label}", "reported", f"{batch:.1f} ns",
            f"{batch_worst:.1f} ns", None)
    send, send_worst = time_of("SendSameThread")
    if send is not None:
        target = f"≤ 8 × a plain call ({call:.1f} ns)" if call else "≤ 8 × a plain call"
        row(f"Send, same thread{label}", target, f"{send:.1f} ns ({send / call:.1f} ×)" if call else f"{send:.1f} ns",
            f"{send_worst:.1f} ns", send <= 8 * call if call else None)
    cross, cross_worst = time_of("SendCrossThread")
    if cross is not None:
        row(f"Send, to another thread{label}", "reported", f"{cross / 1000:.1f} µs", f"{cross_worst / 1000:.1f} µs", None)
    wake = figures.get("CrossThreadWakeUp")
    floor_wake = figures.get("FloorCondvarWakeUp")
    if wake and wake["p50"]:
        ours, worst = median(wake["p50"]), median(wake["p99"])
        if floor_wake and floor_wake["p50"]:
            yardstick = median(floor_wake["p50"])
            row(f"Wake-up of a thread blocked in WinGetMsg, p50 (p99){label}",
                f"p50 ≤ condition variable floor ({yardstick:.1f} µs)", f"{ours:.1f} µs", f"{worst:.1f} µs (p99)",
                ours <= yardstick)
    for name, text in (("SdlPushPeep", "SDL2 event queue, push + peep (yardstick)"),
                       ("FloorMutexDequeCondvar", "Mutex + deque + condition variable (floor)"),
                       ("FloorRingBufferCall", "Ring buffer + call (floor)"),
                       ("FloorFunctionPointerCall", "Plain function-pointer call (floor)")):
        value, worst = time_of(name)
        if value is not None and not label:
            row(text, "", f"{value:.1f} ns", f"{worst:.1f} ns", None)
    if floor_wake and floor_wake["p50"] and not label:
        row("Condition variable wake-up, p50 (p99) (floor)", "", f"{median(floor_wake['p50']):.1f} µs",
            f"{median(floor_wake['p99']):.1f} µs (p99)", None)


def drawing_rows(figures):
    for name, text in (("DrawDialog", "TAMSEL12's whole dialog drawn and presented"),
                       ("DrawLargestPullDown", "Largest pull-down (\"~Separators\") drawn and presented"),
                       ("KeyToPullDown", "Key press (Alt+S) to that pull-down on the screen")):
        entry = figures.get(name)
        if not entry or not entry["times"]:
            row(text, "< 16 ms", "not measured", "", False)
            continue
        scale = 1e-6 if entry["unit"] == "ns" else (1e-3 if entry["unit"] == "us" else 1)
        value, worst = median(entry["times"]) * scale, max(entry["times"]) * scale
        row(text, "< 16 ms", f"{value:.2f} ms", f"{worst:.2f} ms", worst < 16)


def painting_rows(figures):
    calls, controls = figures.get("WindowDrawnWithTheDrawingCalls"), figures.get("WindowDrawnByItsControls")
    if not calls or not controls or not calls["per_pixel"] or not controls["per_pixel"]:
        row("A window drawn with the drawing calls, per pixel", "≤ its controls' drawing", "not measured", "", False)
        return
    floor = median(controls["per_pixel"])
    value, worst = median(calls["per_pixel"]), max(calls["per_pixel"])
    row("A window drawn with the drawing calls, per pixel", f"≤ drawn by its controls ({floor:.2f} ns)",
        f"{value:.2f} ns", f"{worst:.2f} ns", value <= floor)
    row("The same window filled with controls, per pixel (yardstick)", "", f"{floor:.2f} ns",
        f"{max(controls['per_pixel']):.2f} ns", None)


def table_lines(path):
    """The data rows of a Markdown table, split into cells."""
    if not path.exists():
        return []
    rows = []
    for line in path.read_text().splitlines():
        if not line.startswith("|") or line.startswith("|---"):
            continue
        rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
    return rows[1:]  # without the header


def startup_rows(path):
    # | name | median | p90 | x bare | CPU | peak RSS | x bare |
    for cells in table_lines(path):
        name, time, p90, ratio, _, memory = cells[:6]
        if cells[1] == "failed":
            row(f"Start-up of {name}, exec to first frame", "", "failed", "", False)
            continue
        mib = float(memory.split()[0])
        if name.startswith("bare"):
            row(f"Start-up of {name}, exec to first frame (yardstick)", "", f"{time}, {memory}", f"{p90} (p90)", None)
            continue
        met = float(ratio) <= 1.25 and mib <= 16
        row(f"Start-up of {name}, exec to first frame; peak RSS", "≤ 1.25 × bare; ≤ 16 MiB",
            f"{time} ({ratio} ×), {memory}", f"{p90} (p90)", met)


def sound_rows(path):
    # | figure | target | median | worst | met? |
    for cells in table_lines(path):
        figure, target, value, worst, met = cells[:5]
        row(figure, target, value, worst, None if met in ("", "-") else met == "yes")


def idle_rows(path):
    if not path.exists():
        return
    text = path.read_text()
    match = re.search(r"([\d.]+) s wall, ([\d.]+) ms CPU, (\d+) context switches", text)
    if not match:
        return
    wall, cpu, switches = float(match[1]), float(match[2]), int(match[3])
    per_3s = cpu * 3 / wall
    row("Thread blocked in WinGetMsg (headless): CPU per 3 s; its wake-ups", "< 1 ms; ≤ 1",
        f"{per_3s:.2f} ms; {switches}", "", per_3s < 1 and switches <= 1)


def main():
    results = Path(sys.argv[1])
    print("| Figure | Target | Median | Worst | Met |")
    print("|---|---|---|---|---|")
    message_rows(load_benchmarks(results / "messages.json"))
    message_rows(load_benchmarks(results / "messages-host.json"), label=", host window open")
    drawing_rows(load_benchmarks(results / "drawing.json"))
    painting_rows(load_benchmarks(results / "painting.json"))
    startup_rows(results / "startup-11.md")
    startup_rows(results / "startup-12.md")
    sound_rows(results / "sound.md")
    idle_rows(results / "idle.txt")


if __name__ == "__main__":
    main()
