#!/bin/bash
# Faults from outside the program: no display, a display that is not there, the X server
# killed under a running program, no sound device, the font missing, a resource damaged
# inside the executable, and files named from outside that are not regular files. Each case runs the real executable and checks what a user sees on the
# terminal (at most one clear line), the exit status, and that the program neither hangs nor
# spins: it must end within a few seconds of the fault or of Alt+F4, and use little CPU.
#
# Usage: tests/faults/run.sh BUILD_DIR [CASE...]   (all cases when none is named)
# Prints one line per case with its message and exit status; exits non-zero if any failed.

FAULTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_BUILD=$(cd "${1:?usage: $0 BUILD_DIR [CASE...]}" && pwd)
shift
source "$FAULTS_DIR/../e2e/lib.sh"

readonly FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
readonly TITLE11="Tamsel 11 for Quarlow!"

# fault_start PROGRAM_PATH [VAR=VALUE...]: runs it in the background with its output kept.
fault_start() {
    local executable=$1
    shift
    [[ -x "$executable" ]] || e2e_fail "$executable is not built"
    env "$@" "$executable" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
    E2E_PROGRAM_PID=$!
}

# CPU seconds (user + system) the program has used so far.
fault_cpu_seconds() {
    awk '{ printf "%.2f", ($14 + $15) / 100 }' "/proc/$E2E_PROGRAM_PID/stat" 2>/dev/null
}

# fault_expect STATUS PATTERN: the exit status, and stderr exactly one line matching PATTERN
# (or empty when PATTERN is empty).
fault_expect() {
    local status=$1 pattern=$2 lines
    [[ "$E2E_STATUS" == "$status" ]] || e2e_fail "exit status $E2E_STATUS, expected $status; stderr: $(cat "$E2E_TMP/stderr")"
    lines=$(wc -l <"$E2E_TMP/stderr")
    if [[ -z "$pattern" ]]; then
        [[ "$lines" == 0 ]] || e2e_fail "unexpected output on stderr: $(cat "$E2E_TMP/stderr")"
    else
        [[ "$lines" == 1 ]] || e2e_fail "expected one line on stderr, got $lines: $(cat "$E2E_TMP/stderr")"
        grep -qE "$pattern" "$E2E_TMP/stderr" || e2e_fail "stderr does not say /$pattern/: $(cat "$E2E_TMP/stderr")"
    fi
}

fault_report() {
    local message
    message=$(head -n1 "$E2E_TMP/stderr")
    echo "ok   $1: status $E2E_STATUS, ${message:-(nothing on stderr)}"
}

# Runs a program with no way to a display; it must say so and fail at once.
case_no_display() {
    E2E_TMP=$(mktemp -d) && trap e2e_cleanup EXIT
    local program
    for program in tamsel11 tamsel12; do
        fault_start "$E2E_BUILD/$program/$program" -u DISPLAY -u WAYLAND_DISPLAY -u TAMSEL_HOST
        e2e_wait_exit 10
        fault_expect 1 "^$program: .*no display"
    done
    fault_report no_display
}

case_display_not_there() {
    E2E_TMP=$(mktemp -d) && trap e2e_cleanup EXIT
    fault_start "$E2E_BUILD/tamsel11/tamsel11" -u TAMSEL_HOST DISPLAY=:249
    e2e_wait_exit 10
    fault_expect 1 "^tamsel11: cannot open the display :249"
    fault_report display_not_there
}

# The X server is killed while the program waits for input: one line, status 1, no hang.
case_display_lost() {
    e2e_setup
    fault_start "$E2E_BUILD/tamsel11/tamsel11" -u TAMSEL_HOST SDL_AUDIODRIVER=dummy
    e2e_find_window "$TITLE11"
    kill -9 "$E2E_XVFB_PID"
    wait "$E2E_XVFB_PID" 2>/dev/null
    E2E_XVFB_PID=""
    e2e_wait_exit 5
    kill -0 "$E2E_PROGRAM_PID" 2>/dev/null && e2e_fail "still running 5 s after the display went away (CPU $(fault_cpu_seconds) s)"
    fault_expect 1 "^tamsel11: the display :[0-9]+ went away"
    fault_report display_lost
}

# No sound device: the demonstration still runs, silently and in its time, with one warning.
# It is started with the mouse, each click once its menu is there: what is checked here is the
# silent tone, and the keyboard's way into the menu is timing-sensitive on a loaded machine
# (the pull-down taking the focus can replay a held Alt, which then closes it as a lone Alt).
case_no_sound() {
    e2e_setup
    fault_start "$E2E_BUILD/tamsel11/tamsel11" -u TAMSEL_HOST SDL_AUDIODRIVER=no-such-driver
    e2e_find_window "$TITLE11"
    E2E_AUDIO="$E2E_TMP/no-sound"  # the title watcher notes the sound file's size: there is none
    e2e_watch_titles
    e2e_click 38 37           # "Messages" in the menu bar
    e2e_wait_popup 10
    e2e_click 62 59           # its "Send message"
    e2e_wait_title "This is a test" 10
    e2e_keys alt+F4
    e2e_wait_exit 10
    fault_expect 0 "no sound device .*tones will be silent"
    fault_report no_sound
}

# The font file is missing: the program runs without texts, says so once, and closes normally.
case_font_missing() {
    e2e_setup
    fault_start "$E2E_BUILD/tamsel12/tamsel12" -u TAMSEL_HOST SDL_AUDIODRIVER=dummy TAMSEL_FONT=/nonexistent/font.ttf
    sleep 1
    kill -0 "$E2E_PROGRAM_PID" 2>/dev/null || e2e_fail "ended at once: $(cat "$E2E_TMP/stderr")"
    E2E_WINDOW=$(xdotool search --onlyvisible --pid "$E2E_PROGRAM_PID" 2>/dev/null | head -n1)
    [[ -n "$E2E_WINDOW" ]] || e2e_fail "no window shown"
    e2e_keys alt+F4
    e2e_wait_exit 10
    fault_expect 0 "^tamsel12: no usable font"
    fault_report font_missing
}

# TAMSEL11's menu template damaged inside a copy of the executable (its item count made far
# larger than its bytes): the frame comes up without the menu, says why in one line, nothing is
# read out of bounds, and the program still closes normally.
case_resource_damaged() {
    e2e_setup
    local damaged="$E2E_TMP/tamsel11-damaged"
    python3 - "$E2E_BUILD/tamsel11/tamsel11" "$damaged" <<'EOF' || e2e_fail "the menu template was not found in the executable"
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
# The start of the bound menu template: its size (76), code page 437, item count 1.
head = bytes([0x4C, 0, 0, 0, 0xB5, 0x01, 0x04, 0x00, 0x01, 0x00])
at, found = -1, 0
while (at := data.find(head, at + 1)) >= 0:
    data[at + 8:at + 10] = b'\xff\x00'
    found += 1
open(sys.argv[2], 'wb').write(data)
sys.exit(0 if found else 1)
EOF
    chmod +x "$damaged"
    fault_start "$damaged" -u TAMSEL_HOST SDL_AUDIODRIVER=dummy
    e2e_find_window "$TITLE11"
    e2e_keys alt+F4
    e2e_wait_exit 10
    fault_expect 0 "^tamsel11[^:]*: the menu resource 1 is damaged and was not loaded$"
    fault_report resource_damaged
}

# Files named from outside that are not what they should be: a device that never ends, a pipe
# nobody writes, a directory. Each is refused at once, in one line, by the resource compiler,
# the script reader and the font loader, and a trace file name that is a planted link is not
# followed. None of these needs a display.
fault_headless() {
    fault_start "$@" TAMSEL_HOST=headless SDL_AUDIODRIVER=dummy
}

case_tamrc_not_a_file() {
    E2E_TMP=$(mktemp -d) && trap e2e_cleanup EXIT
    local tamrc="$E2E_BUILD/tools/rc/tamrc" what
    run_tamrc() { timeout 5 "$tamrc" "$@" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr"; E2E_STATUS=$?; }
    mkdir "$E2E_TMP/dir"
    mkfifo "$E2E_TMP/fifo"
    for what in '#include "/dev/zero"' 'BITMAP 1 "/dev/zero"' "#include \"$E2E_TMP/fifo\"" "#include \"$E2E_TMP/dir\""; do
        printf '%s\n' "$what" >"$E2E_TMP/main.rc"
        run_tamrc -o "$E2E_TMP/out.cpp" "$E2E_TMP/main.rc"
        fault_expect 1 "^$E2E_TMP/main.rc:1:[0-9]+: error: cannot read (include|data) file '.*': it is (not a regular file|a directory)$"
    done
    run_tamrc -o "$E2E_TMP/out.cpp" "$E2E_TMP/dir"
    fault_expect 1 "^tamrc: cannot read '$E2E_TMP/dir': it is a directory$"
    [[ ! -e "$E2E_TMP/out.cpp" ]] || e2e_fail "an output was written"
    fault_report tamrc_not_a_file
}

case_script_not_a_file() {
    E2E_TMP=$(mktemp -d) && trap e2e_cleanup EXIT
    mkfifo "$E2E_TMP/fifo"
    local script
    for script in /dev/zero "$E2E_TMP/fifo" "$E2E_TMP"; do
        fault_headless "$E2E_BUILD/tamsel11/tamsel11" TAMSEL_SCRIPT="$script"
        e2e_wait_exit 5
        [[ "$E2E_STATUS" == 1 ]] || e2e_fail "exit status $E2E_STATUS for TAMSEL_SCRIPT=$script"
        grep -qE "^tamsel11: TAMSEL_SCRIPT: cannot read $script: it is (not a regular file|a directory)" "$E2E_TMP/stderr" ||
            e2e_fail "stderr does not say why: $(cat "$E2E_TMP/stderr")"
    done
    fault_report script_not_a_file
}

case_font_fifo() {
    E2E_TMP=$(mktemp -d) && trap e2e_cleanup EXIT
    mkfifo "$E2E_TMP/font.ttf"
    echo close >"$E2E_TMP/script.txt"
    fault_headless "$E2E_BUILD/tamsel12/tamsel12" TAMSEL_FONT="$E2E_TMP/font.ttf" TAMSEL_SCRIPT="$E2E_TMP/script.txt"
    e2e_wait_exit 5
    fault_expect 0 "^tamsel12: no usable font .*cannot be used: it is not a regular file"
    fault_report font_fifo
}

case_trace_link() {
    E2E_TMP=$(mktemp -d) && trap e2e_cleanup EXIT
    echo "keep me" >"$E2E_TMP/victim"
    ln -s "$E2E_TMP/victim" "$E2E_TMP/trace.txt"
    echo close >"$E2E_TMP/script.txt"
    fault_headless "$E2E_BUILD/tamsel11/tamsel11" TAMSEL_TRACE="all:$E2E_TMP/trace.txt" TAMSEL_SCRIPT="$E2E_TMP/script.txt"
    e2e_wait_exit 5
    [[ "$(cat "$E2E_TMP/victim")" == "keep me" ]] || e2e_fail "the trace was written through the link"
    [[ "$E2E_STATUS" == 0 ]] || e2e_fail "exit status $E2E_STATUS"
    head -n1 "$E2E_TMP/stderr" | grep -q "^tamsel11: cannot write the trace to $E2E_TMP/trace.txt (it is a symbolic link" ||
        e2e_fail "stderr does not say why: $(head -n2 "$E2E_TMP/stderr")"
    fault_report trace_link
}

# Without XDG_RUNTIME_DIR the channel's listeners have abstract names, which anyone may bind.
# Decoys of another user (nobody, when this runs as root) for the running program's pid, for
# pid 1 and for no process, their queues kept full, are neither listed by pmmsg nor waited on:
# the list comes at once, with the program in it and no word of the decoys.
case_channel_decoys() {
    e2e_setup
    local pmmsg=$E2E_BUILD/tools/pmmsg/pmmsg none=4194000 as=() python=/usr/bin/python3
    [[ -x $python ]] || python=$(command -v python3)  # the system's, which nobody may run
    [[ -x $pmmsg ]] || e2e_fail "$pmmsg is not built"
    while kill -0 "$none" 2>/dev/null; do ((none++)); done
    ((EUID == 0)) && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fault_start "$E2E_BUILD/tamsel11/tamsel11" -u TAMSEL_HOST -u XDG_RUNTIME_DIR SDL_AUDIODRIVER=dummy
    e2e_find_window "$TITLE11"
    # nobody runs a copy of the script that it can read (the checkout may be in root's home).
    local readable
    readable=$(mktemp -d /tmp/tamsel-decoys.XXXXXX)
    chmod 755 "$readable" && install -m 644 "$FAULTS_DIR/decoys.py" "$readable/decoys.py"
    "${as[@]}" "$python" "$readable/decoys.py" "$EUID" "$E2E_PROGRAM_PID" 1 "$none" >"$E2E_TMP/decoys" 2>&1 &
    local decoys=$! tries
    for ((tries = 0; tries < 100; tries++)); do [[ -s $E2E_TMP/decoys ]] && break; sleep 0.05; done
    [[ $(cat "$E2E_TMP/decoys") == ready ]] || e2e_fail "the decoys were not made: $(cat "$E2E_TMP/decoys")"
    local listed
    listed=$(env -u XDG_RUNTIME_DIR timeout 4 "$pmmsg" list 2>&1)
    kill "$decoys"
    rm -rf "$readable"
    grep -q "^ *$E2E_PROGRAM_PID .*TamselClass" <<<"$listed" || e2e_fail "the program is not listed: $listed"
    grep -qE "process (1|$none):|did not answer" <<<"$listed" && e2e_fail "pmmsg waited on a decoy: $listed"
    kill "$E2E_PROGRAM_PID"
    echo "ok   channel_decoys: pmmsg lists the program and nothing of $( ((EUID == 0)) && echo "nobody's" || echo "the") decoys"
}

all_cases=(no_display display_not_there display_lost no_sound font_missing resource_damaged
           tamrc_not_a_file script_not_a_file font_fifo trace_link channel_decoys)
cases=("$@")
((${#cases[@]})) || cases=("${all_cases[@]}")
failed=0
for name in "${cases[@]}"; do
    # Each case in its own shell, so its clean-up trap and failure end only that case.
    (export TAMSEL_FONT=$FONT; "case_$name") || { echo "FAIL $name" >&2; failed=1; }
done
exit $failed
