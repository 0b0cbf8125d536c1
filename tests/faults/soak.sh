#!/bin/bash
# A soak of both programs on a private X server: menus opened and closed from the keyboard
# (pull-downs and their columns, each a host window of its own) while another process posts
# and sends to the program through the channel, for SECONDS each. At the start, at a quarter
# of the run and at its end, each time once the program has caught up, its resident memory,
# its open descriptors and the resources the X server holds for it are read. The descriptors
# and the X resources of every type (windows, colormaps, pixmaps ...) must be as many at the
# end as at the start, and the memory may not grow by more than SLACK_KB after the first
# quarter (the warm-up of caches and pools). That bound catches a window, framebuffer or
# descriptor kept per round; bytes a round show in the figures printed for each program, which
# stay flat to the page from the quarter on. Each program must still answer a send at the end.
#
# Usage: tests/faults/soak.sh BUILD_DIR [SECONDS [SLACK_KB]]   (default 25 s each, 256 kB)
FAULTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_BUILD=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS [SLACK_KB]]}" && pwd)
seconds=${2:-25}
slack_kb=${3:-256}
source "$FAULTS_DIR/../e2e/lib.sh"

pmmsg=$E2E_BUILD/tools/pmmsg/pmmsg
[[ -x $pmmsg ]] || e2e_fail "$pmmsg is not built"
command -v xdotool >/dev/null || e2e_fail "xdotool is not installed (scripts/install-deps.sh)"

x_held() { "$FAULTS_DIR/x_resources.py" "$E2E_WINDOW" || e2e_fail "cannot ask the X server for its resources"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$E2E_PROGRAM_PID/status"; }
descriptors() { ls "/proc/$E2E_PROGRAM_PID/fd" | wc -l; }
# The descriptors once they are back to WANTED, or after 2 s as many as there are: a send's
# connection and its thread's queue close just after the answer has gone.
descriptors_back_to() {
    local tries count
    for ((tries = 0; tries < 40; tries++)); do
        count=$(descriptors)
        ((count == $1)) && break
        sleep 0.05
    done
    echo "$count"
}

# Waits until the program has handled everything sent before: a send is answered only once
# its thread has come to it.
settle() {
    sleep 0.3
    "$pmmsg" send --pid "$E2E_PROGRAM_PID" --window "$frame" WM_NULL >/dev/null ||
        e2e_fail "$program stopped answering sends"
}

# soak PROGRAM TITLE CLASS MESSAGE KEYS...: one round is KEYS (none may choose an item), a
# post and a send. MESSAGE, sent first to the program's window of CLASS, makes it sound, so
# that the sound device, opened at the first tone, is part of what the start counts: a key
# that comes while a pull-down is still opening may end in a beep.
soak() {
    program=$1
    local title=$2 sounding_class=$3 sounding_message=$4
    shift 4
    e2e_start "$program"
    e2e_find_window "$title"
    xdotool windowfocus --sync "$E2E_WINDOW" 2>/dev/null
    frame=$("$pmmsg" list | awk -v pid="$E2E_PROGRAM_PID" '$1 == pid && $4 == "#1" {print $2; exit}')
    [[ -n $frame ]] || e2e_fail "pmmsg does not list the frame of $program"
    "$pmmsg" send --pid "$E2E_PROGRAM_PID" --class "$sounding_class" "$sounding_message" >/dev/null ||
        e2e_fail "$program did not take the message that makes it sound"
    settle
    local said start_fds start_kb quarter_kb end_kb end_fds start_x end_x rounds=0 quarter=$((seconds / 4)) began=$SECONDS
    start_fds=$(descriptors) start_kb=$(rss_kb) start_x=$(x_held)
    while ((SECONDS - began < seconds)); do
        xdotool key --delay 4 "$@"
        said=$("$pmmsg" post --pid "$E2E_PROGRAM_PID" --window "$frame" WM_USER+77 2>&1) || e2e_fail "a post failed: $said"
        said=$("$pmmsg" send --pid "$E2E_PROGRAM_PID" --window "$frame" WM_USER+77 2>&1) || e2e_fail "a send failed: $said"
        ((rounds++))
        if [[ -z ${quarter_kb:-} ]] && ((SECONDS - began >= quarter)); then
            settle
            quarter_kb=$(rss_kb)
        fi
    done
    settle
    end_kb=$(rss_kb) end_fds=$(descriptors_back_to "$start_fds") end_x=$(x_held)
    local open_at_end
    open_at_end=$(ls -l "/proc/$E2E_PROGRAM_PID/fd" | awk 'NR > 1 {print $NF}' | sort | uniq -c | tr -s ' \n' ' ')
    kill "$E2E_PROGRAM_PID"
    wait "$E2E_PROGRAM_PID" 2>/dev/null
    E2E_PROGRAM_PID=""
    echo "ok   soak $program: $rounds rounds of menus, posts and sends in $seconds s;" \
        "memory $start_kb, $quarter_kb, $end_kb kB; descriptors $start_fds, $end_fds"
    [[ $end_x == "$start_x" ]] || e2e_fail "$program: the X server holds \"$end_x\" for it, at the start \"$start_x\""
    ((end_fds == start_fds)) ||
        e2e_fail "$program: $end_fds descriptors open at the end, $start_fds at the start:$open_at_end"
    ((end_kb - quarter_kb <= slack_kb)) ||
        e2e_fail "$program: memory grew by $((end_kb - quarter_kb)) kB after the warm-up (at most $slack_kb)"
}

e2e_setup
export XDG_RUNTIME_DIR=$E2E_TMP/runtime  # a channel of this run's own: no other program listed
mkdir -m 700 "$XDG_RUNTIME_DIR"
soak tamsel11 "Tamsel 11 for Quarlow!" TamselClass 0x1001 F10 Down Escape Escape
soak tamsel12 "Tamsel 12 (Oct 97) For Quarlow!" '#1' WM_COMMAND F10 Down Right Escape Escape F10 Right Down Escape Escape
