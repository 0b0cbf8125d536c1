# Sourced by the scripts that run an LLVM tool tuned for its version 14 (check-format.sh,
# check-tidy.sh).

# llvm14_tool SCRIPT TOOL OVERRIDE CONSEQUENCE: prints the binary to run for TOOL (clang-format,
# clang-tidy): OVERRIDE when it is set, else TOOL-14 where that is installed, else TOOL. Fails
# with a message when that binary is not installed; warns, with CONSEQUENCE, when it is not
# version 14.
llvm14_tool() {
    local script=$1 tool=$2 binary=$3 consequence=$4
    if [[ -z $binary ]]; then
        if command -v "$tool-14" >/dev/null; then binary=$tool-14; else binary=$tool; fi
    fi
    if ! command -v "$binary" >/dev/null; then
        echo "$script: $binary is not installed (Debian package $tool-14)" >&2
        return 2
    fi
    if ! "$binary" --version | grep -q 'version 14\.'; then
        echo "$script: warning: $("$binary" --version | grep -m1 version) is not $tool 14;" \
            "$consequence" >&2
    fi
    echo "$binary"
}
