#!/bin/bash
# End-to-end test of a program's own drawing on a real desktop: the probe
# (tests/e2e/paint_probe) shows one drawing call at a time (filled rectangles, lines, boxes,
# text at a point, text placed in a rectangle, RGB colours, and drawing outside WM_PAINT), and
# each, as the X server holds the window's pixels, is set against the headless host's picture
# of the same moment: the two hosts must show the same pixels. Bare and under openbox.
#
#   paint_test.sh BUILD_DIR [CASE...]    runs the named cases (default all), each on a fresh
#                                        X server; one line per case; exit 1 if any failed
#   paint_test.sh --list                 names the cases
#
# E2E_KEEP=1 keeps the pictures (x-*.png from the X server, diff-*.png where they differ).

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/desktop_lib.sh"

readonly PAINT_SCENES=(fill lines boxes text drawtext rgb getps)

each_drawing_call() {
    desk_setup "$1"
    local executable=$E2E_BUILD/tests/paint_probe ref=$E2E_TMP/ref key scene
    [[ -x $executable ]] || e2e_fail "$executable is not built"
    mkdir -p "$ref"
    {
        echo "wait 100"
        for key in "${!PAINT_SCENES[@]}"; do
            echo "key $((key + 1))"
            echo "snapshot ${PAINT_SCENES[key]} window"
        done
        echo "key alt+f4"
    } >"$E2E_TMP/probe.script"
    TAMSEL_HOST=headless TAMSEL_SCRIPT=$E2E_TMP/probe.script TAMSEL_RECORD=$ref TAMSEL_DESKTOP=$DESK_SIZE \
        "$executable" >"$E2E_TMP/headless.out" 2>&1 ||
        e2e_fail "the probe on the headless host failed: $(tail -3 "$E2E_TMP/headless.out")"

    SDL_AUDIODRIVER=dummy "$executable" >>"$E2E_TMP/stdout" 2>>"$E2E_TMP/stderr" &
    E2E_WATCHER_PIDS+=($!)
    local tries
    for ((tries = 0; tries < 200; tries++)); do
        E2E_WINDOW=$(xdotool search --onlyvisible --name '^Paint: start$' 2>/dev/null | head -n1)
        [[ -n $E2E_WINDOW ]] && break
        sleep 0.05
    done
    [[ -n $E2E_WINDOW ]] || e2e_fail "no window \"Paint: start\" within 10 s$(e2e_window_report)"
    for key in "${!PAINT_SCENES[@]}"; do
        scene=${PAINT_SCENES[key]}
        e2e_keys "$((key + 1))"
        desk_wait_title "Paint: $scene"  # set once the scene is painted and presented
        desk_compare "$scene" "$ref/$scene.png"
    done
    desk_expect_same
}

case_each_drawing_call_bare() { each_drawing_call bare; }
case_each_drawing_call_openbox() { each_drawing_call openbox; }

source "$E2E_DIR/runner.sh"
e2e_run_cases "paint" each_drawing_call_bare each_drawing_call_openbox -- "$@"
