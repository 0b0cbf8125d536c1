#!/bin/bash
# The slower proofs that the window system fails cleanly: the whole suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, a bounded run of each
# fuzz target, both programs under valgrind memcheck, the faults from outside (display
# killed, no sound, no font, damaged resources) and a soak of both programs (menus, posts and
# sends, their memory, descriptors and X resources watched). scripts/test-all.sh runs it after
# the normal suite.
#
#   scripts/check-hardening.sh [FUZZ_SECONDS] [BUILD_ROOT] [PROGRAMS_BUILD]
#
# FUZZ_SECONDS is the run of each fuzz target (default 60). The sanitizer and fuzz builds go
# into BUILD_ROOT/build-asan, build-tsan and build-fuzz (default: the source folder, so local
# runs reuse them and the fuzz corpus grows from run to run; a new BUILD_ROOT starts from the
# seeds). valgrind and the fault cases run the programs of PROGRAMS_BUILD (default
# BUILD_ROOT/build), built there when needed. The builds' settings are the presets asan, tsan,
# fuzz and ci of CMakePresets.json. Every stage runs even when an earlier one fails; each says
# how long it took, and the last line names the stages that failed (exit status 1).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
builds=$(mkdir -p "${2:-$root}" && cd "${2:-$root}" && pwd)
programs=${3:-$builds/build}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
jobs=$(nproc)
"$root/scripts/install-deps.sh" test hardening || exit 1

# build DIR LOG PRESET [TARGETS...]: configures with the preset and builds quietly; on failure
# shows the end of the log.
build() {
    local dir=$1 log=$2 preset=$3 targets=() target
    shift 3
    for target in "$@"; do targets+=(--target "$target"); done
    mkdir -p "$dir"
    if ! { cmake -S "$root" --preset "$preset" -B "$dir" && cmake --build "$dir" -j"$jobs" "${targets[@]}"; } >"$log" 2>&1; then
        echo "build in $dir failed; the end of $log:" >&2
        tail -n 30 "$log" >&2
        return 1
    fi
}

stage_asan() {
    build "$builds/build-asan" "$builds/build-asan.log" asan || return 1
    (cd "$builds/build-asan" &&
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest -LE e2e --output-on-failure --timeout 300)
}

stage_tsan() {
    local tests=(concurrency arguments core ipc) test
    build "$builds/build-tsan" "$builds/build-tsan.log" tsan "${tests[@]/%/_test}" || return 1
    for test in "${tests[@]}"; do
        TAMSEL_FONT=$font TAMSEL_HOST=headless TSAN_OPTIONS=halt_on_error=1 \
            "$builds/build-tsan/tests/${test}_test" --gtest_brief=1 || return 1
    done
}

stage_fuzz() {
    TAMSEL_FUZZ_BUILD=$builds/build-fuzz "$root/scripts/fuzz.sh" "$seconds"
}

programs_built() {
    [[ -x $programs/tamsel11/tamsel11 && -x $programs/tamsel12/tamsel12 && -x $programs/tools/pmmsg/pmmsg ]] ||
        build "$programs" "$programs.log" ci tamsel11 tamsel12 pmmsg
}

stage_valgrind() {
    programs_built || return 1
    local script program
    script=$(mktemp)
    printf 'wait 100\nkey f10\nkey enter\nkey s\nkey f10\nkey enter\nkey p\nkey alt+f4\n' >"$script"
    for program in tamsel11 tamsel12; do
        TAMSEL_HOST=headless TAMSEL_FONT=$font TAMSEL_SCRIPT=$script \
            valgrind -q --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
            --error-exitcode=99 "$programs/$program/$program" || { rm -f "$script"; return 1; }
    done
    rm -f "$script"
}

stage_faults() {
    programs_built && "$root/tests/faults/run.sh" "$programs"
}

stage_soak() {
    programs_built && "$root/tests/faults/soak.sh" "$programs"
}

failed=()
stage() {
    local name=$1 function=$2 start=$SECONDS
    echo "== $name"
    if "$function"; then
        echo "-- $name: passed in $((SECONDS - start)) s"
    else
        echo "-- $name: FAILED after $((SECONDS - start)) s" >&2
        failed+=("$name")
    fi
}

stage "AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite" stage_asan
stage "ThreadSanitizer: threads and queues" stage_tsan
stage "Fuzzing, $seconds s per target" stage_fuzz
stage "valgrind memcheck on both programs, headless" stage_valgrind
stage "Faults from outside" stage_faults
stage "Soak of both programs, 25 s each" stage_soak

if ((${#failed[@]})); then
    echo "hardening checks FAILED: $(printf '%s; ' "${failed[@]}" | sed 's/; $//')" >&2
    exit 1
fi
echo "all hardening checks passed"
