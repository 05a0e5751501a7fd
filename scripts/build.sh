#!/usr/bin/env bash
# Configures and builds PALNOTE into build/ (or the directory given as $1).
# Further arguments: -D... options for the configure step; "--target NAME"
# builds only that target (and what it needs) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
configure=()
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --target)
            targets+=(--target "$2")
            shift 2
            ;;
        *)
            configure+=("$1")
            shift
            ;;
    esac
done
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}"
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
