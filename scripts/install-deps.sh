#!/bin/bash
# Installs the Debian packages that building, running and testing need: the compiler and
# build tools, the libraries of the window system (SDL2, FreeType, fontconfig, libpng, X11,
# and libpulse for the sound server), GoogleTest and Google Benchmark, the font the tests pin,
# the X server and tools that the end-to-end tests drive the programs with, and the window
# managers and sound servers they run them under. apt-get runs only when something is
# missing, as root or through sudo. Further package names given as arguments are installed too.
set -euo pipefail

packages=(
    build-essential cmake pkg-config clang-format-14
    libsdl2-dev libfreetype-dev libfontconfig-dev libpng-dev libx11-dev libxtst-dev
    libgtest-dev libbenchmark-dev
    libpulse-dev
    fonts-dejavu-core
    xvfb xdotool x11-utils x11-apps wmctrl procps
    openbox xfwm4 xfconf dbus dbus-daemon
    pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber
)
packages+=("$@")  # callers may ask for more, e.g. the sanitizer and fuzzing tools

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done
((${#missing[@]} == 0)) && exit 0

if ((EUID == 0)); then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
