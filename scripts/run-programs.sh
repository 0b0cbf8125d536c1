#!/bin/bash
# Builds the two programs (and pmmsg, which the README shows with them) and starts them on your
# display, one after the other, or the one you name. Close a program (Alt+F4, or Close in its
# system menu) to go on to the next. The first run installs what is missing (the compiler,
# CMake and the libraries, never a server, a window manager or a test tool) and builds for a
# few minutes; later runs rebuild only what changed.
#
#   scripts/run-programs.sh [tamsel11 | tamsel12 | both]     (default: both)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build

case "${1:-both}" in
    tamsel11 | tamsel12) programs=("$1") ;;
    both) programs=(tamsel11 tamsel12) ;;
    *)
        echo "usage: $0 [tamsel11 | tamsel12 | both]" >&2
        exit 2
        ;;
esac

# Only what building and running the programs needs: the compiler, CMake and the libraries.
"$root/scripts/install-deps.sh" build
[[ -f "$build/CMakeCache.txt" ]] || echo "Building the programs for the first time: this takes a few minutes."
cmake -S "$root" --preset programs -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${programs[@]}" pmmsg

for program in "${programs[@]}"; do
    echo "Starting $program"
    "$build/$program/$program" || echo "$program ended with status $?" >&2
done
