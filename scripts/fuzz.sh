#!/bin/bash
# Runs every fuzz target for a bounded time and fails if any of them finds a crash, a leak,
# a sanitizer report or a timeout.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 60 seconds each; all five targets)
#
# Targets: menu dialog bitmap pointer rc. The fuzzers are built with clang in
# $TAMSEL_FUZZ_BUILD (default: build-fuzz next to this script's folder), configured there
# with the fuzz preset when needed. Each target starts from the seeds (the programs' real
# resources and scripts) and the regression inputs in tests/data/fuzz/<target>/, and grows its
# own corpus in <build>/fuzz/corpus/<target>/, so later runs resume where earlier ones
# stopped. A finding is written to <build>/fuzz/artifacts/<target>/. Extra libFuzzer flags
# can be given in $FUZZ_FLAGS; a long run on two cores, counted as one:
# FUZZ_FLAGS="-fork=2 -runs=10000000" (a fork run stops at its first crash, leak, timeout or
# out-of-memory like a plain one).
# After the rc target, its corpus is replayed with and without the compiler's include cache
# (rc_cache_check), which must agree.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAMSEL_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(menu dialog bitmap pointer rc)

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" --preset fuzz -B "$build" >/dev/null
fi
cmake --build "$build" --target fuzzers -j2 >/dev/null

status=0
for target in "${targets[@]}"; do
    fuzzer=$build/fuzz/${target}_fuzzer
    if [[ ! -x $fuzzer ]]; then
        echo "fuzz.sh: no target '$target'" >&2
        exit 2
    fi
    corpus=$build/fuzz/corpus/$target
    artifacts=$build/fuzz/artifacts/$target/
    mkdir -p "$corpus" "$artifacts"
    inputs=("$corpus" "$build/fuzz/seeds/$target")
    [[ -d $root/tests/data/fuzz/$target ]] && inputs+=("$root/tests/data/fuzz/$target")
    flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
    [[ -f $root/fuzz/$target.dict ]] && flags+=(-dict="$root/fuzz/$target.dict")
    echo "== $target: $seconds s"
    # shellcheck disable=SC2086
    if ! "$fuzzer" "${flags[@]}" ${FUZZ_FLAGS:-} "${inputs[@]}" >"$build/fuzz/$target.log" 2>&1; then
        echo "FAILED: $target; see $build/fuzz/$target.log and $artifacts" >&2
        grep -E "^(==[0-9]+==ERROR|SUMMARY|.*runtime error)" "$build/fuzz/$target.log" | head -5 >&2 || true
        status=1
    fi
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec)" "$build/fuzz/$target.log" |
        sed 's/^/   /' || true
    if [[ $target == rc ]] && ! "$build/fuzz/rc_cache_check" "${inputs[@]}" | sed 's/^/   /'; then
        echo "FAILED: rc: the include cache changes a compilation" >&2
        status=1
    fi
done
exit $status
