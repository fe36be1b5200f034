#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build). SANITIZE=1 builds with ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
sanitize=OFF
if [ "${SANITIZE:-0}" = 1 ]; then sanitize=ON; fi
cmake -S . -B "$build_dir" -DBRENVIK_SANITIZE="$sanitize" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
