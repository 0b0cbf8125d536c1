#!/bin/bash
# Makes the README's pictures and sounds: runs both programs on the headless host (a virtual
# desktop with a scripted user and a virtual clock, so every run gives the same result) and
# writes into docs/:
#
#   tamsel11.png                              TAMSEL11's window with its Messages menu open
#   tamsel12.png                              TAMSEL12's dialog
#   tamsel12-<pull-down>.png                  each pull-down and both cascades, the system menu
#   timeline.svg                              Send versus Post: tones and title changes in time
#   send.wav, post.wav                        what the two demonstrations sound like
#
#   scripts/pictures.sh [BUILD_DIRECTORY]     (default: build; built first if needed)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
docs=$root/docs

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j2 --target tamsel11 tamsel12 timeline >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$docs"

export TAMSEL_HOST=headless
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [[ -f $font ]]; then export TAMSEL_FONT=$font; fi

# run PROGRAM NAME DESKTOP: runs the program with the script on standard input; its recording
# (timeline.txt, sound.wav, snapshots) goes to $work/NAME.
run() {
    local program=$1 name=$2 desktop=$3
    mkdir -p "$work/$name"
    cat >"$work/$name.script"
    TAMSEL_SCRIPT=$work/$name.script TAMSEL_RECORD=$work/$name TAMSEL_DESKTOP=$desktop \
        "$build/$program/$program"
}

run tamsel11 window 512x320 <<'SCRIPT'
wait 100
key alt+m
snapshot tamsel11
key esc
key esc
key alt+f4
SCRIPT

for demonstration in send post; do
    letter=${demonstration:0:1}
    run tamsel11 "$demonstration" 512x320 <<SCRIPT
wait 100
key alt+m
key $letter
wait 100
key alt+f4
SCRIPT
done

# The pull-downs are opened from the keyboard, as a user would: F10, arrows to the item, Down.
run tamsel12 dialog 448x300 <<'SCRIPT'
wait 100
snapshot tamsel12
key f10
key down
snapshot tamsel12-separators
key esc
key esc
key f10
key right
key down
snapshot tamsel12-bitmaps
key esc
key esc
key f10
key right
key right
key down
snapshot tamsel12-columns
key esc
key esc
key f10
key right
key right
key right
key down
snapshot tamsel12-cascades
key right
snapshot tamsel12-cascade1
key esc
key down
key right
snapshot tamsel12-cascade2
key esc
key esc
key esc
key f10
key left
key down
snapshot tamsel12-help
key esc
key esc
key esc
key alt+space
snapshot tamsel12-system-menu
key esc
key alt+f4
SCRIPT

cp "$work"/window/tamsel11*.png "$work"/dialog/tamsel12*.png "$docs/"
cp "$work/send/sound.wav" "$docs/send.wav"
cp "$work/post/sound.wav" "$docs/post.wav"
"$build/tools/timeline/timeline" "$work/send/timeline.txt" "$work/post/timeline.txt" "$docs/timeline.svg"
echo "Pictures and sounds written to $docs"
