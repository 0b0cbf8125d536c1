#!/bin/bash
# Checks the layout of the tree's C and C++ files against .clang-format.
#
#   scripts/check-format.sh [--fix] [FILE...]
#
# The files are every C and C++ file git tracks (new ones once they are added), or those named,
# apart from the two programs and the SDK's examples, which keep the classic layout of the
# platform's samples (see .clang-format). Prints what clang-format would change, as a diff, and
# exits 1 when it would change anything; --fix changes it in place instead. Uses clang-format 14
# (Debian's clang-format-14), the version .clang-format was tuned with: another version may lay
# out the same lines differently. CLANG_FORMAT names another binary.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

fix=0
named=()
for arg in "$@"; do
    case $arg in
        --fix) fix=1 ;;
        -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "check-format: unknown option $arg" >&2; exit 2 ;;
        *) named+=("$arg") ;;
    esac
done

# shellcheck source=scripts/llvm14.sh
source "$root/scripts/llvm14.sh"
clang_format=$(llvm14_tool check-format clang-format "${CLANG_FORMAT:-}" \
    "it may lay out the same lines differently") || exit 2

mapfile -t files < <(git ls-files -- "${named[@]:-.}" | grep -E '\.(c|cpp|h)$' |
    grep -vE '^(tamsel11|tamsel12|examples)/')
status=0
checked=0
for file in "${files[@]}"; do
    [[ -f $file ]] || continue
    checked=$((checked + 1))
    if ((fix)); then
        "$clang_format" --style=file -i "$file"
        continue
    fi
    if ! diff -u --label "$file" --label "$file (formatted)" "$file" <("$clang_format" --style=file "$file"); then
        status=1
    fi
done

if ((fix)); then
    echo "check-format: laid out $checked file(s) as .clang-format says" >&2
elif ((status)); then
    echo "check-format: the lines above differ from .clang-format (scripts/check-format.sh --fix changes them)" >&2
else
    echo "check-format: $checked file(s), all as .clang-format lays them out" >&2
fi
exit $status
