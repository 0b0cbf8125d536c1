# Helpers shared by the end-to-end tests: a private X server, the program under test with its
# sound captured to a file, a watcher of the host window's title, and the analysis of both.
#
# Everything is observed from outside the process, as a user would: the title through the X
# server (xprop), the sound through SDL's disk audio driver (16-bit mono 48 kHz, read back with
# our audiotrace tool), keys and clicks through xdotool. Times are wall-clock microseconds from
# bash's EPOCHREALTIME, taken by the watchers as they see each change.
#
# The disk driver writes through a 4 KiB stdio buffer, so at any moment the file may lack up to
# 4096 bytes (about 43 ms) of what the program has already played. Order is judged with that in
# mind: "the sweep is over by time T" means the file holds all but the last 4096 bytes of it by T.
#
# A test script sources this file with E2E_BUILD set to the build directory, calls e2e_setup,
# and exits through e2e_fail or at the end of the script (status 0). Cleanup is a trap.

set -u

readonly E2E_BYTES_PER_MS=96   # 48000 frames/s, 2 bytes per frame
readonly E2E_STDIO_LAG=4096

E2E_TMP=""
E2E_XVFB_PID=""
E2E_PROGRAM_PID=""
E2E_WATCHER_PIDS=()

e2e_fail() {
    echo "FAIL: $*" >&2
    if [[ -n "${E2E_FAIL_FILE:-}" ]]; then echo "$*" >>"$E2E_FAIL_FILE"; fi
    exit 1
}

e2e_note() {
    echo "  $*"
}

e2e_now_us() {
    echo "${EPOCHREALTIME/./}"
}

# e2e_stop PID...: ends each process and every process it started, in the order given, each by
# its PID: asked first (TERM), then, if any is still there after 3 s, made to (KILL). Never waits
# longer, whatever the processes do.
e2e_stop() {
    local pid all=() tries
    for pid in "$@"; do
        [[ -n $pid ]] || continue
        all+=($(e2e_descendants "$pid") "$pid")
    done
    ((${#all[@]})) || return 0
    kill "${all[@]}" 2>/dev/null
    for ((tries = 0; tries < 60; tries++)); do
        kill -0 "${all[@]}" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "${all[@]}" 2>/dev/null
    for pid in "$@"; do wait "$pid" 2>/dev/null; done
    return 0
}

# e2e_descendants PID: the PIDs of every process PID started, still running, deepest first.
e2e_descendants() {
    local child
    for child in $(pgrep -P "$1" 2>/dev/null); do
        e2e_descendants "$child"
        echo "$child"
    done
}

e2e_cleanup() {
    e2e_stop "${E2E_WATCHER_PIDS[@]}" $E2E_PROGRAM_PID $E2E_XVFB_PID
    if [[ -n "$E2E_TMP" && -z "${E2E_KEEP:-}" ]]; then
        rm -rf "$E2E_TMP"
    elif [[ -n "$E2E_TMP" ]]; then
        echo "  files kept in $E2E_TMP" >&2
    fi
}

# Starts a private X server (e2e_start_x) in a temporary directory of the case's own.
e2e_setup() {
    E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tamsel-e2e.XXXXXX") || e2e_fail "cannot make a temporary directory"
    trap e2e_cleanup EXIT
    e2e_start_x "$E2E_TMP"
}

# e2e_start_x DIR: starts Xvfb on a display it picks itself (-displayfd): it names the display
# only once it listens there, so the server that answers is ours, and tests that run at the
# same time, or another run's servers, never share one. Its PID in E2E_XVFB_PID, DISPLAY set to
# it, its log in DIR. -noreset keeps the server from resetting between clients.
e2e_start_x() {
    local dir=$1 tries
    command -v Xvfb >/dev/null || e2e_fail "Xvfb is not installed (scripts/install-deps.sh)"
    Xvfb -displayfd 7 -noreset -nolisten tcp -screen 0 1024x768x24 7>"$dir/display" 2>"$dir/xvfb.log" &
    E2E_XVFB_PID=$!
    for ((tries = 0; tries < 200; tries++)); do
        [[ -s "$dir/display" ]] && break
        kill -0 "$E2E_XVFB_PID" 2>/dev/null || e2e_fail "Xvfb did not start: $(tail -3 "$dir/xvfb.log")"
        sleep 0.05
    done
    [[ -s "$dir/display" ]] || e2e_fail "Xvfb gave no display number within 10 s"
    export DISPLAY=":$(head -n1 "$dir/display")"
    unset WAYLAND_DISPLAY
}

# e2e_start PROGRAM: runs build/PROGRAM/PROGRAM with its sound going to $E2E_TMP/audio.raw.
e2e_start() {
    local program=$1
    local executable="$E2E_BUILD/$program/$program"
    [[ -x "$executable" ]] || e2e_fail "$executable is not built"
    E2E_AUDIO="$E2E_TMP/audio.raw"
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$E2E_AUDIO" \
        "$executable" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
    E2E_PROGRAM_PID=$!
    E2E_START_US=$(e2e_now_us)
}

# e2e_find_window TITLE: waits up to 10 s for a visible window of that exact title and sets
# E2E_WINDOW to its id.
e2e_find_window() {
    local title=$1 tries pattern
    # xdotool matches a regular expression: quote the title's special characters.
    pattern=$(sed 's/[][\\.*+?^$(){}|]/\\&/g' <<<"$title")
    E2E_WINDOW=""
    for ((tries = 0; tries < 200; tries++)); do
        E2E_WINDOW=$(xdotool search --onlyvisible --name "^${pattern}\$" 2>/dev/null | head -n1)
        [[ -n "$E2E_WINDOW" ]] && return 0
        kill -0 "$E2E_PROGRAM_PID" 2>/dev/null ||
            e2e_fail "the program ended before showing \"$title\": $(cat "$E2E_TMP/stderr")"
        sleep 0.05
    done
    e2e_fail "no window titled \"$title\" within 10 s$(e2e_window_report)"
}

# What a failed wait for a window needs to be understood afterwards: the program's own words,
# the top-level windows as X holds them (title and map state), and where the program's threads
# stand when gdb is there to tell.
e2e_window_report() {
    echo
    echo "  program stderr: $(tail -5 "$E2E_TMP/stderr" 2>/dev/null)"
    local id
    for id in $(xdotool search --name . 2>/dev/null | head -20); do
        echo "  window $id: $(xdotool getwindowname "$id" 2>/dev/null) [$(xwininfo -id "$id" 2>/dev/null |
            sed -n 's/^ *Map State: //p')]"
    done
    if command -v gdb >/dev/null && kill -0 "$E2E_PROGRAM_PID" 2>/dev/null; then
        timeout 20 gdb -p "$E2E_PROGRAM_PID" -batch -ex 'thread apply all bt 8' 2>/dev/null |
            grep -E '^(Thread|#)' | sed 's/^/  /' | head -60
    fi
}

# Size in bytes of the sound captured so far, -1 before the device has opened the file.
e2e_audio_size() {
    stat -c %s "$E2E_AUDIO" 2>/dev/null || echo -1
}

# Records every change of the window's title as "TIME_US AUDIO_BYTES TITLE" in titles.log.
# xprop -spy prints the property once at start and then on every change, without polling.
e2e_watch_titles() {
    : >"$E2E_TMP/titles.log"
    # Through a pipe of our own rather than a pipeline, so that both ends have a PID to stop.
    rm -f "$E2E_TMP/titles.fifo"
    mkfifo "$E2E_TMP/titles.fifo" || e2e_fail "cannot make a pipe for the title watcher"
    stdbuf -oL xprop -spy -id "$E2E_WINDOW" WM_NAME >"$E2E_TMP/titles.fifo" 2>/dev/null &
    E2E_WATCHER_PIDS+=($!)
    while IFS= read -r line; do
        local now=${EPOCHREALTIME/./}
        local title=${line#*= \"}
        echo "$now $(e2e_audio_size) ${title%\"}" >>"$E2E_TMP/titles.log"
    done <"$E2E_TMP/titles.fifo" &
    E2E_WATCHER_PIDS+=($!)
    # Wait for the first line, the title as it stands, so no later change is missed.
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        [[ -s "$E2E_TMP/titles.log" ]] && return 0
        sleep 0.02
    done
    e2e_fail "could not watch the title of window $E2E_WINDOW"
}

# Records the size of the sound file every few milliseconds as "TIME_US BYTES" in audio.log.
e2e_watch_audio() {
    : >"$E2E_TMP/audio.log"
    while :; do
        echo "${EPOCHREALTIME/./} $(e2e_audio_size)"
        sleep 0.004
    done >>"$E2E_TMP/audio.log" &
    E2E_WATCHER_PIDS+=($!)
}

# e2e_wait_title TEXT [SECONDS]: waits until the watcher has seen TEXT as the title.
e2e_wait_title() {
    local text=$1 seconds=${2:-10} tries
    for ((tries = 0; tries < seconds * 50; tries++)); do
        e2e_title_time "$text" >/dev/null && return 0
        sleep 0.02
    done
    e2e_fail "the title never read \"$text\"; titles seen: $(cut -d' ' -f3- "$E2E_TMP/titles.log" | paste -sd'|')"
}

# Prints the time (µs) at which the title first read TEXT; fails if it never did.
e2e_title_time() {
    awk -v text="$1" '{ t = $1; $1 = ""; $2 = ""; sub(/^  /, ""); if ($0 == text) { print t; found = 1; exit } }
                      END { exit !found }' "$E2E_TMP/titles.log"
}

# Prints the first time (µs) at which the sound file held more than BYTES bytes, or nothing.
e2e_time_audio_exceeds() {
    awk -v bytes="$1" '$2 > bytes { print $1; exit }' "$E2E_TMP/audio.log"
}

# e2e_keys KEY...: focuses the window and types the keys, one after another.
e2e_keys() {
    xdotool windowfocus --sync "$E2E_WINDOW" 2>/dev/null
    xdotool key --delay 80 "$@"
}

# e2e_wait_popup [SECONDS]: waits until the program shows a window besides E2E_WINDOW, such as
# a pull-down menu, so that a click or key meant for it comes only once it is there.
e2e_wait_popup() {
    local seconds=${1:-10} tries window
    for ((tries = 0; tries < seconds * 50; tries++)); do
        for window in $(xdotool search --onlyvisible --pid "$E2E_PROGRAM_PID" 2>/dev/null); do
            [[ "$window" != "$E2E_WINDOW" ]] && return 0
        done
        sleep 0.02
    done
    e2e_fail "no menu opened within $seconds s"
}

# e2e_click X Y: clicks at window-relative pixels.
e2e_click() {
    xdotool mousemove --window "$E2E_WINDOW" "$1" "$2" sleep 0.05 click 1
}

# e2e_wait_exit [SECONDS]: waits for the program to end and sets E2E_STATUS.
e2e_wait_exit() {
    local seconds=${1:-10} tries
    for ((tries = 0; tries < seconds * 50; tries++)); do
        kill -0 "$E2E_PROGRAM_PID" 2>/dev/null || break
        sleep 0.02
    done
    kill -0 "$E2E_PROGRAM_PID" 2>/dev/null && e2e_fail "the program did not end within $seconds s"
    wait "$E2E_PROGRAM_PID"
    E2E_STATUS=$?
    E2E_PROGRAM_PID=""
}

# Analyses the capture: one "START_MS END_MS HZ" line per tone in $E2E_TMP/tones.txt, and the
# tool's summary line in E2E_AUDIO_SUMMARY. TONE_MS cuts runs into tones of that length.
e2e_analyse_audio() {
    local tone_ms=$1 trace
    trace=$("$E2E_BUILD/tools/audiotrace/audiotrace" --tone-ms "$tone_ms" "$E2E_AUDIO") ||
        e2e_fail "audiotrace could not read $E2E_AUDIO"
    E2E_AUDIO_SUMMARY=$(grep '^summary' <<<"$trace")
    grep -v '^summary' <<<"$trace" | cut -d' ' -f1-3 >"$E2E_TMP/tones.txt"
}

# Checks that the capture holds exactly the rising sweep: 99 tones of 10 ms, 10 to 990 Hz, in
# one run without gaps. Sets E2E_SWEEP_START_MS and E2E_SWEEP_END_MS (from the file's start).
e2e_expect_sweep() {
    [[ -s "$E2E_AUDIO" ]] || e2e_fail "no sound was captured"
    e2e_analyse_audio 10
    local tones count
    tones=$(cat "$E2E_TMP/tones.txt")
    count=$(grep -c . <<<"$tones")
    [[ "$count" == 99 ]] || e2e_fail "expected 99 tones, heard $count ($E2E_AUDIO_SUMMARY)"
    local wrong
    wrong=$(awk '{ want = NR * 10; d = $3 - want; if (d < -2 || d > 2) print "tone " NR ": " $3 " Hz, expected " want }' <<<"$tones" | head -n3)
    [[ -z "$wrong" ]] || e2e_fail "the sweep is not 10, 20, ... 990 Hz: $wrong"
    read -r _ _ _ runs _ span _ _ _ gaps _ _ <<<"${E2E_AUDIO_SUMMARY#summary }"
    [[ "$runs" == 1 && "$gaps" == 0 ]] || e2e_fail "the sweep has gaps: $E2E_AUDIO_SUMMARY"
    awk -v s="$span" 'BEGIN { exit !(s >= 985 && s <= 995) }' || e2e_fail "the sweep lasts $span ms, expected 990"
    E2E_SWEEP_START_MS=$(head -n1 <<<"$tones" | cut -d' ' -f1)
    E2E_SWEEP_END_MS=$(tail -n1 <<<"$tones" | cut -d' ' -f2)
    E2E_SWEEP_SPAN_MS=$span
}

# Byte offset in the capture of a time in ms from its start.
e2e_audio_offset() {
    awk -v ms="$1" -v rate="$E2E_BYTES_PER_MS" 'BEGIN { printf "%d\n", ms * rate }'
}

# e2e_expect_gap FROM_US TO_US MIN_MS MAX_MS WHAT: checks the time between two observations.
e2e_expect_gap() {
    local from=$1 to=$2 min=$3 max=$4 what=$5
    local gap_ms=$(((to - from) / 1000))
    ((gap_ms >= min && gap_ms <= max)) || e2e_fail "$what: $gap_ms ms, expected $min to $max"
    echo "$gap_ms"
}
