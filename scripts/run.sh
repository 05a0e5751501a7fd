#!/usr/bin/env bash
# Installs the dependencies, builds PALNOTE and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
./build/palnote-cli list examples/sample.txt
