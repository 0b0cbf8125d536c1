# Helpers of desktop_test.sh: a real desktop (a private Xvfb with a window manager of the
# test's own, or none), the window's pixels as the X server holds them (our wincapture tool),
# and the headless host's picture of the same state to set them against.
#
# Sourced after lib.sh, whose program, window and key helpers it uses. Every process started
# here is stopped by its PID when the case ends (lib.sh's clean-up stops the watchers first,
# the window manager among them, then the program and the X server).

readonly DESK_FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
readonly DESK_SIZE=1024x768
readonly TITLE12="Tamsel 12 (Oct 97) For Quarlow!"

# desk_start_tamsel12 [SECONDS]: starts TAMSEL12, finds its window (E2E_WINDOW) and gives it
# SECONDS (0.3 by default) to settle.
desk_start_tamsel12() {
    e2e_start tamsel12
    e2e_find_window "$TITLE12"
    sleep "${1:-0.3}"
}

# desk_setup WM: a private X server (display picked by -displayfd) with the window manager WM
# (openbox, xfwm4) running, or none for "bare".
desk_setup() {
    local wm=$1
    e2e_setup
    export TAMSEL_FONT=$DESK_FONT
    [[ -f $TAMSEL_FONT ]] || e2e_fail "$TAMSEL_FONT is missing (fonts-dejavu-core)"
    DESK_WM=$wm
    case $wm in
        bare) return 0 ;;
        openbox) openbox --sm-disable >"$E2E_TMP/wm.log" 2>&1 & ;;
        # xfwm4 reads its settings through xfconfd, which a session bus of our own starts.
        # No compositor: windows are then drawn straight to the screen, as the X server holds them.
        xfwm4)
            desk_session_bus
            xfwm4 --compositor=off --sm-client-disable >"$E2E_TMP/wm.log" 2>&1 &
            ;;
        *) e2e_fail "unknown window manager $wm" ;;
    esac
    E2E_WATCHER_PIDS+=($!)
    command -v "$wm" >/dev/null || e2e_fail "$wm is not installed (scripts/install-deps.sh)"
    desk_wait_wm "$wm"
}

# desk_wait_wm NAME [SECONDS]: waits up to SECONDS (10) for the window manager to announce itself
# on the root window, as it does once it runs, then until it is ready (desk_wait_wm_ready).
desk_wait_wm() {
    local tries limit=$((${2:-10} * 20))
    for ((tries = 0; tries < limit; tries++)); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
    done
    ((tries < limit)) || e2e_fail "$1 did not start: $(tail -3 "$E2E_TMP/wm.log")"
    desk_wait_wm_ready
}

# The window manager is ready only once it shows the windows mapped to it: at its first start
# after fonts were installed, openbox announces itself some 250 ms before it manages windows,
# and a window mapped in between is never shown. So a small window of our own is mapped (again,
# a new one each half second) until one is shown, then closed.
desk_wait_wm_ready() {
    command -v xlogo >/dev/null || e2e_fail "xlogo is not installed (x11-apps)"
    local attempt tries pid shown=""
    for ((attempt = 0; attempt < 20; attempt++)); do
        xlogo -geometry 40x40+0+0 -title tamsel-e2e-probe >/dev/null 2>&1 &
        pid=$!
        for ((tries = 0; tries < 25; tries++)); do
            shown=$(xdotool search --onlyvisible --name '^tamsel-e2e-probe$' 2>/dev/null)
            [[ -n $shown ]] && break
            sleep 0.02
        done
        e2e_stop "$pid"
        [[ -n $shown ]] && break
    done
    [[ -n $shown ]] || e2e_fail "$DESK_WM never showed a window within 10 s: $(tail -3 "$E2E_TMP/wm.log")"
    for ((tries = 0; tries < 100; tries++)); do
        [[ -z $(xdotool search --name '^tamsel-e2e-probe$' 2>/dev/null) ]] && return 0
        sleep 0.02
    done
}

# Starts a D-Bus session bus for this test alone; the bus and whatever it started for us (the
# settings daemon) are stopped by their PIDs at the end.
desk_session_bus() {
    command -v dbus-daemon >/dev/null || e2e_fail "dbus-daemon is not installed (dbus)"
    local output
    output=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) ||
        e2e_fail "cannot start a session bus"
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 <<<"$output")
    DESK_BUS_PID=$(sed -n 2p <<<"$output")
    trap desk_cleanup EXIT
}

desk_cleanup() {
    e2e_stop "${DESK_BUS_PID:-}"
    e2e_cleanup
}

desk_tool() {
    "$E2E_BUILD/tools/wincapture/wincapture" "$@"
}

# desk_root_pixel X Y FILE: one pixel of the root window of DISPLAY as the X server holds it now,
# RRGGBB, read from a dump of the root into FILE (xwd: some 20 ms for a 1024x768 screen, where
# a PNG of it takes five times that). The dump's header is big-endian; the pixels, 24 or 32 bits
# with 8-bit channels (as xwd writes a TrueColor or DirectColor screen), in the byte order it
# names. Exit status 2 on any other dump, or a pixel outside it.
desk_root_pixel() {
    local x=$1 y=$2 file=$3 field fields=() header=() i bytes
    xwd -root -silent -out "$file" 2>/dev/null || return 2
    for field in $(od -A n -t u1 -N 80 -v "$file"); do fields+=("$field"); done
    for ((i = 0; i + 3 < ${#fields[@]}; i += 4)); do
        header+=($((fields[i] << 24 | fields[i + 1] << 16 | fields[i + 2] << 8 | fields[i + 3])))
    done
    # [0] the header's size, [4] [5] width and height, [7] the byte order (0: least significant
    # first), [11] bits per pixel, [12] bytes per line, [14..16] the masks, [19] the colour map's
    # entries (12 bytes each, between header and pixels).
    ((${#header[@]} == 20)) || return 2
    local depth=$((header[11] / 8))
    ((header[11] == 24 || header[11] == 32)) || return 2
    ((header[14] == 0xFF0000 && header[15] == 0xFF00 && header[16] == 0xFF)) || return 2
    ((x >= 0 && y >= 0 && x < header[4] && y < header[5])) || return 2
    bytes=($(od -A n -t x1 -v -j $((header[0] + header[19] * 12 + y * header[12] + x * depth)) -N "$depth" "$file"))
    ((${#bytes[@]} == depth)) || return 2
    local colour
    if ((header[7] == 0)); then
        colour=${bytes[2]}${bytes[1]}${bytes[0]}
    else
        colour=${bytes[depth - 3]}${bytes[depth - 2]}${bytes[depth - 1]}
    fi
    echo "${colour^^}"
}

# desk_headless PROGRAM NAME: runs PROGRAM on the headless host with the script on standard
# input, on a virtual desktop of the X server's size and with the same font; its snapshots
# go to $E2E_TMP/NAME.
desk_headless() {
    local program=$1 name=$2
    mkdir -p "$E2E_TMP/$name"
    cat >"$E2E_TMP/$name.script"
    TAMSEL_HOST=headless TAMSEL_SCRIPT=$E2E_TMP/$name.script TAMSEL_RECORD=$E2E_TMP/$name TAMSEL_DESKTOP=$DESK_SIZE \
        "$E2E_BUILD/$program/$program" >"$E2E_TMP/$name.out" 2>&1 ||
        e2e_fail "$program on the headless host failed: $(tail -3 "$E2E_TMP/$name.out")"
}

# desk_wait_title TEXT [SECONDS]: waits until the window's title, as X reports it, reads TEXT.
desk_wait_title() {
    local text=$1 seconds=${2:-10} tries
    for ((tries = 0; tries < seconds * 50; tries++)); do
        [[ "$(xdotool getwindowname "$E2E_WINDOW" 2>/dev/null)" == "$text" ]] && return 0
        sleep 0.02
    done
    e2e_fail "the title never read \"$text\" (it reads \"$(xdotool getwindowname "$E2E_WINDOW" 2>/dev/null)\")"
}

# desk_wait_popups_gone: waits until the program shows no window but E2E_WINDOW.
desk_wait_popups_gone() {
    local tries window others
    for ((tries = 0; tries < 250; tries++)); do
        others=0
        for window in $(xdotool search --onlyvisible --pid "$E2E_PROGRAM_PID" 2>/dev/null); do
            [[ "$window" != "$E2E_WINDOW" ]] && others=1
        done
        ((others == 0)) && return 0
        sleep 0.02
    done
    e2e_fail "a menu stayed open"
}

DESK_CHECKS=0
DESK_DIFFERENT=()

# desk_compare NAME REFERENCE: captures the window from the X server into $E2E_TMP/x-NAME.png
# once it is at rest and sets it against the headless picture REFERENCE. A difference is
# noted (with a picture of it) and fails the case at its end.
desk_compare() {
    local name=$1 reference=$2 result
    desk_tool capture "$E2E_WINDOW" "$E2E_TMP/x-$name.png" || e2e_fail "cannot capture the window ($name)"
    ((DESK_CHECKS++))
    if result=$(desk_tool compare "$E2E_TMP/x-$name.png" "$reference" "$E2E_TMP/diff-$name.png"); then
        return 0
    fi
    DESK_DIFFERENT+=("$name: $result")
    echo "  $DESK_WM $name: the X server's picture differs from the headless one: $result" >&2
    return 1
}

# desk_expect_same: fails the case if any comparison found a difference.
desk_expect_same() {
    ((${#DESK_DIFFERENT[@]} == 0)) && return 0
    E2E_KEEP=1
    e2e_fail "$DESK_WM: ${#DESK_DIFFERENT[@]} of $DESK_CHECKS pictures differ from the headless host's: ${DESK_DIFFERENT[*]}"
}

# desk_title_bar_active NAME: whether the captured x-NAME.png shows an active title bar with text.
desk_title_bar_active() {
    desk_tool titlebar "$E2E_TMP/x-$1.png" >/dev/null
}

# desk_other_window: opens another program's window (xlogo) over part of ours; its id in
# DESK_OTHER.
desk_other_window() {
    command -v xlogo >/dev/null || e2e_fail "xlogo is not installed (x11-apps)"
    xlogo -geometry 300x300+200+200 >/dev/null 2>&1 &
    E2E_WATCHER_PIDS+=($!)
    local tries
    for ((tries = 0; tries < 200; tries++)); do
        DESK_OTHER=$(xdotool search --onlyvisible --classname '^xlogo$' 2>/dev/null | head -n1)
        [[ -n "$DESK_OTHER" ]] && return 0
        sleep 0.05
    done
    e2e_fail "xlogo showed no window"
}

# desk_activate WINDOW: brings a window to the front with the keyboard, as a user would: the
# window manager's way (_NET_ACTIVE_WINDOW, what a task bar sends), or on a bare server by
# raising it and giving it the focus.
desk_activate() {
    if [[ $DESK_WM == bare ]]; then
        xdotool windowraise "$1" windowfocus --sync "$1" 2>/dev/null
    else
        xdotool windowactivate --sync "$1" 2>/dev/null
    fi
    sleep 0.3
}

# desk_state WINDOW: the window's _NET_WM_STATE atoms, one line.
desk_state() {
    xprop -id "$1" _NET_WM_STATE 2>/dev/null
}
