#!/bin/bash
# End-to-end tests of the entry field on a real desktop: the probe (tests/e2e/entry_probe), a
# dialog whose title follows its field's text, on a private X server bare or under openbox.
# The field's selection as the X server's pixels show it is set against the headless host's
# picture of the same state; text copied in one probe is pasted into another through the
# desktop's clipboard, and each field is read from its title as X reports it; a key of the
# probe's accelerator table fills its field from its string table.
#
#   entry_test.sh BUILD_DIR [CASE...]    runs the named cases (default all), each on a fresh
#                                        X server; one line per case; exit 1 if any failed
#   entry_test.sh --list                 names the cases
#
# E2E_KEEP=1 keeps the pictures (x-*.png from the X server, diff-*.png where they differ).

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/desktop_lib.sh"

# probe_start: another probe on the X server; its PID in PROBE_PID (stopped at the end).
probe_start() {
    local executable=$E2E_BUILD/tests/entry_probe
    [[ -x $executable ]] || e2e_fail "$executable is not built"
    SDL_AUDIODRIVER=dummy "$executable" >>"$E2E_TMP/stdout" 2>>"$E2E_TMP/stderr" &
    PROBE_PID=$!
    E2E_WATCHER_PIDS+=("$PROBE_PID")
}

# probe_window TITLE: the window of that exact title, once it is shown, in PROBE_WINDOW.
probe_window() {
    local tries
    for ((tries = 0; tries < 200; tries++)); do
        PROBE_WINDOW=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
        [[ -n $PROBE_WINDOW ]] && return 0
        sleep 0.05
    done
    e2e_fail "no window titled \"$1\" within 10 s$(e2e_window_report)"
}

selection_and_clipboard() {
    desk_setup "$1"
    local ref=$E2E_TMP/ref
    mkdir -p "$ref"
    cat >"$E2E_TMP/probe.script" <<'SCRIPT'
wait 100
snapshot opened window
text Alice Smith
key ctrl+shift+left
wait 50
snapshot word window
key alt+f4
SCRIPT
    TAMSEL_HOST=headless TAMSEL_SCRIPT=$E2E_TMP/probe.script TAMSEL_RECORD=$ref TAMSEL_DESKTOP=$DESK_SIZE \
        "$E2E_BUILD/tests/entry_probe" >"$E2E_TMP/headless.out" 2>&1 ||
        e2e_fail "the probe on the headless host failed: $(tail -3 "$E2E_TMP/headless.out")"

    probe_start
    probe_window "Entry: Hello world"
    E2E_WINDOW=$PROBE_WINDOW
    sleep 0.3
    desk_compare opened "$ref/opened.png"  # the focus selected the whole text
    xdotool windowfocus --sync "$E2E_WINDOW" 2>/dev/null
    xdotool type --delay 60 "Alice Smith"
    desk_wait_title "Entry: Alice Smith"  # typed over the selection
    e2e_keys ctrl+shift+Left
    sleep 0.3
    desk_compare word "$ref/word.png"
    e2e_keys ctrl+c

    # A second probe pastes what the first copied, over its own selected text.
    local first=$E2E_WINDOW
    probe_start
    probe_window "Entry: Hello world"
    E2E_WINDOW=$PROBE_WINDOW
    e2e_keys ctrl+v
    desk_wait_title "Entry: Smith"
    # And the first takes back what the second cuts, with Shift+Insert at its end.
    e2e_keys ctrl+a shift+Delete
    desk_wait_title "Entry: "
    E2E_WINDOW=$first
    e2e_keys End shift+Insert
    desk_wait_title "Entry: Alice SmithSmith"
    # F5, a key of the dialog's accelerator table, puts in a text of its string table.
    e2e_keys F5
    desk_wait_title "Entry: From the string table"
    desk_expect_same
}

case_selection_and_clipboard_bare() { selection_and_clipboard bare; }
case_selection_and_clipboard_openbox() { selection_and_clipboard openbox; }

source "$E2E_DIR/runner.sh"
e2e_run_cases "entry" selection_and_clipboard_bare selection_and_clipboard_openbox -- "$@"
