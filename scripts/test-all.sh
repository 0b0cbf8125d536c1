#!/bin/bash
# Checks the layout of the whole tree (scripts/check-format.sh: every C and C++ file as
# .clang-format says), builds everything in a fresh build directory with the ci preset
# (warnings are errors), runs clang-tidy over the product's sources with that build's compile
# commands (scripts/check-tidy.sh: any warning fails), builds the programs as the run command
# does (the programs-ci preset: Release, optimised across files, warnings as errors at the link
# too) and runs every test: the unit and program tests through ctest (`ctest -LE e2e`), then the
# end-to-end tests (`ctest -L e2e`: tests/e2e/*_test.sh, one after another), which run the real
# programs on a private X server (Xvfb), bare and under window managers, with their sound
# through SDL's disk driver and through real sound servers (PulseAudio, PipeWire), and check
# what a user sees and hears, then the browser tests (both programs built for the web, driven
# in headless chromium and firefox-esr), then the SDK test (scripts/sdk-test.sh: the SDK
# installed into a fresh prefix, TAMSEL13 and TAMSEL14 built outside the tree with CMake and
# with pkg-config and run headless and on Xvfb), then the hardening checks
# (scripts/check-hardening.sh: the suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# ThreadSanitizer on the threaded tests, a minute of each fuzz target, valgrind on both
# programs, the faults from outside and a soak of both programs), built afresh under
# BUILD_DIR/hardening. The builds' settings are the presets of CMakePresets.json.
#
#   scripts/test-all.sh [BUILD_DIR]     (default: build-test next to this script's folder)
#
# TAMSEL_SKIP_HARDENING=1 stops after the normal suite, for a quicker local run. Every stage
# runs even when an earlier one fails; the summary at the end gives each stage's result and
# time, and the exit status is 1 if any failed.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-test}

results=()
failed=0
# stage NAME COMMAND...: runs it, notes its result and time; returns its status.
stage() {
    local name=$1 start=$SECONDS result status
    shift
    echo "==== $name"
    "$@"
    status=$?
    if ((status == 0)); then result=passed; else result=FAILED; failed=1; fi
    results+=("$(printf '%-24s %-7s %5d s' "$name" "$result" $((SECONDS - start)))")
    echo "==== $name: $result in $((SECONDS - start)) s"
    return $status
}

build_all() {
    rm -rf "$build" &&
        cmake -S "$root" --preset ci -B "$build" &&
        cmake --build "$build" -j"$(nproc)"
}

# The run command's build (scripts/run-programs.sh: Release, optimised across files), with
# warnings as errors at the compile and at the link, where only this build warns.
release_build() {
    rm -rf "$build/programs" &&
        cmake -S "$root" --preset programs-ci -B "$build/programs" >/dev/null &&
        cmake --build "$build/programs" -j"$(nproc)" --target tamsel11 tamsel12 pmmsg
}

unit_tests() {
    (cd "$build" && ctest -LE e2e --output-on-failure)
}

# One at a time, in order (they are timing-sensitive); each one's cases and measurements are
# shown as they come, whether it passes or fails.
end_to_end_tests() {
    (cd "$build" && ctest -L e2e --verbose)
}

start=$SECONDS
stage "install dependencies" "$root/scripts/install-deps.sh" test
dependencies=$?
stage "format" "$root/scripts/check-format.sh"
if stage "build" build_all && ((dependencies == 0)); then
    stage "clang-tidy" "$root/scripts/check-tidy.sh" "$build"
    stage "release build" release_build
    stage "unit and program tests" unit_tests
    stage "end-to-end tests" end_to_end_tests
    stage "browser tests" env TAMSEL_WEB_NATIVE_BUILD="$build" TAMSEL_WEB_BUILD="$build/web" "$root/scripts/web.sh" test
    stage "SDK and TAMSEL13" env TAMSEL_SDK_BUILD="$build/sdk" "$root/scripts/sdk-test.sh"
fi
normal=$failed
if [[ ${TAMSEL_SKIP_HARDENING:-} != 1 ]]; then
    stage "hardening checks" "$root/scripts/check-hardening.sh" 60 "$build/hardening" "$build"
fi

echo
echo "Summary ($((SECONDS - start)) s in all):"
printf '  %s\n' "${results[@]}"
if ((normal != 0)); then
    echo "The normal test suite FAILED (see above)." >&2
else
    echo "The normal test suite passed."
fi
if ((failed == 0)); then
    echo "All tests passed."
else
    echo "Some tests failed (see the stages marked FAILED above)." >&2
fi
exit $failed
