# Runs the cases of one end-to-end test script, each in a subshell of its own (its own X
# server, program and temporary files), and prints one line per case.
#
#   e2e_run_cases NAME CASE... -- BUILD_DIR [CASE...]
#   e2e_run_cases NAME CASE... -- --list
#
# A case is a function case_<CASE> that fails through e2e_fail (exit 1) and passes by
# returning. A case's output can be long, so the reasons of the cases that failed are told once
# more at the end, where the tail of a log shows them. Exit status: 0 when every case passed,
# 1 otherwise, 2 on bad usage.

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
        ("case_$case_name")
        status=$?
        local elapsed_ms=$((($(e2e_now_us) - started) / 1000))
        if ((status == 0)); then
            echo "PASS $name.$case_name (${elapsed_ms} ms)"
        else
            echo "FAIL $name.$case_name (${elapsed_ms} ms)"
            reason=$(tr '\n' ' ' <"$E2E_FAIL_FILE")
            reason=${reason% }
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
