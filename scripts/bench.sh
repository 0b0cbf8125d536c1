#!/bin/bash
# Builds the benchmarks in Release and prints one table: the median of five repetitions of each
# (time per message, or per wake-up), then the idle CPU of a thread blocked in WinGetMsg.
#
#   scripts/bench.sh [BUILD_DIR]     (default: build-bench next to this script's folder)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-bench}

"$root/scripts/install-deps.sh"

configure=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMSEL_TESTS=OFF -DTAMSEL_BENCHMARKS=ON)
log="$build/bench-build.log"
mkdir -p "$build"
if ! { cmake "${configure[@]}" && cmake --build "$build" -j"$(nproc)" --target message_benchmark idle_cpu; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "bench: the build failed (log above)" >&2
    exit 1
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT
"$build/bench/message_benchmark" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_color=false >"$results" 2>/dev/null

# Console lines: NAME_median TIME UNIT CPU UNIT ITERATIONS [counter=value...]. A batch's time
# is shown per message; the wake-ups show their own percentiles.
echo "| Benchmark (median of 5) | time per message | p50 | p99 |"
echo "|---|---|---|---|"
awk '
    $1 ~ /_median$/ {
        name = $1; sub(/_median$/, "", name); sub(/\/.*/, "", name)
        time = $2; unit = $3
        if (name ~ /Batch/) time /= 1000
        if (unit == "ns" && time >= 1000) { time /= 1000; unit = "µs" }
        p50 = p99 = ""
        for (i = 7; i <= NF; i++) {
            split($i, pair, "=")
            if (pair[1] == "p50_us") p50 = sprintf("%.1f µs", pair[2])
            if (pair[1] == "p99_us") p99 = sprintf("%.1f µs", pair[2])
        }
        printf "| %s | %.1f %s | %s | %s |\n", name, time, unit, p50, p99
    }' "$results"
echo
"$build/bench/idle_cpu"
