#!/bin/bash
# Builds the programs and the start-up launcher in Release and prints one table: the time from
# exec to the first presented frame, and the peak memory by then, of TAMSEL11 and TAMSEL12 next
# to a bare SDL2 window (framebuffer acceleration off), runs interleaved, all in one private X
# server started with -noreset (otherwise it resets between clients and adds some 60 ms to each).
#
#   scripts/bench-startup.sh [RUNS] [BUILD_DIR]    (default: 21 runs, build-bench-startup)
#
# The programs find their font as a user's would (TAMSEL_FONT is unset) and are run with the
# caller's SDL_AUDIODRIVER: they open the sound device only at their first tone, so start-up
# never touches it, with or without a sound card.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-21}
build=${2:-$root/build-bench-startup}

"$root/scripts/install-deps.sh"

configure=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAMSEL_TESTS=OFF -DTAMSEL_BENCHMARKS=ON)
log="$build/bench-startup-build.log"
mkdir -p "$build"
if ! { cmake "${configure[@]}" && cmake --build "$build" -j2 --target startup bare_window tamsel11 tamsel12; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "bench-startup: the build failed (log above)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-startup.XXXXXX")
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself and writes its number to descriptor 7.
Xvfb -displayfd 7 -noreset -nolisten tcp -screen 0 1024x768x24 7>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for ((tries = 0; tries < 200; tries++)); do
    [[ -s "$work/display" ]] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "bench-startup: Xvfb did not start: $(tail -3 "$work/xvfb.log")" >&2
        exit 1
    fi
    sleep 0.05
done
if [[ ! -s "$work/display" ]]; then
    echo "bench-startup: Xvfb gave no display number within 10 s" >&2
    exit 1
fi

env -u TAMSEL_FONT -u TAMSEL_HOST -u TAMSEL_SCALE -u WAYLAND_DISPLAY DISPLAY=":$(head -n1 "$work/display")" \
    "$build/bench/startup" --runs "$runs" \
    "bare SDL2 window=$build/bench/bare_window" \
    "tamsel11=$build/tamsel11/tamsel11" \
    "tamsel12=$build/tamsel12/tamsel12"
