#!/bin/bash
# End-to-end tests of the sound through real sound servers: PulseAudio, then PipeWire (with
# pipewire-pulse and wireplumber), each started here with a null sink on a private socket and
# stopped by PID. The sound is judged as the server plays it, from the sink's monitor (soundclock
# --monitor: parec stamped on CLOCK_MONOTONIC), the titles as X reports them, on a bare Xvfb.
#
#   sound_server_test.sh BUILD_DIR [CASE...]   (default all cases)
#   sound_server_test.sh --list
#
# Cases: pulseaudio and pipewire run TAMSEL11's Send and Post 5 times each and TAMSEL12's beep
# 10 times; they check what does not hang on the machine's timing (every command heard, every
# beep heard and 100 ms long, no lost fade-in) and show the timed figures (gaps, latencies,
# title intervals) in a table, as measurements; SOUND_STRICT=1 checks every target. Each then
# runs the same once more with both processors kept busy and shows that table. Each table ends
# with a reference row: the gaps that pacat, a plain client, got in one steady tone through the
# same sink, as long as the sweeps together; the server's and the machine's own gaps.
# no_server: one line of ours and nothing else. server_killed: the server killed mid-sweep
# gives one line, the demonstration keeps its time, and once a server is back a later sweep
# is heard again.
#
# A PulseAudio null sink that rewinds loses samples at its monitor whenever a stream starts
# (pacat's beeps came out 95 to 97 ms long there): the test's sink is made with norewinds=1, so
# its monitor holds what it plays. Run as root, PulseAudio only warns; HOME and
# XDG_RUNTIME_DIR point into the test's own directory, so nothing of the user's is touched.
# Files under /tmp/sound-*; every X server the cases use is their own (-displayfd).

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_DIR/lib.sh"

readonly REPETITIONS=5
readonly BEEPS=10
SOUND_PIDS=()

sound_note() { echo "  $*"; }

# Stops what the case started, last started first, each by its PID with whatever it started
# (dbus-run-session's bus and session manager among them).
sound_cleanup() {
    local i reversed=()
    for ((i = ${#SOUND_PIDS[@]} - 1; i >= 0; i--)); do reversed+=("${SOUND_PIDS[i]}"); done
    e2e_stop "${reversed[@]}"
    SOUND_PIDS=()
    if [[ -n "${SOUND_TMP:-}" && -z "${E2E_KEEP:-}" ]]; then rm -rf "$SOUND_TMP"; fi
}

sound_setup() {
    SOUND_TMP=$(mktemp -d /tmp/sound-e2e.XXXXXX) || e2e_fail "cannot make a temporary directory"
    trap sound_cleanup EXIT
    mkdir -p "$SOUND_TMP/run" "$SOUND_TMP/home"
    chmod 700 "$SOUND_TMP/run"
    export XDG_RUNTIME_DIR=$SOUND_TMP/run HOME=$SOUND_TMP/home
    unset SDL_AUDIODRIVER PULSE_SINK DBUS_SESSION_BUS_ADDRESS
}

# Waits up to 10 s for the server on PULSE_SERVER to answer.
sound_wait_server() {
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    e2e_fail "the sound server did not answer on $PULSE_SERVER"
}

start_pulseaudio() {
    # Where a desktop's PipeWire audio packages are installed, PulseAudio cannot be beside them.
    command -v pulseaudio >/dev/null ||
        e2e_skip "pulseaudio is not installed (scripts/install-deps.sh installs it where nothing must be removed for it)"
    export PULSE_SERVER=unix:$SOUND_TMP/native
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
        --disallow-module-loading=no --log-target=stderr \
        -L "module-null-sink sink_name=tamsel rate=48000 channels=1 norewinds=1" \
        -L "module-native-protocol-unix socket=$SOUND_TMP/native auth-anonymous=1" \
        >"$SOUND_TMP/pulseaudio.log" 2>&1 &
    SERVER_PID=$!
    SOUND_PIDS+=("$SERVER_PID")
    sound_wait_server
}

# PipeWire, its session manager (on a bus of its own) and its PulseAudio server; the null sink
# is made through the latter.
start_pipewire() {
    local tool
    for tool in pipewire pipewire-pulse wireplumber dbus-run-session; do
        command -v "$tool" >/dev/null || e2e_fail "$tool is not installed (scripts/install-deps.sh)"
    done
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    pipewire >"$SOUND_TMP/pipewire.log" 2>&1 &
    SOUND_PIDS+=($!)
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        [[ -S $XDG_RUNTIME_DIR/pipewire-0 ]] && break
        sleep 0.1
    done
    dbus-run-session -- wireplumber >"$SOUND_TMP/wireplumber.log" 2>&1 &
    SOUND_PIDS+=($!)
    pipewire-pulse >"$SOUND_TMP/pipewire-pulse.log" 2>&1 &
    SERVER_PID=$!
    SOUND_PIDS+=("$SERVER_PID")
    sound_wait_server
    pactl load-module module-null-sink sink_name=tamsel rate=48000 channels=1 >/dev/null ||
        e2e_fail "PipeWire made no null sink"
    for ((tries = 0; tries < 50; tries++)); do
        pactl list short sources 2>/dev/null | grep -q 'tamsel.monitor' && return 0
        sleep 0.1
    done
    e2e_fail "PipeWire's null sink has no monitor"
}

# Two busy loops, one per processor, for the busy run; their PIDs in BUSY_PIDS.
start_busy() {
    BUSY_PIDS=()
    local i
    for i in 1 2; do
        bash -c 'while :; do :; done' &
        BUSY_PIDS+=($!)
        SOUND_PIDS+=($!)
    done
}

stop_busy() {
    e2e_stop "${BUSY_PIDS[@]}"
}

# measure NAME STRICT: soundclock through the monitor; prints its table; with STRICT, fails
# when a sound target is missed.
measure() {
    local name=$1 strict=$2 table
    table=$("$E2E_BUILD/tools/soundclock/soundclock" --monitor tamsel.monitor "$E2E_BUILD" "$REPETITIONS" \
        2>"$SOUND_TMP/soundclock.log") || e2e_fail "soundclock failed: $(tail -3 "$SOUND_TMP/soundclock.log")"
    echo "  $name:"
    sed 's/^/    /' <<<"$table"
    sed 's/^/    /' "$SOUND_TMP/soundclock.log"
    [[ $strict == 1 ]] || return 0
    local missed
    missed=$(grep '^| ' <<<"$table" | untimed_rows | grep -F '**no**' | cut -d'|' -f2-5)
    [[ -z "$missed" ]] || e2e_fail "$name: targets missed:$(tr '\n' ';' <<<"$missed") $(measured_how)"
    grep -q "tamsel11: $((2 * REPETITIONS)) sweeps heard for $((2 * REPETITIONS)) commands" "$SOUND_TMP/soundclock.log" ||
        e2e_fail "$name: not every command was heard: $(grep 'sweeps heard' "$SOUND_TMP/soundclock.log")"
}

# What soundclock told of the run (what it heard, the processors' stalls), for a failure's
# message: the end of a log is often all that is seen of it.
measured_how() {
    grep '^soundclock: ' "$SOUND_TMP/soundclock.log" | sed 's/^soundclock: //' | tr '\n' ';'
}

# The rows that hold whatever the machine's timing: with SOUND_STRICT=1, all of them.
untimed_rows() {
    if [[ ${SOUND_STRICT:-0} == 1 ]]; then grep -v 'title interval'; else grep -E 'beeps heard|beep length|largest step'; fi
}

# The beep figures ask for BEEPS beeps; soundclock plays REPETITIONS of each, so TAMSEL12 runs
# in a second pass with BEEPS.
measure_beeps() {
    local name=$1 strict=$2 table
    table=$(SOUNDCLOCK_ONLY=tamsel12 "$E2E_BUILD/tools/soundclock/soundclock" --monitor tamsel.monitor "$E2E_BUILD" "$BEEPS" \
        2>"$SOUND_TMP/soundclock.log") || e2e_fail "soundclock failed: $(tail -3 "$SOUND_TMP/soundclock.log")"
    echo "  $name, $BEEPS beeps:"
    grep 'TAMSEL12\|---\|figure' <<<"$table" | sed 's/^/    /'
    [[ $strict == 1 ]] || return 0
    local missed
    missed=$(grep '^| TAMSEL12' <<<"$table" | untimed_rows | grep -F '**no**' | cut -d'|' -f2-5)
    [[ -z "$missed" ]] || e2e_fail "$name: targets missed:$(tr '\n' ';' <<<"$missed") $(measured_how)"
}

run_server_case() {
    local server=$1
    sound_setup
    "start_$server"
    measure "$server, quiet" 1
    measure_beeps "$server, quiet" 1
    start_busy
    measure "$server, both processors busy" 0
    stop_busy
}

case_pulseaudio() { run_server_case pulseaudio; }
case_pipewire() { run_server_case pipewire; }

# A private Xvfb of ours, for the cases that drive a program themselves.
start_x() {
    e2e_start_x "$SOUND_TMP"
    SOUND_PIDS+=("$E2E_XVFB_PID")
}

# start_tamsel11: the program on our display, its window in E2E_WINDOW, titles watched.
start_tamsel11() {
    E2E_TMP=$SOUND_TMP
    E2E_AUDIO=$SOUND_TMP/no-capture  # the title watcher notes a capture's size: there is none
    "$E2E_BUILD/tamsel11/tamsel11" >"$SOUND_TMP/stdout" 2>"$SOUND_TMP/stderr" &
    E2E_PROGRAM_PID=$!
    SOUND_PIDS+=("$E2E_PROGRAM_PID")
    e2e_find_window "Tamsel 11 for Quarlow!"
    e2e_watch_titles
    SOUND_PIDS+=("${E2E_WATCHER_PIDS[@]}")
}

# expect_one_line PATTERN: stderr holds exactly one line, and it matches.
expect_one_line() {
    local lines
    lines=$(grep -c . "$SOUND_TMP/stderr")
    [[ $lines == 1 ]] && grep -Eq "$1" "$SOUND_TMP/stderr" ||
        e2e_fail "expected one line matching \"$1\" on stderr, got: $(cat "$SOUND_TMP/stderr")"
    sound_note "stderr: $(cat "$SOUND_TMP/stderr")"
}

case_no_server() {
    sound_setup
    start_x
    export PULSE_SERVER=unix:$SOUND_TMP/no-server-here
    start_tamsel11
    e2e_keys F10 Down s
    e2e_wait_title "This is a test" 10
    e2e_keys alt+F4
    e2e_wait_exit 10
    [[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS"
    expect_one_line '^tamsel11: no sound device \(.*\): tones will be silent$'
}

# Send, the server killed 300 ms into the sweep: one line, the titles still come once the sweep's
# time has passed; then a server on the same socket, and a later sweep is heard from it.
case_server_killed() {
    sound_setup
    start_x
    start_pulseaudio
    start_tamsel11
    sleep 0.5
    local key_us this_us
    e2e_keys F10 Down
    key_us=$(e2e_now_us)
    e2e_keys s
    sleep 0.3
    kill -KILL "$SERVER_PID"
    wait "$SERVER_PID" 2>/dev/null
    e2e_wait_title "This is a test" 10
    this_us=$(e2e_title_time "This")
    ((this_us - key_us >= 900000)) || e2e_fail "\"This\" came $(((this_us - key_us) / 1000)) ms after the key: the sweep's time was not kept"
    # A server again; the next run or two reconnect (at most every 2 s), then a sweep is heard.
    start_pulseaudio
    parec -d tamsel.monitor --latency-msec=5 --raw --format=s16le --rate=48000 --channels=1 \
        >"$SOUND_TMP/again.raw" 2>/dev/null &
    SOUND_PIDS+=($!)
    local attempt heard=0
    for attempt in 1 2 3; do
        sleep 2.2
        : >"$SOUND_TMP/again.raw"  # parec writes on at its offset: what came before reads as silence
        e2e_keys F10 Down s
        sleep 1.5
        if "$E2E_BUILD/tools/audiotrace/audiotrace" --tone-ms 10 "$SOUND_TMP/again.raw" | grep -q '^summary tones 99 '; then
            heard=$attempt
            break
        fi
    done
    ((heard > 0)) || e2e_fail "no whole sweep heard after the server came back"
    sound_note "a sweep was heard again on the ${heard}. try after the server came back"
    e2e_keys alt+F4
    e2e_wait_exit 10
    expect_one_line '^tamsel11: the sound server went away: '
}

source "$E2E_DIR/runner.sh"
e2e_run_cases "sound_server" pulseaudio pipewire no_server server_killed -- "$@"
