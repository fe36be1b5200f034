#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the program's window against the reference driver
# service on this machine (tools/driver-service with its sample catalog). BRENVIK_MACHINE picks another machine
# image; without a display the console scan runs instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
bin="${BUILD_DIR:-build}/bin"

log=$(mktemp)
"$bin/driver-service" --catalog tools/driver-service/sample/catalog.json >"$log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do
  grep -q 'listening on' "$log" && break
  sleep 0.1
done
address=$(sed -n 's/^listening on //p' "$log" | head -n 1)
if [ -z "$address" ]; then
  echo "The reference driver service did not start:" >&2
  cat "$log" >&2
  exit 1
fi
export BRENVIK_SERVICE="$address"
echo "Reference driver service: $address"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are empty): scanning from the console instead of opening the window."
  "$bin/brenvik-scan"
else
  "$bin/brenvik-drivers" "$@"
fi
