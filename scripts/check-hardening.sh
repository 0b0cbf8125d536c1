#!/bin/bash
# The slower proofs that the window system fails cleanly: the whole suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, a bounded run of each
# fuzz target, both programs under valgrind memcheck, and the faults from outside (display
# killed, no sound, no font, damaged resources). Not part of scripts/test-all.sh yet.
#
#   scripts/check-hardening.sh [FUZZ_SECONDS]     (default 60 per fuzz target)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
"$root/scripts/install-deps.sh" clang libclang-rt-14-dev valgrind python3
jobs=$(nproc)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
cmake -S "$root" -B "$root/build-asan" -DTAMSEL_SANITIZE=address,undefined -DTAMSEL_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs" >/dev/null
(cd "$root/build-asan" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure --timeout 300)

echo "== ThreadSanitizer: threads and queues"
cmake -S "$root" -B "$root/build-tsan" -DTAMSEL_SANITIZE=thread -DTAMSEL_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build-tsan" -j"$jobs" --target concurrency_test arguments_test core_test ipc_test >/dev/null
for test in concurrency arguments core ipc; do
    TAMSEL_FONT=$font TAMSEL_HOST=headless TSAN_OPTIONS=halt_on_error=1 "$root/build-tsan/tests/${test}_test"
done

echo "== Fuzzing, ${seconds} s per target"
"$root/scripts/fuzz.sh" "$seconds"

echo "== valgrind memcheck on both programs, headless"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$jobs" --target tamsel11 tamsel12 >/dev/null
script=$(mktemp)
trap 'rm -f "$script"' EXIT
printf 'wait 100\nkey f10\nkey enter\nkey s\nkey f10\nkey enter\nkey p\nkey alt+f4\n' >"$script"
for program in tamsel11 tamsel12; do
    TAMSEL_HOST=headless TAMSEL_FONT=$font TAMSEL_SCRIPT=$script \
        valgrind -q --leak-check=full --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 \
        "$root/build/$program/$program"
done

echo "== Faults from outside"
"$root/tests/faults/run.sh" "$root/build"
echo "all hardening checks passed"
