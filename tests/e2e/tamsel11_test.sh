#!/bin/bash
# End-to-end tests of TAMSEL11: the real program on a private X server, driven by keys and
# clicks, its title and its sound checked from outside.
#
#   tamsel11_test.sh BUILD_DIR [CASE...]   runs the named cases (default all), each in a fresh
#                                          X server; prints one line per case and exits 1 if
#                                          any failed
#   tamsel11_test.sh --list                names the cases
#
# Measurements (sweep length, title intervals) are appended to $E2E_REPORT when it is set.

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_DIR/lib.sh"

readonly TITLE="Tamsel 11 for Quarlow!"
readonly TITLES=("This" "This is" "This is a" "This is a test")
# Window-relative points of the menu bar's "Messages" and of the pull-down's two items.
readonly MESSAGES_AT=(38 37)
readonly SEND_AT=(62 59)
readonly POST_AT=(62 78)

start_tamsel11() {
    e2e_setup
    e2e_start tamsel11
    e2e_find_window "$TITLE"
    e2e_watch_titles
    e2e_watch_audio
}

close_with_alt_f4() {
    e2e_keys alt+F4
    e2e_wait_exit 10
    [[ "$E2E_STATUS" == 0 ]] || e2e_fail "exit status $E2E_STATUS after Alt+F4, expected 0"
}

# Checks that the four titles came in order about half a second apart and prints the three
# intervals in ms.
expect_title_steps() {
    local times=() text
    for text in "${TITLES[@]}"; do
        e2e_wait_title "$text" 10
        times+=("$(e2e_title_time "$text")")
    done
    local intervals=() i gap
    for i in 1 2 3; do
        gap=$(e2e_expect_gap "${times[i - 1]}" "${times[i]}" 400 800 \
            "from \"${TITLES[i - 1]}\" to \"${TITLES[i]}\"") || exit 1
        intervals+=("$gap")
    done
    echo "${intervals[*]}"
}

# The title as the watcher saw it with the size of the sound file at that moment.
audio_size_at_title() {
    awk -v text="$1" '{ t = $1; s = $2; $1 = ""; $2 = ""; sub(/^  /, ""); if ($0 == text) { print s; exit } }' \
        "$E2E_TMP/titles.log"
}

report() {
    [[ -n "${E2E_REPORT:-}" ]] && echo "$*" >>"$E2E_REPORT"
    return 0
}

case_start_and_close() {
    start_tamsel11
    [[ "$(xdotool getwindowname "$E2E_WINDOW")" == "$TITLE" ]] || e2e_fail "wrong title"
    close_with_alt_f4
    local sound
    sound=$(e2e_audio_size)
    if ((sound > 0)); then
        e2e_analyse_audio 10
        [[ ! -s "$E2E_TMP/tones.txt" ]] || e2e_fail "sound was played without a command: $E2E_AUDIO_SUMMARY"
    fi
    [[ ! -s "$E2E_TMP/stderr" ]] || e2e_fail "unexpected output on stderr: $(cat "$E2E_TMP/stderr")"
}

# "~Send message" from the keyboard: the whole sweep, then the four titles.
case_send_by_keyboard() {
    start_tamsel11
    e2e_keys F10 Down s
    local intervals
    intervals=$(expect_title_steps) || exit 1
    close_with_alt_f4
    e2e_expect_sweep
    local sweep_end_bytes at_first_title
    sweep_end_bytes=$(e2e_audio_offset "$E2E_SWEEP_END_MS")
    at_first_title=$(audio_size_at_title "This")
    ((at_first_title + E2E_STDIO_LAG >= sweep_end_bytes)) ||
        e2e_fail "the title read \"This\" when only $at_first_title of the sweep's $sweep_end_bytes bytes were played"
    report "send sweep_ms $E2E_SWEEP_SPAN_MS intervals_ms $intervals"
}

# "~Post message" with the mouse: the four titles first, the sweep after them.
case_post_by_mouse() {
    start_tamsel11
    e2e_click "${MESSAGES_AT[@]}"
    sleep 0.3
    e2e_click "${POST_AT[@]}"
    local intervals
    intervals=$(expect_title_steps) || exit 1
    # Closing at once also shows that the queued sweep is handled, and heard, before the key.
    close_with_alt_f4
    e2e_expect_sweep
    local sweep_start_bytes before_last_title first_sweep_seen last_title_seen
    sweep_start_bytes=$(e2e_audio_offset "$E2E_SWEEP_START_MS")
    before_last_title=$(audio_size_at_title "This is a")
    ((before_last_title <= sweep_start_bytes)) ||
        e2e_fail "the sweep had begun ($before_last_title bytes) when the title read \"This is a\""
    # A flush past the sweep's first 4 KiB proves the sweep was playing: not before the last
    # title. Both watchers see changes late on a busy machine, so allow half a title step.
    first_sweep_seen=$(e2e_time_audio_exceeds $((sweep_start_bytes + E2E_STDIO_LAG)))
    last_title_seen=$(e2e_title_time "This is a test")
    [[ -n "$first_sweep_seen" ]] || e2e_fail "the sweep was never seen while the program ran"
    ((first_sweep_seen >= last_title_seen - 250000)) ||
        e2e_fail "the sweep was heard $(((last_title_seen - first_sweep_seen) / 1000)) ms before \"This is a test\""
    report "post sweep_ms $E2E_SWEEP_SPAN_MS intervals_ms $intervals"
}

case_no_display() {
    E2E_TMP=$(mktemp -d) || exit 1
    trap e2e_cleanup EXIT
    local started=$(e2e_now_us)
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$E2E_BUILD/tamsel11/tamsel11" \
        >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr"
    local status=$?
    ((status != 0 && status != 124)) || e2e_fail "exit status $status without a display, expected a failure at once"
    (($(e2e_now_us) - started < 5000000)) || e2e_fail "took more than 5 s to give up"
    local lines
    lines=$(wc -l <"$E2E_TMP/stderr")
    [[ "$lines" == 1 ]] || e2e_fail "expected one line on stderr, got $lines: $(cat "$E2E_TMP/stderr")"
    grep -qi display "$E2E_TMP/stderr" || e2e_fail "stderr does not mention the display: $(cat "$E2E_TMP/stderr")"
}

source "$E2E_DIR/runner.sh"
e2e_run_cases "tamsel11" start_and_close send_by_keyboard post_by_mouse no_display -- "$@"
