# Runs the cases of one end-to-end test script, each in a subshell of its own (its own X
# server, program and temporary files), and prints one line per case.
#
#   e2e_run_cases NAME CASE... -- BUILD_DIR [CASE...]
#   e2e_run_cases NAME CASE... -- --list
#
# A case is a function case_<CASE> that fails through e2e_fail (exit 1), is skipped through
# e2e_skip (exit 77: a failure too when CI=true, where nothing should be in the way) and passes
# by returning. A case's output can be long, so the reasons of the cases that failed are told once
# more at the end, where the tail of a log shows them. Exit status: 0 when every case passed,
# 1 otherwise, 2 on bad usage.

# No case takes longer than this; one that does is stopped, with all it started, and fails.
readonly E2E_CASE_SECONDS=${E2E_CASE_SECONDS:-300}

# e2e_skip REASON: the case cannot run here, and says why in one line (exit status 77).
e2e_skip() {
    echo "$*" >>"$E2E_FAIL_FILE"
    exit 77
}

# e2e_run_case FUNCTION: runs a case in a subshell of its own, stopped (its clean-up runs) with
# all it started if it has not ended within E2E_CASE_SECONDS; returns its exit status.
e2e_run_case() {
    ("$1") &
    local pid=$! watchdog status
    (
        sleep "$E2E_CASE_SECONDS" &
        wait $!
        echo "stopped after $E2E_CASE_SECONDS s" >>"$E2E_FAIL_FILE"
        e2e_stop "$pid"
    ) &
    watchdog=$!
    wait "$pid"
    status=$?
    e2e_stop "$watchdog"
    return $status
}

e2e_run_cases() {
    local name=$1 all=()
    shift
    while [[ $# -gt 0 && "$1" != -- ]]; do
        all+=("$1")
        shift
    done
    shift
    if [[ "${1:-}" == --list ]]; then
        printf '%s\n' "${all[@]}"
        exit 0
    fi
    if [[ $# -lt 1 || ! -d "$1" ]]; then
        echo "usage: $0 BUILD_DIR [CASE...] | --list" >&2
        exit 2
    fi
    E2E_BUILD=$(cd "$1" && pwd)
    shift
    local chosen=("$@")
    ((${#chosen[@]})) || chosen=("${all[@]}")
    local case_name failed=0 started status reason reasons=()
    for case_name in "${chosen[@]}"; do
        if ! declare -F "case_$case_name" >/dev/null; then
            echo "unknown case $case_name; cases: ${all[*]}" >&2
            exit 2
        fi
    done
    export E2E_FAIL_FILE
    E2E_FAIL_FILE=$(mktemp /tmp/e2e-fail.XXXXXX) || exit 2
    for case_name in "${chosen[@]}"; do
        : >"$E2E_FAIL_FILE"
        started=$(e2e_now_us)
        e2e_run_case "case_$case_name"
        status=$?
        local elapsed_ms=$((($(e2e_now_us) - started) / 1000))
        reason=$(tr '\n' ' ' <"$E2E_FAIL_FILE")
        reason=${reason% }
        if ((status == 77)) && [[ ${CI:-} != true ]]; then
            echo "SKIP $name.$case_name: $reason"
        elif ((status == 77)); then
            echo "FAIL $name.$case_name: skipped, and nothing may be skipped in CI: $reason"
            reasons+=("$name.$case_name: skipped in CI: $reason")
            failed=1
        elif ((status == 0)); then
            echo "PASS $name.$case_name (${elapsed_ms} ms)"
        else
            echo "FAIL $name.$case_name (${elapsed_ms} ms)"
            reasons+=("$name.$case_name: ${reason:-no reason given (exit status $status)}")
            failed=1
        fi
    done
    rm -f "$E2E_FAIL_FILE"
    if ((failed)); then
        echo "Failed:"
        printf '  %s\n' "${reasons[@]}"
    fi
    exit $failed
}
