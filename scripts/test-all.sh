#!/bin/bash
# Builds everything in a fresh build directory and runs every test: the unit and program
# tests through ctest, then the end-to-end tests, which run the real programs on a private
# X server (Xvfb) and check what a user sees and hears.
#
#   scripts/test-all.sh [BUILD_DIR]     (default: build-test next to this script's folder)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-test}

"$root/scripts/install-deps.sh"

rm -rf "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

status=0
(cd "$build" && ctest --output-on-failure) || status=1

echo "End-to-end tests:"
for test in "$root"/tests/e2e/*_test.sh; do
    bash "$test" "$build" || status=1
done

if ((status == 0)); then
    echo "All tests passed."
else
    echo "Some tests failed (see above)." >&2
fi
exit $status
