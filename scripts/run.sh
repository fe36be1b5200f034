#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
echo
echo "Brenvik Drivers is built (engine, platform layer and tools in ${BUILD_DIR:-build}/)."
echo "The program's window comes with the user interface, which is not built yet."
