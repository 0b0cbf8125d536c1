#!/bin/bash
# Builds the benchmarks and both programs in Release and prints one table: the message costs
# against SDL2's event queue and the floors (Google Benchmark, medians of five repetitions,
# then again with a host window open), drawing on a real display, start-up time and peak
# memory against a bare SDL2 window, the sound and title timing of the real programs, and what
# an idle thread costs. Everything that needs a display runs on a private Xvfb (-noreset).
#
#   scripts/bench.sh [BUILD_DIR]     (default: build-bench next to this script's folder)
#
# Takes about three minutes. The figures are the machine's: run it on a quiet machine.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-bench}

"$root/scripts/install-deps.sh" test -- python3

configure=(-S "$root" --preset bench -B "$build")  # Release, the benchmarks, no tests
targets=(message_benchmark idle_cpu drawing_benchmark entry_benchmark painting_benchmark startup bare_window
         tamsel11 tamsel12 soundclock)
log="$build/bench-build.log"
mkdir -p "$build"
if ! { cmake "${configure[@]}" && cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "bench: the build failed (log above)" >&2
    exit 1
fi

results=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-bench.XXXXXX")
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$results"
}
trap cleanup EXIT

# A private X server; it picks a free display itself and writes its number to descriptor 7.
Xvfb -displayfd 7 -noreset -nolisten tcp -screen 0 1024x768x24 7>"$results/display" 2>"$results/xvfb.log" &
xvfb_pid=$!
for ((tries = 0; tries < 200; tries++)); do
    [[ -s "$results/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "bench: Xvfb did not start: $(tail -3 "$results/xvfb.log")" >&2; exit 1; }
    sleep 0.05
done
[[ -s "$results/display" ]] || { echo "bench: Xvfb gave no display number within 10 s" >&2; exit 1; }
display=":$(head -n1 "$results/display")"
# As a user runs them: the font found through fontconfig, the desktop's scale, no sound device.
on_display=(env -u TAMSEL_FONT -u TAMSEL_HOST -u TAMSEL_SCALE -u WAYLAND_DISPLAY DISPLAY="$display"
            SDL_AUDIODRIVER=dummy)
repetitions=(--benchmark_repetitions=5 --benchmark_format=json)

echo "bench: message costs" >&2
"$build/bench/message_benchmark" "${repetitions[@]}" >"$results/messages.json" 2>/dev/null
"${on_display[@]}" "$build/bench/message_benchmark" --host-window "${repetitions[@]}" \
    --benchmark_filter='PostGetDispatch|PostBatch|SendSameThread|FloorMutex|FloorFunction' \
    >"$results/messages-host.json" 2>/dev/null
echo "bench: drawing" >&2
"${on_display[@]}" "$build/bench/drawing_benchmark" "${repetitions[@]}" >"$results/drawing.json" 2>/dev/null
# A program's drawing calls against the controls' drawing, per pixel (the headless host: the
# same painter, no display in the way).
"$build/bench/painting_benchmark" "${repetitions[@]}" \
    --benchmark_filter='WindowDrawn' >"$results/painting.json" 2>/dev/null
echo "bench: start-up" >&2
# Each program against a bare window with as many pixels as its own (TAMSEL11's frame opens
# 614 x 384 on this 1024 x 768 screen, TAMSEL12's dialog 400 x 183), runs interleaved.
"${on_display[@]}" BARE_WINDOW_SIZE=614x384 "$build/bench/startup" --runs 21 \
    "bare SDL2 window 614x384=$build/bench/bare_window" "tamsel11=$build/tamsel11/tamsel11" >"$results/startup-11.md"
"${on_display[@]}" BARE_WINDOW_SIZE=400x183 "$build/bench/startup" --runs 21 \
    "bare SDL2 window 400x183=$build/bench/bare_window" "tamsel12=$build/tamsel12/tamsel12" >"$results/startup-12.md"
echo "bench: sound and titles" >&2
# soundclock starts its own X server and captures the sound; the disk driver announces every
# device it opens on stderr.
"$build/tools/soundclock/soundclock" "$build" 5 >"$results/sound.md" 2> >(grep -v '^CRITICAL:' >&2)
echo "bench: idle" >&2
"$build/bench/idle_cpu" >"$results/idle.txt"

python3 "$root/scripts/bench_table.py" "$results"
