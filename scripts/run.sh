#!/usr/bin/env bash
# Installs the dependencies, builds PALNOTE and starts the window program.
# The program keeps palnote.ini in its current directory, build/run/; the first
# start (no palnote.ini there yet) opens examples/sample.txt. Without a display
# it writes a picture of the main window with the sample file instead and
# prints the picture's path.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/install-deps.sh
# Only the window program: a test that does not build must not keep it from starting.
bash scripts/build.sh build --target palnote
mkdir -p build/run
cd build/run
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    if [ -e palnote.ini ]; then
        exec "$root/build/palnote"
    fi
    exec "$root/build/palnote" "$root/examples/sample.txt"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty): writing a picture of the main window instead."
"$root/build/palnote" --screenshot "$root/build/palnote-screenshot.png" "$root/examples/sample.txt"
