#!/bin/bash
# The SDK as a learner uses it: builds the project in Release, installs it into a fresh
# prefix, copies TAMSEL13 (examples/tamsel13) out of the tree and builds it there against that
# prefix twice, with CMake (find_package(Tamsel)) and with pkg-config and cc, and then runs
# each build on the headless host with a scripted user and checks from outside what it did:
# its exit status, the tones it sounded and the titles it showed (the recording's
# timeline.txt), and its pictures, pixel for pixel, against those in docs/. The CMake build is
# then run on a private X server too (on a display it picks itself), and what the X server holds of
# its window is set against the headless picture of the same moment. TAMSEL14
# (examples/tamsel14: painting, a timer, window words, message boxes, an accelerator and a
# string table) goes the same way, and must build without a warning under -Wall -Wextra.
#
#   scripts/sdk-test.sh [--pictures]
#
# --pictures writes the headless pictures into docs/ instead of comparing (after a change of
# the house style, or of the example). TAMSEL_SDK_BUILD names the build directory (default
# build-sdk), TAMSEL_SDK_BUILD_TYPE its build type (default Release, as installed programs
# are built; the libraries then carry link-time code, the harder case for an SDK);
# TAMSEL_SDK_KEEP=1 keeps the prefix and the work files.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAMSEL_SDK_BUILD:-$root/build-sdk}
build_type=${TAMSEL_SDK_BUILD_TYPE:-Release}
update_pictures=0
[[ ${1:-} == --pictures ]] && update_pictures=1
readonly font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
# Every run chooses its own host and desktop; the pictures are drawn at scale 1 whatever the
# desktop this runs on asks for.
unset TAMSEL_HOST TAMSEL_SCRIPT TAMSEL_RECORD TAMSEL_DESKTOP TAMSEL_TRACE
export TAMSEL_SCALE=1
readonly pictures=(tamsel13 tamsel13-options tamsel13-locked tamsel13-about)
readonly pictures14=(tamsel14 tamsel14-counting tamsel14-new tamsel14-about tamsel14-end)

work=$(mktemp -d /tmp/tamsel-sdk-XXXXXX)
prefix="$work/sdk prefix"  # a space in it, as in many a home directory
xvfb_pid=""
program_pid=""
cleanup() {
    [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    if [[ -n ${TAMSEL_SDK_KEEP:-} ]]; then echo "files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() {
    echo "== $*"
}

[[ -f $font ]] || fail "$font is missing (fonts-dejavu-core)"

step "build and install the SDK ($build_type, $build -> $prefix)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="$build_type" -DTAMSEL_TESTS=OFF \
    -DTAMSEL_BENCHMARKS=OFF >"$work/configure.log" || fail "configure failed: $(tail -5 "$work/configure.log")"
cmake --build "$build" -j2 >"$work/build.log" 2>&1 || fail "build failed: $(tail -20 "$work/build.log")"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
    fail "install failed: $(tail -5 "$work/install.log")"
for file in include/tamsel/pm.h include/tamsel/pm_windows.h include/tamsel/pm_drawing.h bin/tamrc lib/tamsel/libpmwin.a lib/tamsel/libpmstart.a \
    lib/cmake/Tamsel/TamselConfig.cmake lib/cmake/Tamsel/TamselConfigVersion.cmake \
    lib/pkgconfig/tamsel.pc; do
    [[ -e $prefix/$file ]] || fail "the SDK lacks $file"
done

# The example is copied out of the tree, so nothing it builds with can come from the tree.
source=$work/tamsel13
cp -r "$root/examples/tamsel13" "$source"

step "TAMSEL13 with CMake"
cmake -S "$source" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >"$work/example-configure.log" 2>&1 ||
    fail "find_package(Tamsel) failed: $(tail -10 "$work/example-configure.log")"
cmake --build "$work/cmake-build" >"$work/example-build.log" 2>&1 ||
    fail "the example did not build with CMake: $(tail -20 "$work/example-build.log")"
if grep -rqF "$root" "$work/cmake-build" --include=flags.make --include=link.txt \
    --include=build.make; then
    fail "the CMake build of the example used files of the source tree"
fi

step "TAMSEL13 with pkg-config"
mkdir "$work/pc-build"
(
    set -e
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    cd "$work/pc-build"
    "$(pkg-config --variable=tamrc tamsel)" -I "$(pkg-config --variable=includedir tamsel)" \
        -o tamsel13_resources.cpp "$source/tamsel13.rc"
    eval "flags=($(pkg-config --cflags --libs tamsel))"  # shell words: the prefix's space comes escaped
    cc -O2 -o tamsel13 "$source/tamsel13.c" tamsel13_resources.cpp "${flags[@]}"
) >"$work/pc.log" 2>&1 || fail "the example did not build with pkg-config: $(tail -20 "$work/pc.log")"

# run_headless EXECUTABLE NAME: runs it on the headless host with the scripted user below; its
# recording goes to $work/NAME. A virtual desktop of 480x320 with the pinned font.
#
# The user clicks the window (a beep: "Beep on click" starts checked), unchecks "Beep on
# click" and clicks (silence), checks it again, locks the options (the item greys), tries the
# greyed item by its mnemonic and by the mouse (nothing changes: the click still beeps), and
# opens the About dialog twice, ending it with Enter (OK) and with Esc (Cancel), and ends the
# program with Exit from the menu (a click after it would beep if the program were still there).
run_headless() {
    local executable=$1 name=$2 status=0
    mkdir -p "$work/$name"
    cat >"$work/$name.script" <<'SCRIPT'
wait 100
snapshot tamsel13
click 190 140
key alt+o
snapshot tamsel13-options
key b
click 190 140
key alt+o
key b
key alt+o
key l
key alt+o
snapshot tamsel13-locked
key b
click 105 91
key esc
key esc
click 190 140
key alt+h
key a
wait 100
snapshot tamsel13-about window
key enter
wait 100
key alt+h
key a
wait 100
key esc
wait 100
key alt+o
key x
wait 100
click 190 140
SCRIPT
    TAMSEL_HOST=headless TAMSEL_FONT=$font TAMSEL_DESKTOP=480x320 \
        TAMSEL_SCRIPT=$work/$name.script TAMSEL_RECORD=$work/$name \
        timeout 60 "$executable" >"$work/$name.out" 2>&1 || status=$?
    [[ $status == 0 ]] || fail "$name: exit status $status: $(tail -5 "$work/$name.out")"
}

# check_run NAME: what the recording of run_headless says happened.
check_run() {
    local name=$1 timeline=$work/$1/timeline.txt tones titles picture
    [[ -s $timeline ]] || fail "$name: no timeline recorded"
    tones=$(grep -c 'tone 880' "$timeline" || true)
    [[ $tones == 2 ]] || fail "$name: $tones beeps of 880 Hz, expected 2 (a click before unchecking, one after locking, none after Exit): $(grep tone "$timeline")"
    titles=$(grep -o 'Tamsel 13 - About: [A-Za-z]*' "$timeline" | tr '\n' ',')
    [[ $titles == "Tamsel 13 - About: OK,Tamsel 13 - About: Cancel," ]] ||
        fail "$name: the titles after the About dialog were \"$titles\", expected OK then Cancel"
    for picture in "${pictures[@]}"; do
        [[ -s $work/$name/$picture.png ]] || fail "$name: no snapshot $picture.png"
    done
}

step "run both builds on the headless host"
run_headless "$work/cmake-build/tamsel13" cmake
check_run cmake
run_headless "$work/pc-build/tamsel13" pkg-config
check_run pkg-config

compare=$build/tools/wincapture/wincapture
for picture in "${pictures[@]}"; do
    "$compare" compare "$work/cmake/$picture.png" "$work/pkg-config/$picture.png" >/dev/null ||
        fail "the CMake and the pkg-config builds drew $picture differently"
done

if ((update_pictures)); then
    for picture in "${pictures[@]}"; do cp "$work/cmake/$picture.png" "$root/docs/"; done
    echo "pictures written to $root/docs"
else
    for picture in "${pictures[@]}"; do
        result=$("$compare" compare "$work/cmake/$picture.png" "$root/docs/$picture.png" \
            "$work/diff-$picture.png") ||
            fail "$picture differs from docs/$picture.png: $result (TAMSEL_SDK_KEEP=1 keeps the pictures)"
    done
fi

# TAMSEL14, built twice out of the tree like TAMSEL13, with every warning -Wall -Wextra has:
# a learner's program builds without one.
source14=$work/tamsel14
cp -r "$root/examples/tamsel14" "$source14"
step "TAMSEL14 with CMake and with pkg-config, -Wall -Wextra"
cmake -S "$source14" -B "$work/cmake-build14" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="-Wall -Wextra" >"$work/example14-configure.log" 2>&1 ||
    fail "TAMSEL14: find_package(Tamsel) failed: $(tail -10 "$work/example14-configure.log")"
cmake --build "$work/cmake-build14" >"$work/example14-build.log" 2>&1 ||
    fail "TAMSEL14 did not build with CMake: $(tail -20 "$work/example14-build.log")"
mkdir "$work/pc-build14"
(
    set -e
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    cd "$work/pc-build14"
    "$(pkg-config --variable=tamrc tamsel)" -I "$(pkg-config --variable=includedir tamsel)" \
        -o tamsel14_resources.cpp "$source14/tamsel14.rc"
    eval "flags=($(pkg-config --cflags --libs tamsel))"
    cc -O2 -Wall -Wextra -o tamsel14 "$source14/tamsel14.c" tamsel14_resources.cpp "${flags[@]}"
    # The exit status: main's own 1 before WinTerminate is a failure; WinTerminate's TRUE is 0.
    printf '#include <pm.h>\nint main(void) { HAB hab = WinInitialize(0); (void)hab; return 1; }\n' >fails.c
    printf '#include <pm.h>\nint main(void) { return WinTerminate(WinInitialize(0)); }\n' >ends.c
    for program in fails ends; do
        cc -std=c89 -pedantic -Wall -Wextra -o $program $program.c "${flags[@]}"
    done
) >"$work/pc14.log" 2>&1 || fail "TAMSEL14 did not build with pkg-config: $(tail -20 "$work/pc14.log")"
if grep -h 'warning:' "$work/example14-build.log" "$work/pc14.log"; then fail "TAMSEL14's builds warned"; fi
status=0
TAMSEL_HOST=headless TAMSEL_FONT=$font "$work/pc-build14/fails" >/dev/null 2>&1 || status=$?
[[ $status == 1 ]] || fail "a program whose main returns 1 exited $status"
status=0
TAMSEL_HOST=headless TAMSEL_FONT=$font "$work/pc-build14/ends" >/dev/null 2>&1 || status=$?
[[ $status == 0 ]] || fail "a program that returns what WinTerminate returned exited $status"

# The user starts the count and lets three seconds go by, asks for a new count with Ctrl+N and
# says No, lets another second go by, asks again from the menu and says Yes, stops the count,
# waits (no tick comes), reads the About box and leaves with Alt+F4.
run_headless14() {
    local executable=$1 name=$2 status=0
    mkdir -p "$work/$name"
    cat >"$work/$name.script" <<'SCRIPT'
wait 100
snapshot tamsel14 window
key alt+t
key s
wait 3050
snapshot tamsel14-counting window
key ctrl+n
wait 50
snapshot tamsel14-new
key n
wait 1000
key alt+t
key n
wait 50
key y
key alt+t
key t
wait 2000
key alt+h
key a
wait 50
snapshot tamsel14-about
key enter
wait 50
snapshot tamsel14-end window
key alt+f4
SCRIPT
    TAMSEL_HOST=headless TAMSEL_FONT=$font TAMSEL_DESKTOP=480x320 \
        TAMSEL_SCRIPT=$work/$name.script TAMSEL_RECORD=$work/$name \
        timeout 60 "$executable" >"$work/$name.out" 2>&1 || status=$?
    [[ $status == 0 ]] || fail "$name: exit status $status: $(tail -5 "$work/$name.out")"
    local notes
    notes=$(grep -c 'tone 880 60' "$work/$name/timeline.txt" || true)
    [[ $notes == 3 ]] || fail "$name: $notes alarms of the message boxes, expected 3 (two questions, the About box)"
    for picture in "${pictures14[@]}"; do
        [[ -s $work/$name/$picture.png ]] || fail "$name: no snapshot $picture.png"
    done
}
step "run both builds of TAMSEL14 on the headless host"
run_headless14 "$work/cmake-build14/tamsel14" cmake14
run_headless14 "$work/pc-build14/tamsel14" pkg-config14
for picture in "${pictures14[@]}"; do
    "$compare" compare "$work/cmake14/$picture.png" "$work/pkg-config14/$picture.png" >/dev/null ||
        fail "the CMake and the pkg-config builds of TAMSEL14 drew $picture differently"
    if ((update_pictures)); then
        cp "$work/cmake14/$picture.png" "$root/docs/"
    else
        result=$("$compare" compare "$work/cmake14/$picture.png" "$root/docs/$picture.png" \
            "$work/diff-$picture.png") ||
            fail "$picture differs from docs/$picture.png: $result (TAMSEL_SDK_KEEP=1 keeps the pictures)"
    fi
done

# On a real X server: the window and the About dialog as the X server holds them, set against
# the headless host's pictures of the same moments on a desktop of the same size; the title
# as X reports it; the beep of a click as the sound device got it (SDL's disk driver).
step "run the CMake build on an X server"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
    fail "Xvfb and xdotool are needed (scripts/install-deps.sh)"
# Xvfb picks a free display itself and names it once it listens there: the server that
# answers is ours, whatever other servers run on the machine.
Xvfb -displayfd 7 -noreset -nolisten tcp -screen 0 1024x768x24 7>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for ((tries = 0; tries < 200; tries++)); do
    [[ -s $work/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
    sleep 0.05
done
[[ -s $work/display ]] || fail "Xvfb gave no display number within 10 s"
export DISPLAY=:$(head -n1 "$work/display")
unset WAYLAND_DISPLAY

# headless_at_x_size NAME EXECUTABLE WHAT: runs it on the headless host at the X server's size
# with the script $work/NAME.script, recording to $work/NAME; fails, naming WHAT, if it fails.
headless_at_x_size() {
    local name=$1 executable=$2 what=$3
    TAMSEL_HOST=headless TAMSEL_FONT=$font TAMSEL_DESKTOP=1024x768 \
        TAMSEL_SCRIPT=$work/$name.script TAMSEL_RECORD=$work/$name \
        timeout 60 "$executable" >"$work/$name.out" 2>&1 ||
        fail "$what failed: $(tail -5 "$work/$name.out")"
}

mkdir -p "$work/x-headless"
cat >"$work/x-headless.script" <<'SCRIPT'
wait 100
snapshot window window
key alt+h
key a
wait 100
snapshot about window
key enter
wait 100
key alt+f4
SCRIPT
headless_at_x_size x-headless "$work/cmake-build/tamsel13" "the headless run at the X server's size"

# find_window TITLE: the id of the shown window with exactly that title, waited for up to 10 s.
find_window() {
    local tries id
    for ((tries = 0; tries < 100; tries++)); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
        [[ -n $id ]] && { echo "$id"; return 0; }
        kill -0 "$program_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# keys WINDOW KEY...: gives the window the focus, then types the keys (XTest, as a keyboard
# does; there is no window manager to give the focus).
keys() {
    xdotool windowfocus --sync "$1" 2>/dev/null
    xdotool key --delay 80 "${@:2}"
}
# same_picture WINDOW NAME REFERENCE: the X server's picture of WINDOW is REFERENCE's.
same_picture() {
    local result
    "$compare" capture "$1" "$work/x-$2.png" || fail "cannot capture $2 from the X server"
    result=$("$compare" compare "$work/x-$2.png" "$3" "$work/x-diff-$2.png") ||
        fail "the X server shows $2 otherwise than the headless host: $result (TAMSEL_SDK_KEEP=1 keeps the pictures)"
}

TAMSEL_FONT=$font SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/x-audio.raw \
    "$work/cmake-build/tamsel13" >"$work/x.out" 2>&1 &
program_pid=$!
window=$(find_window "Tamsel 13") || fail "no window \"Tamsel 13\" on the X server: $(tail -3 "$work/x.out")"
same_picture "$window" window "$work/x-headless/window.png"
xdotool mousemove --window "$window" 300 200 click 1
keys "$window" alt+h
sleep 0.3
xdotool key a
dialog=$(find_window "About Tamsel 13") || fail "the About dialog did not open on the X server"
same_picture "$dialog" about "$work/x-headless/about.png"
keys "$dialog" Return
for ((tries = 0; tries < 100; tries++)); do
    [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "Tamsel 13 - About: OK" ]] && break
    sleep 0.1
done
title=$(xdotool getwindowname "$window" 2>/dev/null || true)
[[ $title == "Tamsel 13 - About: OK" ]] || fail "after OK the X server shows the title \"$title\""
keys "$window" alt+F4
status=0
for ((tries = 0; tries < 100; tries++)); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "still running 10 s after Alt+F4"
wait "$program_pid" || status=$?
program_pid=""
[[ $status == 0 ]] || fail "exit status $status on the X server: $(tail -3 "$work/x.out")"
tones=$("$build/tools/audiotrace/audiotrace" "$work/x-audio.raw" 2>&1) || fail "no sound captured: $tones"
# audiotrace: one line a tone (start ms, end ms, frequency Hz, ...), then a summary.
beeps=$(awk '$1 != "summary" && $3 >= 875 && $3 <= 885 && $2 - $1 >= 45 && $2 - $1 <= 55' <<<"$tones" | wc -l)
[[ $beeps == 1 ]] || fail "the click should sound one beep of 880 Hz for 50 ms; the capture holds: $tones"

# TAMSEL14 on the X server: its painting as the X server holds it, before and after three
# ticks of its timer, set against the headless host's pictures of the same moments.
step "run TAMSEL14 on the X server"
mkdir -p "$work/x-headless14"
cat >"$work/x-headless14.script" <<'SCRIPT'
wait 100
snapshot stopped window
key alt+t
key s
wait 3400
key alt+t
key t
wait 100
snapshot counted window
key alt+f4
SCRIPT
headless_at_x_size x-headless14 "$work/cmake-build14/tamsel14" "TAMSEL14's headless run at the X server's size"
TAMSEL_FONT=$font SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/x-audio14.raw \
    "$work/cmake-build14/tamsel14" >"$work/x14.out" 2>&1 &
program_pid=$!
window=$(find_window "Tamsel 14") || fail "no window \"Tamsel 14\" on the X server: $(tail -3 "$work/x14.out")"
same_picture "$window" tamsel14-stopped "$work/x-headless14/stopped.png"
keys "$window" alt+t
sleep 0.3
xdotool key s
sleep 3.4
keys "$window" alt+t
sleep 0.3
xdotool key t
sleep 0.3
same_picture "$window" tamsel14-counted "$work/x-headless14/counted.png"
keys "$window" alt+F4
for ((tries = 0; tries < 100; tries++)); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "TAMSEL14 still running 10 s after Alt+F4"
status=0
wait "$program_pid" || status=$?
program_pid=""
[[ $status == 0 ]] || fail "TAMSEL14: exit status $status on the X server: $(tail -3 "$work/x14.out")"

echo "ok: the SDK builds TAMSEL13 and TAMSEL14 with CMake and with pkg-config, and both run as the tutorial shows"
