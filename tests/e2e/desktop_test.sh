#!/bin/bash
# End-to-end tests on a real desktop: both programs on a private X server with a real window
# manager (openbox, xfwm4) or none, their windows' pixels read back from the X server and set
# against what the headless host draws for the same state, and how they get along with the
# window manager: keys still held when a window appears, resizing and maximising from
# outside, and a way back to a minimised window.
#
#   desktop_test.sh BUILD_DIR [CASE...]    runs the named cases (default all), each on a fresh
#                                          X server; one line per case; exit 1 if any failed
#   desktop_test.sh --list                 names the cases
#
# The pixel cases count the demonstrations after which TAMSEL11's title bar shows its text in
# the active colours; the count goes to $E2E_REPORT when it is set. E2E_KEEP=1 keeps the
# pictures (x-*.png from the X server, diff-*.png where they differ).

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/desktop_lib.sh"

readonly TITLE11="Tamsel 11 for Quarlow!"
readonly DEMONSTRATIONS=10

report() {
    [[ -n "${E2E_REPORT:-}" ]] && echo "$*" >>"$E2E_REPORT"
    return 0
}

# The window at rest after each demonstration, after a pull-down was opened and closed, after
# a minimise and restore, and after the focus went to another program and came back.
tamsel11_pictures() {
    desk_headless tamsel11 ref11 <<'SCRIPT'
wait 100
key alt+m
key s
wait 100
snapshot send window
key alt+m
key p
wait 2000
snapshot post window
key alt+m
wait 100
key esc
key esc
wait 100
snapshot pulldown window
key alt+f9
wait 100
key alt+f5
wait 100
snapshot restored window
key alt+f4
SCRIPT
    local ref=$E2E_TMP/ref11
    e2e_start tamsel11
    e2e_find_window "$TITLE11"
    sleep 0.3
    local i letter kind active=0
    for ((i = 1; i <= DEMONSTRATIONS; i++)); do
        if ((i % 2)); then letter=s kind=send; else letter=p kind=post; fi
        e2e_keys alt+m "$letter"
        desk_wait_title "This" 20
        desk_wait_title "This is a test" 10
        # After a post the sweep comes now, and the window is at rest only after it.
        if [[ $kind == post ]]; then sleep 1.3; else sleep 0.4; fi
        desk_compare "demonstration$i-$kind" "$ref/$kind.png"
        desk_title_bar_active "demonstration$i-$kind" && ((active++))
    done
    e2e_note "$DESK_WM: title bar active with its text after $active of $DEMONSTRATIONS demonstrations"
    report "desktop $DESK_WM title_bar_active $active of $DEMONSTRATIONS"
    DESK_ACTIVE_TITLES=$active

    e2e_keys alt+m
    e2e_wait_popup 5
    e2e_keys Escape Escape
    desk_wait_popups_gone
    desk_compare tamsel11-pulldown "$ref/pulldown.png"

    minimise_and_restore
    desk_compare tamsel11-restored "$ref/restored.png"
    focus_away_and_back
    desk_compare tamsel11-focus-back "$ref/restored.png"

    e2e_keys alt+F4
    e2e_wait_exit 10
}

# Alt+F9 minimises; on a bare server (no window manager, so the window stays on the screen)
# Alt+F5 restores it, on a desktop the window manager does, as the task bar asks it to.
minimise_and_restore() {
    e2e_keys alt+F9
    sleep 0.5
    if [[ $DESK_WM == bare ]]; then
        e2e_keys alt+F5
    else
        desk_activate "$E2E_WINDOW"
    fi
    sleep 0.3
}

focus_away_and_back() {
    desk_other_window
    desk_activate "$DESK_OTHER"
    desk_activate "$E2E_WINDOW"
}

tamsel12_pictures() {
    desk_headless tamsel12 ref12 <<'SCRIPT'
wait 100
snapshot start window
key f10
key down
key esc
key esc
snapshot pulldown1 window
key f10
key right
key down
key esc
key esc
snapshot pulldown2 window
key f10
key right
key right
key down
key esc
key esc
snapshot pulldown3 window
key f10
key right
key right
key right
key down
key esc
key esc
snapshot pulldown4 window
key f10
key left
key down
key esc
key esc
snapshot pulldown5 window
key alt+space
key esc
snapshot system-menu window
key alt+f9
wait 100
key alt+f5
wait 100
snapshot restored window
key alt+f4
SCRIPT
    local ref=$E2E_TMP/ref12
    desk_start_tamsel12
    desk_compare tamsel12-start "$ref/start.png"
    local keys=("Down" "Right Down" "Right Right Down" "Right Right Right Down" "Left Down") n
    for n in 1 2 3 4 5; do
        # shellcheck disable=SC2086  # the keys are words
        e2e_keys F10 ${keys[n - 1]}
        e2e_wait_popup 5
        e2e_keys Escape Escape
        desk_wait_popups_gone
        desk_compare "tamsel12-pulldown$n" "$ref/pulldown$n.png"
    done
    # The system menu by Alt+Space, on the bare server only: window managers keep Alt+Space
    # for their own window menu. (A click on its button after the pull-downs above is
    # click_after_keyboard_menu's case.)
    if [[ $DESK_WM == bare ]]; then
        e2e_keys alt+space
        e2e_wait_popup 5
        e2e_keys Escape
        desk_wait_popups_gone
        desk_compare tamsel12-system-menu "$ref/system-menu.png"
    fi
    minimise_and_restore
    desk_compare tamsel12-restored "$ref/restored.png"
    focus_away_and_back
    desk_compare tamsel12-focus-back "$ref/restored.png"
    e2e_keys alt+F4
    e2e_wait_exit 10
}

pictures_under() {
    desk_setup "$1"
    tamsel11_pictures
    tamsel12_pictures
    e2e_note "$DESK_WM: $((DESK_CHECKS - ${#DESK_DIFFERENT[@]})) of $DESK_CHECKS pictures as the headless host draws them"
    report "desktop $DESK_WM pictures_same $((DESK_CHECKS - ${#DESK_DIFFERENT[@]})) of $DESK_CHECKS"
    desk_expect_same
    ((DESK_ACTIVE_TITLES == DEMONSTRATIONS)) ||
        e2e_fail "$DESK_WM: the title bar was active with its text after $DESK_ACTIVE_TITLES of $DEMONSTRATIONS demonstrations"
}

case_pictures_bare() { pictures_under bare; }
case_pictures_openbox() { pictures_under openbox; }
case_pictures_xfwm4() { pictures_under xfwm4; }

# The F4 of an Alt+F4 still held when TAMSEL12's window appears (run-programs.sh starts it as
# TAMSEL11 closes) reaches it only as SDL's replay and the X server's auto-repeat: it must not
# close it. Pressed again once the window is there, it does.
case_held_key_bare() {
    desk_setup bare
    xdotool keydown alt+F4
    desk_start_tamsel12 1.5  # the X server repeats a held key after 660 ms
    kill -0 "$E2E_PROGRAM_PID" 2>/dev/null || { xdotool keyup alt+F4; e2e_fail "the held Alt+F4 closed the new window"; }
    xdotool keyup alt+F4
    sleep 0.3
    kill -0 "$E2E_PROGRAM_PID" 2>/dev/null || e2e_fail "releasing the held Alt+F4 closed the new window"
    e2e_keys alt+F4
    e2e_wait_exit 5
    [[ "$E2E_STATUS" == 0 ]] || e2e_fail "exit status $E2E_STATUS after Alt+F4, expected 0"
}

# The same under a window manager, with a key it leaves to the program: openbox takes Alt+F4
# itself and closes the active window on every repeat of it, ours as any other. A held Alt+S
# must not open the "~Separators" pull-down; pressed anew, it does.
case_held_key_openbox() {
    desk_setup openbox
    xdotool keydown alt+s
    desk_start_tamsel12 1.5
    local window
    for window in $(xdotool search --onlyvisible --pid "$E2E_PROGRAM_PID" 2>/dev/null); do
        [[ "$window" != "$E2E_WINDOW" ]] && { xdotool keyup alt+s; e2e_fail "the held Alt+S opened a pull-down"; }
    done
    xdotool keyup alt+s
    e2e_keys alt+s
    e2e_wait_popup 5
    e2e_keys Escape Escape alt+F4
    e2e_wait_exit 5
}

# A pull-down opened and closed from the keyboard while the pointer stood still outside the
# window; the first click after the pointer comes in must land where it is (here the system
# menu's icon, which opens the system menu).
case_click_after_keyboard_menu() {
    desk_setup bare
    xdotool mousemove 1000 10
    desk_start_tamsel12
    e2e_keys F10 Left Down
    e2e_wait_popup 5
    e2e_keys Escape Escape
    sleep 0.3
    xdotool mousemove --window "$E2E_WINDOW" 10 10
    sleep 0.2
    xdotool click 1
    local tries window opened=""
    for ((tries = 0; tries < 100; tries++)); do
        for window in $(xdotool search --onlyvisible --pid "$E2E_PROGRAM_PID" 2>/dev/null); do
            [[ "$window" != "$E2E_WINDOW" ]] && opened=$window
        done
        [[ -n $opened ]] && break
        sleep 0.02
    done
    [[ -n $opened ]] || e2e_fail "the click on the system menu's icon was lost"
    e2e_keys Escape alt+F4
    e2e_wait_exit 5
}

# desk_wait_size W H: waits until the window is W x H pixels, as X reports it.
desk_wait_size() {
    local tries size
    for ((tries = 0; tries < 150; tries++)); do
        size=$(xdotool getwindowgeometry "$E2E_WINDOW" 2>/dev/null | awk '/Geometry/ { print $2 }')
        [[ "$size" == "$1x$2" ]] && return 0
        sleep 0.02
    done
    e2e_fail "the window is $size, expected $1x$2"
}

# The window manager may resize and maximise the sizable frames, and the window system follows
# what it imposes; the frame's own maximise and restore keep working and the window manager
# knows of them.
sizes_under() {
    desk_setup "$1"
    desk_headless tamsel12 ref12 <<'SCRIPT'
wait 100
snapshot start window
key alt+f10
wait 100
snapshot maximized window
key alt+f5
wait 100
snapshot restored window
key alt+f4
SCRIPT
    local ref=$E2E_TMP/ref12 hints actions width height
    desk_start_tamsel12
    hints=$(xprop -id "$E2E_WINDOW" WM_NORMAL_HINTS)
    grep -q "maximum size" <<<"$hints" && ! grep -q "maximum size: 2147483647" <<<"$hints" &&
        e2e_fail "the size hints fix the window's size: $hints"
    grep -q "minimum size" <<<"$hints" || e2e_fail "the size hints give no least size: $hints"
    actions=$(xprop -id "$E2E_WINDOW" _NET_WM_ALLOWED_ACTIONS)
    if [[ $1 == openbox ]]; then
        grep -q MAXIMIZE_HORZ <<<"$actions" && grep -q RESIZE <<<"$actions" ||
            e2e_fail "$1 offers neither maximising nor resizing: $actions"
    fi
    read -r width height < <(xdotool getwindowgeometry "$E2E_WINDOW" | awk '/Geometry/ { split($2, s, "x"); print s[1], s[2] }')
    desk_compare start "$ref/start.png"

    wmctrl -i -r "$E2E_WINDOW" -b add,maximized_vert,maximized_horz
    desk_wait_size ${DESK_SIZE/x/ }
    desk_compare wm-maximized "$ref/maximized.png"
    wmctrl -i -r "$E2E_WINDOW" -b remove,maximized_vert,maximized_horz
    desk_wait_size "$width" "$height"
    desk_compare wm-restored "$ref/restored.png"

    xdotool windowsize "$E2E_WINDOW" 700 500
    desk_wait_size 700 500
    desk_tool capture "$E2E_WINDOW" "$E2E_TMP/x-wm-resized.png" || e2e_fail "cannot capture the window"
    desk_tool titlebar "$E2E_TMP/x-wm-resized.png" >/dev/null ||
        e2e_fail "after the window manager resized the window, its title bar is not drawn across it"
    xdotool windowsize "$E2E_WINDOW" "$width" "$height"
    desk_wait_size "$width" "$height"

    e2e_keys alt+F10
    desk_wait_size ${DESK_SIZE/x/ }
    desk_state "$E2E_WINDOW" | grep -q MAXIMIZED_HORZ || e2e_fail "$1 was not told of the maximise: $(desk_state "$E2E_WINDOW")"
    desk_compare own-maximized "$ref/maximized.png"
    e2e_keys alt+F5
    desk_wait_size "$width" "$height"
    desk_compare own-restored "$ref/restored.png"
    desk_expect_same
    e2e_keys alt+F4
    e2e_wait_exit 10
}

case_sizes_openbox() { sizes_under openbox; }
case_sizes_xfwm4() { sizes_under xfwm4; }

# TAMSEL12's frame has no task-list flag, but it is the program's one window and can be
# minimised: it is listed, so a minimised or buried TAMSEL12 can be found again.
case_minimised_window_is_listed() {
    desk_setup openbox
    desk_start_tamsel12
    local state
    state=$(desk_state "$E2E_WINDOW")
    grep -q "SKIP_TASKBAR\|SKIP_PAGER" <<<"$state" && e2e_fail "the window is kept out of task bars: $state"
    e2e_keys alt+F9
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        xprop -id "$E2E_WINDOW" WM_STATE | grep -q Iconic && break
        sleep 0.05
    done
    xprop -id "$E2E_WINDOW" WM_STATE | grep -q Iconic || e2e_fail "Alt+F9 did not minimise the window"
    xprop -root _NET_CLIENT_LIST | grep -qi "$(printf '0x%x' "$E2E_WINDOW")" ||
        e2e_fail "the minimised window is not in the window manager's list"
    state=$(desk_state "$E2E_WINDOW")
    grep -q "SKIP_TASKBAR" <<<"$state" && e2e_fail "the minimised window is kept out of task bars: $state"
    desk_activate "$E2E_WINDOW"
    xprop -id "$E2E_WINDOW" WM_STATE | grep -q Normal || e2e_fail "the window did not come back"
    e2e_keys alt+F4
    e2e_wait_exit 10
}

source "$E2E_DIR/runner.sh"
e2e_run_cases "desktop" pictures_bare pictures_openbox pictures_xfwm4 held_key_bare held_key_openbox \
    sizes_openbox sizes_xfwm4 minimised_window_is_listed click_after_keyboard_menu -- "$@"
