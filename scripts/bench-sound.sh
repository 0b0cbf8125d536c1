#!/bin/bash
# Measures how the real programs' sound and titles line up in time, and what an idle tamsel11
# costs after a sweep: builds what it needs (Release, in build-bench-sound), runs the soundclock
# tool (private Xvfb, sound captured through SDL's disk driver, titles from X property events)
# and prints its Markdown table.
#
#   scripts/bench-sound.sh [REPETITIONS]   (default 5 of each command)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench-sound"
repetitions=${1:-5}

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "bench-sound: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMSEL_TESTS=OFF -DTAMSEL_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target soundclock tamsel11 tamsel12 -j2 >/dev/null
# The disk driver announces itself on stderr for every device it opens; only our lines matter.
"$build/tools/soundclock/soundclock" "$build" "$repetitions" 2> >(grep -v '^CRITICAL:' >&2)
