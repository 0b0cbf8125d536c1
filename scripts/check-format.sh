#!/bin/bash
# Checks the layout of the C and C++ lines changed since a git revision against .clang-format,
# so new work can keep to it without the whole tree being reformatted first.
#
#   scripts/check-format.sh [--whole-files] [--fix] [REV | --baseline]
#
# REV defaults to origin/main when that exists, else HEAD~1; --baseline takes the baseline
# recorded below, the tree as it stood when the check joined the test command, which
# scripts/test-all.sh checks against (a clean clone has the history it needs, a shallow one may
# not). The files are those that differ between REV and the working tree (committed or not;
# new files once they are added to git), apart from the two programs; within them only the
# changed lines are checked, unless --whole-files. Prints what clang-format would change, as a
# diff, and exits 1 when it would change anything; --fix changes it in place instead. Uses
# clang-format 14 (Debian's clang-format-14), the version .clang-format was tuned with: another
# version may lay out the same lines differently. CLANG_FORMAT names another binary.
set -euo pipefail

# Code older than this commit keeps its layout until someone changes it; everything changed
# since must be as .clang-format lays it out.
readonly baseline=4d905263907f409df10678ab74c08e511f657ff8

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

whole=0
fix=0
rev=""
for arg in "$@"; do
    case $arg in
        --whole-files) whole=1 ;;
        --fix) fix=1 ;;
        --baseline) rev=$baseline ;;
        -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "check-format: unknown option $arg" >&2; exit 2 ;;
        *) rev=$arg ;;
    esac
done
if [[ -z $rev ]]; then
    if git rev-parse --verify --quiet origin/main >/dev/null; then rev=origin/main; else rev=HEAD~1; fi
fi
if ! git rev-parse --verify --quiet "$rev^{commit}" >/dev/null; then
    if [[ $rev == "$baseline" && $(git rev-parse --is-shallow-repository) == true ]]; then
        echo "check-format: the baseline $baseline is not in this shallow clone;" \
            "fetch the history since it (git fetch --unshallow)" >&2
    else
        echo "check-format: no revision '$rev'" >&2
    fi
    exit 2
fi

# shellcheck source=scripts/llvm14.sh
source "$root/scripts/llvm14.sh"
clang_format=$(llvm14_tool check-format clang-format "${CLANG_FORMAT:-}" \
    "it may lay out unchanged code differently") || exit 2

# The changed line ranges of FILE, as clang-format --lines arguments; none for a deletion-only
# change.
line_ranges() {
    git diff --no-ext-diff -U0 "$rev" -- "$1" |
        sed -n 's/^@@ -[0-9,]* +\([0-9]*\)\(,\([0-9]*\)\)\{0,1\} @@.*/\1 \3/p' |
        while read -r start count; do
            count=${count:-1}
            ((count > 0)) && echo "--lines=$start:$((start + count - 1))"
        done
}

# The two programs and the examples of the SDK keep the classic layout of the platform's
# samples (see .clang-format).
mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$rev" -- '*.c' '*.cpp' '*.h' \
    ':(exclude)tamsel11/' ':(exclude)tamsel12/' ':(exclude)examples/')
status=0
checked=0
for file in "${files[@]}"; do
    [[ -f $file ]] || continue
    if ((whole)); then
        ranges=()
    else
        mapfile -t ranges < <(line_ranges "$file")
        ((${#ranges[@]})) || continue
    fi
    checked=$((checked + 1))
    if ((fix)); then
        "$clang_format" --style=file -i "${ranges[@]}" "$file"
        continue
    fi
    if ! diff -u --label "$file" --label "$file (formatted)" "$file" \
        <("$clang_format" --style=file "${ranges[@]}" "$file"); then
        status=1
    fi
done

if ((fix)); then
    echo "check-format: formatted the changed lines of $checked file(s) since $rev" >&2
elif ((status)); then
    echo "check-format: the lines above differ from .clang-format (scripts/check-format.sh --fix $rev changes them)" >&2
else
    echo "check-format: $checked file(s) changed since $rev, their changed lines as .clang-format lays them out" >&2
fi
exit $status
