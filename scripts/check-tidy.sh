#!/bin/bash
# Runs clang-tidy with the checks of .clang-tidy over the product's sources: the window system
# (platform/), the tools, the two programs and the SDK's examples; not the tests or the
# benchmarks. The C++ sources are checked as a build compiles them, with the compile commands
# it wrote (every build writes BUILD_DIR/compile_commands.json); the examples, which no build
# of this tree compiles, as C11 against platform/include.
#
#   scripts/check-tidy.sh [BUILD_DIR]     (default: build-ci next to this script's folder)
#
# One clang-tidy a core at a time (TIDY_JOBS chooses how many). Prints each warning once (a
# header's is found by every file that includes it) and exits 1 when there is any, or when a
# file cannot be checked; 2 when BUILD_DIR has no compile commands or clang-tidy is missing.
# Uses clang-tidy 14 (Debian's clang-tidy-14), the version .clang-tidy was written for;
# CLANG_TIDY names another binary.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build-ci}")
commands=$build/compile_commands.json
jobs=${TIDY_JOBS:-$(nproc)}

if [[ ! -f $commands ]]; then
    echo "check-tidy: no $commands; configure a build first (cmake -S . --preset ci -B $build)" >&2
    exit 2
fi
# shellcheck source=scripts/llvm14.sh
source "$root/scripts/llvm14.sh"
tidy=$(llvm14_tool check-tidy clang-tidy "${CLANG_TIDY:-}" "it may find other things") || exit 2

# The product's sources the build compiles, each once (a program's source is compiled again
# for some tests), from the compile commands. python3 comes with clang-tidy.
mapfile -t sources < <(python3 - "$commands" "$root" <<'EOF'
import json, os, sys
commands, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(commands)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if relative.split(os.sep)[0] not in ("platform", "tools", "tamsel11", "tamsel12"):
        continue
    if relative.endswith("_benchmark.cpp") or path in seen:
        continue
    seen.add(path)
    print(path)
EOF
)
if ((${#sources[@]} == 0)); then
    echo "check-tidy: $commands names none of the product's sources" >&2
    exit 2
fi
examples=("$root"/examples/*/*.c)

work=$(mktemp -d /tmp/check-tidy-XXXXXX)
trap 'rm -rf "$work"' EXIT

# check FILE: clang-tidy on FILE, its output and its status in a file of their own.
check() {
    local out flags=()
    out=$(mktemp "$work/out-XXXXXX")
    [[ $1 == "$root"/examples/* ]] && flags=(-- -std=c11 -I"$root/platform/include")
    "$tidy" --quiet -p "$build" "$1" "${flags[@]}" >"$out" 2>&1
    echo $? >"$out.status"
}
export -f check
export tidy build work root

start=$SECONDS
printf '%s\0' "${sources[@]}" "${examples[@]}" | xargs -0 -P "$jobs" -n 1 bash -c 'check "$1"' _

# Each diagnostic is its first line and the notes and source lines under it, up to the next
# one; a file that could not be checked at all (no diagnostic, a bad status) is shown whole.
python3 - "$work" "$root" <<'EOF'
import glob, os, re, sys
work, root = sys.argv[1], sys.argv[2]
start = re.compile(r"^(\S.*?):(\d+):(\d+): (warning|error): ")
seen, shown, failed = set(), [], 0
for out in glob.glob(os.path.join(work, "out-*")):
    if out.endswith(".status"):
        continue
    status = int(open(out + ".status").read().strip() or 1)
    lines = open(out, errors="replace").read().splitlines()
    blocks, block = [], None
    for line in lines:
        match = start.match(line)
        if match:
            path = os.path.relpath(os.path.normpath(match.group(1)), root)
            line = f"{path}:{match.group(2)}:{match.group(3)}: {line[match.end(3) + 2:]}"
            block = [line]
            blocks.append(((path, int(match.group(2)), int(match.group(3))), block))
        elif block is not None and not re.match(r"^\d+ (warning|error)s? generated\.$", line):
            block.append(line.replace(root + os.sep, ""))
    if status != 0 and not blocks:
        print("\n".join(lines))
        failed += 1
    for place, block in blocks:
        if block[0] not in seen:
            seen.add(block[0])
            shown.append((place, block))
for place, block in sorted(shown, key=lambda shown: shown[0]):
    print("\n".join(block))
sys.stdout.flush()
if shown:
    print(f"check-tidy: {len(shown)} diagnostics", file=sys.stderr)
sys.exit(1 if shown or failed else 0)
EOF
status=$?
files=$((${#sources[@]} + ${#examples[@]}))
if ((status)); then
    echo "check-tidy: FAILED: the warnings above, in $files files checked in $((SECONDS - start)) s" >&2
else
    echo "check-tidy: $files files checked in $((SECONDS - start)) s, no warnings" >&2
fi
exit $status
