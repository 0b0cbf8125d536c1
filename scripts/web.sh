#!/bin/bash
# The programs in the browser.
#
#   scripts/web.sh            installs what is missing, builds both pages into build-web/site
#   scripts/web.sh test       the same, then the browser tests (node's test runner), once in
#                             each browser TAMSEL_BROWSERS names ("chromium firefox", the default)
#   scripts/web.sh figures    the same, then measures the pages (sound, first frame, idle, weight),
#                             in each browser as for the tests
#
# What it installs: Debian's emscripten, chromium and firefox-esr (and node and npm when there
# are none) through scripts/install-deps.sh, and puppeteer-core from npm as web/package-lock.json pins
# it (it never downloads a browser). The resource compiler runs natively at build time: it is
# built first in build-web-native (TAMSEL_WEB_NATIVE_BUILD names another native build to use,
# TAMSEL_WEB_BUILD another folder for the pages). The site folder works from any static web
# server, and from the disk: open build-web/site/index.html.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${TAMSEL_WEB_NATIVE_BUILD:-$root/build-web-native}
build=${TAMSEL_WEB_BUILD:-$root/build-web}
jobs=${TAMSEL_JOBS:-2}
what=${1:-build}
case $what in build | test | figures) ;; *) echo "usage: scripts/web.sh [build|test|figures]" >&2; exit 2 ;; esac

"$root/scripts/install-deps.sh" build web
# emcc's JavaScript tools take their modules from Debian's folder, whichever node runs them.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# A native build that exists already (the test command's) is used as it is configured.
if [[ ! -f $native/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DTAMSEL_TESTS=OFF -DTAMSEL_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$native" -j"$jobs" --target tamrc
emcmake cmake -S "$root/web" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DTAMSEL_TAMRC="$native/tools/rc/tamrc" >/dev/null
cmake --build "$build" -j"$jobs"
echo "web: the pages are in $build/site (open index.html, or serve the folder)"
[[ $what == build ]] && exit 0

cd "$root/web"
if [[ ! -d node_modules/puppeteer-core || package-lock.json -nt node_modules/.package-lock.json ]]; then
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
export TAMSEL_SITE=$build/site
if [[ $what == test ]]; then
    # The pixel test compares the pages with the native programs on the headless host.
    cmake --build "$native" -j"$jobs" --target tamsel11 tamsel12
    export TAMSEL_NATIVE_BUILD=$native
    failed=()
    for browser in ${TAMSEL_BROWSERS:-chromium firefox}; do
        echo "web: the browser tests in $browser"
        if [[ $browser != firefox ]]; then
            TAMSEL_BROWSER=$browser node --test --test-concurrency=1 tests/ || failed+=("$browser")
            continue
        fi
        # Firefox's sound locks up now and then, and the page with it: in its audio server, the
        # sound server's thread waits inside a callback on a lock that the server's other thread
        # holds while it waits for the sound server's. Each call of a test then times out (the
        # protocol's timeout of 30 s): a file that fails so, and only so, runs again, twice at
        # most. A file that fails any other way fails the run at once.
        attempts=$(mktemp)
        for file in tests/*.test.js; do
            for attempt in 1 2 3; do
                TAMSEL_BROWSER=$browser node --test "$file" 2>&1 | tee "$attempts"
                ((PIPESTATUS[0] == 0)) && break
                if ((attempt == 3)) || ! grep -q "protocolTimeout" "$attempts"; then
                    failed+=("$browser:$file")
                    break
                fi
                echo "web: $file failed in $browser with firefox's sound locked up; it runs again"
            done
        done
        rm -f "$attempts"
    done
    if ((${#failed[@]})); then
        echo "web: the browser tests failed in ${failed[*]}" >&2
        exit 1
    fi
    exit 0
fi
for browser in ${TAMSEL_BROWSERS:-chromium firefox}; do
    echo "web: the figures in $browser"
    TAMSEL_BROWSER=$browser node tests/figures.js
done
