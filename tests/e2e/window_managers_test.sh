#!/bin/bash
# End-to-end tests under the window managers of today's desktops: openbox, xfwm4, mutter in X11
# mode with a panel (a dock window that keeps a strut, wincapture's) and without, kwin_x11, and weston with
# XWayland (weston's X11 back end inside the test's Xvfb, so the X server's root holds what
# weston composes). Each is started here and stopped by its PID with all it started.
#
#   window_managers_test.sh BUILD_DIR [CASE...]   (default all cases)
#   window_managers_test.sh --list
#
# Each desktop case runs TAMSEL12 and checks, from outside the process:
#   - maximise, restore and minimise by the frame's own buttons and by the window manager: the
#     geometry and _NET_WM_STATE / WM_STATE as the window manager holds them, and the picture
#     as the X server's root holds it (the title bar drawn, not black) within a second; and it
#     prints how long after the click on the maximise button the maximised window was drawn
#     there (a figure to read, not a check);
#   - pull-downs: placed under their bar item where the window really is (also once the window
#     manager kept a window dragged low on the screen, and after it moved the frame while a
#     pull-down was open), and ended when another program's window is activated or ours is
#     minimised, with the title bar then in the inactive colours.
# size_drag_bare: a drag of the bottom edge released together with its last motion makes the
# window exactly that much taller (bare Xvfb: no window manager in the way). video_drivers_bare:
# no SDL_VIDEODRIVER keeps the programs off the X display, and with only a Wayland display
# they say so in one line.
# E2E_KEEP=1 keeps the pictures (root-*.png).

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_DIR/lib.sh"
source "$E2E_DIR/desktop_lib.sh"

readonly PANEL_HEIGHT=40
# The classic look's colours (platform/pmwin/core.h).
readonly ACTIVE_TITLE=000080 INACTIVE_TITLE=CCCCCC FACE=CCCCCC

# ---- Desktops --------------------------------------------------------------------------------

# wm_setup openbox|xfwm4|mutter|mutter-panel|kwin|weston: a private Xvfb with that desktop. WM_PICTURES is the
# display whose root shows what the user sees; DISPLAY the one the programs use (weston's
# XWayland under weston, else the same).
wm_setup() {
    WM_NAME=$1
    case $WM_NAME in
        openbox | xfwm4) desk_setup "$WM_NAME" ;;
        *) desk_setup bare ;;
    esac
    DESK_WM=$WM_NAME  # desk_activate asks the window manager
    WM_PICTURES=$DISPLAY
    case $WM_NAME in
        openbox | xfwm4) ;;
        mutter | mutter-panel)
            command -v mutter >/dev/null || e2e_skip "mutter is not installed"
            desk_session_bus
            if [[ $WM_NAME == mutter-panel ]]; then
                "$E2E_BUILD/tools/wincapture/wincapture" dock "$PANEL_HEIGHT" >"$E2E_TMP/panel.id" &
                E2E_WATCHER_PIDS+=($!)
            fi
            mutter --x11 --replace --sm-disable >"$E2E_TMP/wm.log" 2>&1 &
            E2E_WATCHER_PIDS+=($!)
            desk_wait_wm mutter 15
            ;;
        kwin)
            command -v kwin_x11 >/dev/null || e2e_skip "kwin_x11 is not installed (kwin-x11)"
            desk_session_bus
            QT_QPA_PLATFORM=xcb kwin_x11 --replace >"$E2E_TMP/wm.log" 2>&1 &
            E2E_WATCHER_PIDS+=($!)
            desk_wait_wm kwin_x11 15
            ;;
        weston)
            command -v weston >/dev/null || e2e_skip "weston is not installed"
            command -v Xwayland >/dev/null || e2e_skip "Xwayland is not installed (xwayland)"
            mkdir -m 700 "$E2E_TMP/run"
            XDG_RUNTIME_DIR=$E2E_TMP/run weston --backend=x11-backend.so --use-pixman --xwayland --idle-time=0 \
                --socket=tamsel-e2e --width=1024 --height=768 >"$E2E_TMP/wm.log" 2>&1 &
            WM_WESTON_PID=$!
            E2E_WATCHER_PIDS+=($WM_WESTON_PID)  # stopped with the XWayland it started
            local tries display=""
            for ((tries = 0; tries < 200; tries++)); do
                display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$E2E_TMP/wm.log")
                [[ -n $display ]] && break
                kill -0 "$WM_WESTON_PID" 2>/dev/null || e2e_fail "weston did not start: $(tail -3 "$E2E_TMP/wm.log")"
                sleep 0.05
            done
            [[ -n $display ]] || e2e_fail "weston started no XWayland"
            export DISPLAY=$display
            desk_wait_wm "weston's XWayland" 15
            ;;
        *) e2e_fail "unknown desktop $WM_NAME" ;;
    esac
}

# ---- What the user sees ---------------------------------------------------------------------

# wm_geometry WINDOW: "X Y WIDTH HEIGHT" on the screen, as the X server has it.
wm_geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}

wm_state() { xprop -id "$E2E_WINDOW" _NET_WM_STATE 2>/dev/null; }
wm_iconic() { xprop -id "$E2E_WINDOW" WM_STATE 2>/dev/null | grep -q Iconic; }

# wm_picture NAME: the root window as the user sees it, in $E2E_TMP/root-NAME.png.
wm_picture() {
    local root
    root=$(DISPLAY=$WM_PICTURES xwininfo -root | awk '/Window id/ { print $4 }')
    DISPLAY=$WM_PICTURES desk_tool capture "$root" "$E2E_TMP/root-$1.png" >/dev/null ||
        e2e_fail "cannot capture the screen ($1)"
}

# wm_pixel NAME X Y: a pixel of root-NAME.png, RRGGBB.
wm_pixel() { desk_tool pixel "$E2E_TMP/root-$1.png" "$2" "$3"; }

# wm_expect_title NAME COLOUR WHAT: the title bar, in the picture NAME, shows COLOUR left of its
# text (the frame's top left corner is taken from the X server).
wm_expect_title() {
    local x y w h colour
    read -r x y w h < <(wm_geometry "$E2E_WINDOW")
    colour=$(wm_pixel "$1" $((x + 40)) $((y + 8)))
    [[ $colour == "$2" ]] || { E2E_KEEP=1; e2e_fail "$WM_NAME: $3: the title bar is $colour, expected $2 (root-$1.png)"; }
}

# wm_popups: the program's shown windows besides its frame, one per line.
wm_popups() {
    local window
    for window in $(xdotool search --onlyvisible --pid "$E2E_PROGRAM_PID" 2>/dev/null); do
        [[ $window != "$E2E_WINDOW" ]] && echo "$window"
    done
}

# wm_expect_no_popup WHAT: no pull-down of ours is left on the screen within a second.
wm_expect_no_popup() {
    local tries
    for ((tries = 0; tries < 50; tries++)); do
        [[ -z $(wm_popups) ]] && return 0
        sleep 0.02
    done
    e2e_fail "$WM_NAME: $1: a pull-down stayed open"
}

# wm_open_pulldown: opens "~Separators" from the keyboard and waits for it.
wm_open_pulldown() {
    e2e_keys F10 Down
    e2e_wait_popup 5
    sleep 0.3
}

# wm_expect_pulldown_placed WHAT: the open pull-down stands under its bar item of the frame as
# the X server has it: its left edge at the frame's border, its top below title and menu bar.
# (Above it where the screen ends too soon below.)
wm_expect_pulldown_placed() {
    local popup fx fy fw fh px py pw ph
    popup=$(wm_popups | head -n1)
    [[ -n $popup ]] || e2e_fail "$WM_NAME: $1: no pull-down is open"
    read -r fx fy fw fh < <(wm_geometry "$E2E_WINDOW")
    read -r px py pw ph < <(wm_geometry "$popup")
    # Below the bar; or, where it does not fit below (a window manager that lets the window go
    # down past the screen's edge), above the bar item, ending at its top or, with the bar
    # itself off the screen, at the screen's bottom.
    local dx=$((px - fx)) dy=$((py - fy)) above=$((py + ph - fy))
    local placed_below=$((dy >= 30 && dy <= 70)) placed_above=$((above >= 20 && above <= 50))
    local at_bottom=$((py + ph == 768 && fy + 50 > 768))
    ((dx >= 0 && dx <= 8 && (placed_below || placed_above || at_bottom))) ||
        e2e_fail "$WM_NAME: $1: the pull-down is at $px,$py, the frame at $fx,$fy (offset $dx,$dy)"
    WM_PULLDOWN_OFFSET="$dx,$dy"
    # On the screen there: its face inside, its dark lower edge; a compositor on a busy machine
    # (weston's) may take a moment to show it, so the screen is looked at for up to 2 s.
    local inside edge tries
    for ((tries = 0; tries < 10; tries++)); do
        wm_picture pulldown
        inside=$(wm_pixel pulldown $((px + pw - 3)) $((py + 3)))
        edge=$(wm_pixel pulldown $((px + pw / 2)) $((py + ph - 1)))
        [[ $inside == "$FACE" && $edge != "$FACE" ]] && break
        sleep 0.2
    done
    ((tries < 10)) ||
        { E2E_KEEP=1; e2e_fail "$WM_NAME: $1: the pull-down is not on the screen where X has it (root-pulldown.png)"; }
}

# ---- The cases ------------------------------------------------------------------------------

start_tamsel12() {
    desk_start_tamsel12 0.5
    [[ $WM_NAME == weston ]] || desk_activate "$E2E_WINDOW"
    read -r WM_X WM_Y WM_WIDTH WM_HEIGHT < <(wm_geometry "$E2E_WINDOW")
}

# wm_click_button maximize|minimize [timed]: the frame's own buttons, at the right of its title
# bar. With "timed" the pointer is put on the button first and the click is sent by a process of
# its own, not waited for (xdotool's click lingers some 100 ms after the release): WM_CLICK_US is
# the moment it starts, a few ms before it presses, and wm_report_drawn waits for it.
wm_click_button() {
    local x y w h t=22 at
    read -r x y w h < <(wm_geometry "$E2E_WINDOW")
    case $1 in
        maximize) at=$((w - 4 - t / 2)) ;;
        minimize) at=$((w - 4 - t - t / 2)) ;;
    esac
    if [[ ${2:-} == timed ]]; then
        xdotool mousemove --sync --window "$E2E_WINDOW" "$at" 12
        WM_CLICK_US=$(e2e_now_us)
        xdotool click 1 &
        WM_CLICK_PID=$!
    else
        xdotool mousemove --window "$E2E_WINDOW" "$at" 12 click 1
    fi
}

# wm_fresh_point X Y W H: a point of the frame at X Y W H, its centre or a quarter's centre, that
# lies outside where the frame was before the click (WM_X WM_Y WM_WIDTH WM_HEIGHT): the screen
# may still hold the old picture there, face coloured, until the frame is drawn anew. In
# WM_POINT_X and WM_POINT_Y.
wm_fresh_point() {
    local x=$1 y=$2 w=$3 h=$4 at px py
    for at in "2 2" "3 3" "1 3" "3 1" "1 1"; do
        read -r px py <<<"$at"
        WM_POINT_X=$((x + w * px / 4)) WM_POINT_Y=$((y + h * py / 4))
        ((WM_POINT_X < WM_X || WM_POINT_X >= WM_X + WM_WIDTH || WM_POINT_Y < WM_Y ||
            WM_POINT_Y >= WM_Y + WM_HEIGHT)) && return 0
    done
}

# wm_report_drawn CONDITION WHAT: how long after a timed click (WM_CLICK_US) the frame met an
# awk condition on its geometry (as wm_wait_geometry) and showed the face colour on the root, as
# the user sees it, at its centre (or another point, wm_fresh_point); printed, not judged (the
# checks that follow judge the picture).
# Each poll reads the geometry, then, once it meets CONDITION, dumps the root (some 20 ms), so
# the moment lies between the last poll that did not see it (its start) and the first that did
# (its end): both are printed. Gives up a second after the click, where the frame that has
# not met CONDITION by then fails as wm_wait_geometry would.
wm_report_drawn() {
    local condition=$1 what=$2 deadline=$((WM_CLICK_US + 1000000))
    local started ended geometry sized="" before=$WM_CLICK_US x y w h colour="none"
    while started=$(e2e_now_us) && ((started < deadline)); do
        geometry=$(wm_geometry "$E2E_WINDOW")
        if awk "{ x = \$1; y = \$2; w = \$3; h = \$4 } END { exit !($condition) }" <<<"$geometry"; then
            [[ -n $sized ]] || sized=$(((started - WM_CLICK_US) / 1000))
            read -r x y w h <<<"$geometry"
            wm_fresh_point "$x" "$y" "$w" "$h"
            # Not drawn yet where the point is off the screen (the size changed before the place).
            colour=$(DISPLAY=$WM_PICTURES desk_root_pixel "$WM_POINT_X" "$WM_POINT_Y" "$E2E_TMP/probe.xwd") ||
                colour="unreadable"
            ended=$(e2e_now_us)
            if [[ $colour == "$FACE" ]]; then
                wait "$WM_CLICK_PID"
                e2e_note "$WM_NAME: $what, drawn $(((ended - WM_CLICK_US) / 1000)) ms after the click" \
                    "(not yet at $(((before - WM_CLICK_US) / 1000)) ms; at its new size by $sized ms)"
                return 0
            fi
        else
            sleep 0.005
        fi
        before=$started
    done
    wait "$WM_CLICK_PID"
    [[ -n $sized ]] || e2e_fail "$WM_NAME: $what: the frame is at $geometry (x y w h)"
    e2e_note "$WM_NAME: $what, not drawn within a second of the click (at its new size by $sized ms;" \
        "at last $colour at $WM_POINT_X,$WM_POINT_Y)"
}

# wm_wait_geometry CONDITION WHAT: waits a second for the frame's geometry (x y w h) to meet
# an awk condition.
wm_wait_geometry() {
    local tries geometry
    for ((tries = 0; tries < 50; tries++)); do
        geometry=$(wm_geometry "$E2E_WINDOW")
        awk "{ x = \$1; y = \$2; w = \$3; h = \$4 } END { exit !($1) }" <<<"$geometry" && return 0
        sleep 0.02
    done
    e2e_fail "$WM_NAME: $2: the frame is at $geometry (x y w h)"
}

maximise_restore_minimise() {
    local wide_enough="w >= 1000 && h >= 600"
    wm_click_button maximize timed
    wm_report_drawn "$wide_enough" "maximised by its button"
    wm_wait_geometry "$wide_enough" "maximised by its button"
    sleep 0.3
    wm_state | grep -q MAXIMIZED_HORZ || e2e_fail "$WM_NAME: the window manager was not told of the maximise: $(wm_state)"
    wm_state | grep -q FULLSCREEN && e2e_fail "$WM_NAME: the maximise became a full screen: $(wm_state)"
    if [[ $WM_NAME == mutter-panel ]]; then
        wm_wait_geometry "y + h <= 768 - $PANEL_HEIGHT" "maximised over the panel"
    fi
    wm_picture maximized
    wm_expect_title maximized "$ACTIVE_TITLE" "maximised by its button"
    local x y w h
    read -r x y w h < <(wm_geometry "$E2E_WINDOW")
    [[ $(wm_pixel maximized $((x + w / 2)) $((y + h / 2))) == "$FACE" ]] ||
        { E2E_KEEP=1; e2e_fail "$WM_NAME: the maximised window is not drawn (root-maximized.png)"; }

    wm_click_button maximize  # now the restore button
    wm_wait_geometry "x == $WM_X && y == $WM_Y && w == $WM_WIDTH && h == $WM_HEIGHT" "restored by its button"
    sleep 0.3
    wm_state | grep -q 'MAXIMIZED\|FULLSCREEN' && e2e_fail "$WM_NAME: still maximised after the restore: $(wm_state)"

    # By the window manager, then restored by our button: the frame knew of the maximise.
    wmctrl -i -r "$E2E_WINDOW" -b add,maximized_vert,maximized_horz
    wm_wait_geometry "$wide_enough" "maximised by the window manager"
    sleep 0.3
    wm_click_button maximize
    wm_wait_geometry "w == $WM_WIDTH && h == $WM_HEIGHT" "restored by its button after the window manager's maximise"
    sleep 0.3

    wm_click_button minimize
    local tries
    for ((tries = 0; tries < 50; tries++)); do
        wm_iconic && break
        sleep 0.02
    done
    if [[ $WM_NAME == weston ]]; then
        # weston's shell has nothing to minimise to: the window stays as it was, and so does
        # our idea of it (the next checks still find it normal and active).
        wm_iconic && e2e_fail "weston minimised the window"
    else
        wm_iconic || e2e_fail "$WM_NAME: the minimise button did not minimise the window"
        desk_activate "$E2E_WINDOW"
        wm_iconic && e2e_fail "$WM_NAME: the window did not come back"
    fi
}

# kwin's quick tiling (its scripting, as its keys would): the restore after a maximise by our
# button gives the place that kwin's own maximise and restore give from the tiled window.
kwin_tiled_then_maximised() {
    command -v dbus-send >/dev/null || e2e_fail "dbus-send is not installed (dbus-bin)"
    echo 'workspace.slotWindowQuickTileLeft();' >"$E2E_TMP/tile.js"
    local round ours theirs
    for round in theirs ours; do
        dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript \
            "string:$E2E_TMP/tile.js" "string:tile-$round" >/dev/null &&
            dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.start \
                >/dev/null || e2e_fail "kwin's scripting did not answer"
        wm_wait_geometry "x == 0 && w == 512" "tiled left"
        if [[ $round == theirs ]]; then
            wmctrl -i -r "$E2E_WINDOW" -b add,maximized_vert,maximized_horz
            wm_wait_geometry "w >= 1000" "tiled, then maximised by kwin"
            wmctrl -i -r "$E2E_WINDOW" -b remove,maximized_vert,maximized_horz
            wm_wait_geometry "w < 1000" "restored by kwin"
            sleep 0.3
            theirs=$(wm_geometry "$E2E_WINDOW")
        else
            wm_click_button maximize
            wm_wait_geometry "w >= 1000" "tiled, then maximised by its button"
            sleep 0.3
            wm_click_button maximize
            wm_wait_geometry "w < 1000" "restored by its button"
            sleep 0.3
            ours=$(wm_geometry "$E2E_WINDOW")
        fi
    done
    [[ $ours == "$theirs" ]] || e2e_fail "kwin: tiled, maximised and restored by our button: at $ours; by kwin: at $theirs"
}

pulldowns() {
    if [[ $WM_NAME == weston ]]; then
        # weston 10 never shows the first override-redirect window of a new XWayland (a plain
        # Xlib one neither), whoever maps it: one pull-down opened and closed takes that turn.
        wm_open_pulldown
        e2e_keys Escape Escape
        wm_expect_no_popup "closed by Escape"
    fi
    wm_open_pulldown
    wm_expect_pulldown_placed "opened"
    local offset=$WM_PULLDOWN_OFFSET

    # Moved by the window manager while open: the pull-down goes with the frame. (weston moves
    # a window only when its user drags it, and takes no such request from a program.)
    if [[ $WM_NAME != weston ]]; then
        wmctrl -i -r "$E2E_WINDOW" -e 0,300,150,-1,-1
        wm_wait_geometry "x == 300 && y == 150" "moved by the window manager"
        sleep 0.3
        wm_expect_pulldown_placed "after the frame was moved"
        [[ $WM_PULLDOWN_OFFSET == "$offset" ]] || e2e_fail "$WM_NAME: the pull-down did not follow the frame"
    fi

    # Another program's window activated: the menu ends, the title bar turns inactive; then
    # minimised by the window manager while open. (weston takes neither request from a
    # program, no _NET_ACTIVE_WINDOW and no minimise, and input from outside reaches its
    # pointer only as XWayland's, which moves no keyboard focus.)
    if [[ $WM_NAME != weston ]]; then
        desk_activate "$DESK_OTHER"
        wm_expect_no_popup "another window activated"
        sleep 0.3
        wm_picture inactive
        wm_expect_title inactive "$INACTIVE_TITLE" "another window active"
        desk_activate "$E2E_WINDOW"
        wm_picture active-again
        wm_expect_title active-again "$ACTIVE_TITLE" "active again"

        wm_open_pulldown
        xdotool windowminimize "$E2E_WINDOW"
        wm_expect_no_popup "minimised"
        desk_activate "$E2E_WINDOW"
        sleep 0.3
        [[ -z $(wm_popups) ]] || e2e_fail "$WM_NAME: the pull-down came back with the window"
    fi

    # Dragged low by its title bar: the window manager keeps it on the screen (or not); the
    # pull-down opens where it really is.
    local x y w h
    read -r x y w h < <(wm_geometry "$E2E_WINDOW")
    xdotool mousemove $((x + w / 2)) $((y + 10)) mousedown 1 sleep 0.1 mousemove $((x + w / 2)) $((y + 200)) \
        sleep 0.1 mousemove $((x + w / 2)) 760 sleep 0.2 mouseup 1
    sleep 0.5
    wm_open_pulldown
    wm_expect_pulldown_placed "dragged low"
    e2e_keys Escape Escape
    wm_expect_no_popup "closed by Escape"
}

desktop_case() {
    wm_setup "$1"
    desk_other_window
    start_tamsel12
    maximise_restore_minimise
    [[ $WM_NAME == kwin ]] && kwin_tiled_then_maximised
    pulldowns
    e2e_keys alt+F4
    e2e_wait_exit 10
}

case_openbox() { desktop_case openbox; }
case_xfwm4() { desktop_case xfwm4; }
case_mutter() { desktop_case mutter; }
case_mutter_panel() { desktop_case mutter-panel; }
case_kwin() { desktop_case kwin; }
case_weston() { desktop_case weston; }

# A drag of the bottom edge, and of the bottom right corner in two steps, released together
# with the last motion: the window grows by exactly what was dragged.
case_size_drag_bare() {
    desk_setup bare
    desk_start_tamsel12
    local x y w h
    read -r x y w h < <(wm_geometry "$E2E_WINDOW")
    xdotool mousemove $((x + w / 2)) $((y + h - 2)) sleep 0.2 mousedown 1 sleep 0.1 \
        mousemove $((x + w / 2)) $((y + h - 2 + 40)) mouseup 1
    sleep 0.5
    local nx ny nw nh
    read -r nx ny nw nh < <(wm_geometry "$E2E_WINDOW")
    ((nh == h + 40 && nw == w)) || e2e_fail "a bottom-edge drag of 40 made ${w}x$h into ${nw}x$nh"
    xdotool mousemove $((nx + nw - 2)) $((ny + nh - 2)) sleep 0.2 mousedown 1 sleep 0.1 \
        mousemove $((nx + nw - 2 + 20)) $((ny + nh - 2 + 20)) sleep 0.1 \
        mousemove $((nx + nw - 2 + 40)) $((ny + nh - 2 + 40)) mouseup 1
    sleep 0.5
    read -r x y w h < <(wm_geometry "$E2E_WINDOW")
    ((w == nw + 40 && h == nh + 40)) || e2e_fail "a corner drag of 40,40 in two steps made ${nw}x$nh into ${w}x$h"
    e2e_keys alt+F4
    e2e_wait_exit 10
}

# Whatever SDL_VIDEODRIVER names, the program opens its window on the X display (SDL's own
# Wayland driver crashes at start under some compositors); with no X display, only a Wayland
# one, it says so in one line.
case_video_drivers_bare() {
    desk_setup bare
    local driver
    for driver in wayland kmsdrm offscreen dummy nonsense; do
        SDL_VIDEODRIVER=$driver e2e_start tamsel12
        e2e_find_window "$TITLE12"
        e2e_keys alt+F4
        e2e_wait_exit 10
        [[ $E2E_STATUS == 0 ]] || e2e_fail "SDL_VIDEODRIVER=$driver: exit status $E2E_STATUS: $(cat "$E2E_TMP/stderr")"
    done
    local words status
    words=$(env -u DISPLAY WAYLAND_DISPLAY=wayland-0 SDL_VIDEODRIVER=wayland timeout 10 \
        "$E2E_BUILD/tamsel12/tamsel12" 2>&1)
    status=$?
    ((status != 0 && status < 124)) || e2e_fail "with only a Wayland display: exit status $status"
    [[ $(grep -c . <<<"$words") == 1 && $words == *"no X display"* ]] ||
        e2e_fail "with only a Wayland display the program said: $words"
}

source "$E2E_DIR/runner.sh"
e2e_run_cases "window_managers" openbox xfwm4 mutter mutter_panel kwin weston size_drag_bare video_drivers_bare \
    -- "$@"
