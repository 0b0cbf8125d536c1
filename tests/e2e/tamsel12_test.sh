#!/bin/bash
# End-to-end tests of TAMSEL12: the real program on a private X server; every pull-down is
# opened with the keyboard or the mouse, an item chosen in each, and each choice must sound
# exactly one beep of 3000 Hz for 100 ms.
#
#   tamsel12_test.sh BUILD_DIR [CASE...]   (default all cases)
#   tamsel12_test.sh --list

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_DIR/lib.sh"

readonly TITLE="Tamsel 12 (Oct 97) For Quarlow!"

# One choice per pull-down, from the keyboard: F10 enters the menu bar at "Separators".
readonly KEY_CHOICES=(
    "F10 Down Return"                                # Separators: Item 1
    "F10 Right Down Down Return"                     # Bitmaps: the plain bitmap
    "F10 Right Right Down Return"                    # Columns: the first row
    "F10 Right Right Right Down Right Return"        # Cascades: cascade 1, its first item
    "F10 Right Right Right Right Down Down Return"   # Help: About ...
)
# From the mouse: window-relative points of a bar item and then of an item of its pull-down.
readonly CLICK_CHOICES=(
    "42 37 41 78"     # Separators: Item 2
    "110 37 104 97"   # Bitmaps: the framed bitmap
    "376 37 399 78"   # Help (at the bar's right end): About ..., past the dialog's edge
)

start_tamsel12() {
    e2e_setup
    e2e_start tamsel12
    e2e_find_window "$TITLE"
    sleep 0.2
}

close_with_alt_f4() {
    e2e_keys alt+F4
    e2e_wait_exit 10
    [[ "$E2E_STATUS" == 0 ]] || e2e_fail "exit status $E2E_STATUS after Alt+F4, expected 0"
}

# Waits long enough for a beep to be over, so that the next choice is a separate one.
settle() {
    sleep 0.4
}

# Checks that the capture holds COUNT beeps of 3000 Hz and 100 ms and nothing else.
expect_beeps() {
    local count=$1
    [[ -s "$E2E_AUDIO" ]] || e2e_fail "no sound was captured, expected $count beeps"
    # Cut runs into 100 ms pieces: beeps that follow each other closely still count one each.
    e2e_analyse_audio 100
    local heard wrong
    heard=$(grep -c . "$E2E_TMP/tones.txt")
    [[ "$heard" == "$count" ]] || e2e_fail "expected $count beeps, heard $heard ($E2E_AUDIO_SUMMARY)"
    wrong=$(awk '{ length_ms = $2 - $1; if ($3 < 2998 || $3 > 3002 || length_ms < 99 || length_ms > 101)
                   print $3 " Hz for " length_ms " ms at " $1 }' "$E2E_TMP/tones.txt" | head -n3)
    [[ -z "$wrong" ]] || e2e_fail "not a beep of 3000 Hz for 100 ms: $wrong"
}

case_choices_by_keyboard() {
    start_tamsel12
    local choice
    for choice in "${KEY_CHOICES[@]}"; do
        # shellcheck disable=SC2086 # each choice is a list of keys
        e2e_keys $choice
        settle
    done
    close_with_alt_f4
    expect_beeps "${#KEY_CHOICES[@]}"
}

case_choices_by_mouse() {
    start_tamsel12
    local choice bar_x bar_y item_x item_y
    for choice in "${CLICK_CHOICES[@]}"; do
        read -r bar_x bar_y item_x item_y <<<"$choice"
        e2e_click "$bar_x" "$bar_y"
        sleep 0.3
        e2e_click "$item_x" "$item_y"
        settle
    done
    close_with_alt_f4
    expect_beeps "${#CLICK_CHOICES[@]}"
}

case_close_without_choosing() {
    start_tamsel12
    close_with_alt_f4
    if [[ -s "$E2E_AUDIO" ]]; then
        e2e_analyse_audio 100
        [[ ! -s "$E2E_TMP/tones.txt" ]] || e2e_fail "a beep without a choice: $E2E_AUDIO_SUMMARY"
    fi
}

source "$E2E_DIR/runner.sh"
e2e_run_cases "tamsel12" choices_by_keyboard choices_by_mouse close_without_choosing -- "$@"
