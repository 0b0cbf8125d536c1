#!/bin/bash
# Installs the Debian packages that a command needs and that are missing, and nothing more:
#
#   scripts/install-deps.sh SET... [-- PACKAGE...]
#
#   build      the compiler, CMake and the libraries with their headers (SDL2, FreeType,
#              fontconfig, libpng, X11, and libpulse, the sound server's client library: never
#              a server) and the font the programs and tests use; what the run command needs
#   test       build, and what the test command runs: clang-format, clang-tidy, GoogleTest and Google
#              Benchmark, the X server and tools the end-to-end tests drive the programs with,
#              the window managers (openbox, xfwm4, mutter, kwin, weston with XWayland) and the
#              sound servers they run them under
#   web        emscripten, the browsers of the browser tests (node and npm when missing) and the
#              sound server the tests give Firefox
#   hardening  clang and its sanitizer runtime, valgrind, python3 and libxres1 (the soak counts
#              the X server's resources of a program with it)
#
# It never removes a package (apt's --no-remove) and takes no recommended packages. A package
# that cannot be installed without removing another (PulseAudio where a desktop has PipeWire's
# audio packages) is left out with one line saying so; the tests that need it say they are
# skipped. A sound server installed here is not started for the desktop's sessions: its user
# units are disabled, so the sound stack a user had stays the one that runs. apt-get runs only
# when something is missing, as root or through sudo, and waits for another apt to finish.
set -euo pipefail

declare -A sets=(
    [build]="build-essential cmake pkg-config libsdl2-dev libfreetype-dev libfontconfig-dev libpng-dev
             libx11-dev libpulse-dev fonts-dejavu-core"
    [test]="clang-format-14 clang-tidy-14 libgtest-dev libbenchmark-dev libxtst-dev
            xvfb xdotool x11-utils x11-apps wmctrl procps
            openbox xfwm4 xfconf dbus dbus-daemon mutter kwin-x11 weston xwayland
            pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber"
    [web]="emscripten chromium firefox-esr pulseaudio"
    [hardening]="clang libclang-rt-14-dev valgrind python3 libxres1"
)
# The sound servers' packages: installed for the tests, never started by the desktop for them.
readonly servers=(pulseaudio pipewire pipewire-pulse wireplumber)

usage() {
    echo "usage: $0 SET... [-- PACKAGE...]   (sets: build test web hardening)" >&2
    exit 2
}

packages=()
while (($#)); do
    case $1 in
        --) shift; packages+=("$@"); break ;;
        test) packages+=(${sets[build]} ${sets[test]}) ;;
        build | web | hardening) packages+=(${sets[$1]}) ;;
        *) usage ;;
    esac
    shift
done
((${#packages[@]})) || usage
if [[ " ${packages[*]} " == *" emscripten "* ]]; then
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
fi

installed() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

apt_options=(-q -y --no-install-recommends --no-remove -o DPkg::Lock::Timeout=600)
if ((EUID == 0)); then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    if ((${#missing[@]} == 1)); then count="1 package is"; else count="${#missing[@]} packages are"; fi
    echo "install-deps: $count missing, and installing needs root, but there is no sudo." >&2
    echo "install-deps: run this (it asks for root's password), then this command again:" >&2
    echo "  su -c 'apt-get install --no-install-recommends --no-remove ${missing[*]}'" >&2
    exit 1
fi
apt() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# apt waits for dpkg's lock itself (DPkg::Lock::Timeout), not for the lock of the package lists
# that another apt's update holds: for that one, we wait, up to ten minutes too.
update() {
    local tries output
    for ((tries = 0; tries < 120; tries++)); do
        output=$(apt update -q 2>&1) && return 0
        grep -q 'Could not get lock' <<<"$output" || break
        ((tries)) || echo "install-deps: waiting for another package manager to finish" >&2
        sleep 5
    done
    echo "$output" >&2
    return 1
}

echo "install-deps: installing ${missing[*]}"
update
# why_not PACKAGE: why apt cannot install it on its own: the packages it would remove, or its
# own last word.
why_not() {
    local removed
    removed=$(apt install -s -q -y --no-install-recommends "$1" 2>/dev/null | sed -n 's/^Remv \([^ ]*\).*/\1/p' | tr '\n' ' ')
    if [[ -n $removed ]]; then
        echo "it cannot be installed here without removing ${removed% }"
    else
        echo "$(apt install -s "${apt_options[@]}" "$1" 2>&1 | grep '^E:' | tail -1)"
    fi
}
# What cannot be installed without removing something is found by asking apt beforehand, one
# package at a time when the whole list cannot be.
if ! apt install -s "${apt_options[@]}" "${missing[@]}" >/dev/null 2>&1; then
    can=()
    for package in "${missing[@]}"; do
        if apt install -s "${apt_options[@]}" "$package" >/dev/null 2>&1; then
            can+=("$package")
        else
            echo "install-deps: $package is left out: $(why_not "$package")" >&2
        fi
    done
    missing=("${can[@]}")
    ((${#missing[@]})) || exit 0
fi
apt install "${apt_options[@]}" "${missing[@]}"

# The user units of a sound server installed just now: the tests start their servers by hand.
if command -v systemctl >/dev/null; then
    for package in "${missing[@]}"; do
        [[ " ${servers[*]} " == *" $package "* ]] || continue
        units=$(dpkg -L "$package" 2>/dev/null | sed -n 's|^/usr/lib/systemd/user/\([^/]*\.\(service\|socket\)\)$|\1|p')
        [[ -z $units ]] || "${as_root[@]}" systemctl --global disable $units >/dev/null 2>&1 || true
    done
fi
