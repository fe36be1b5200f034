#!/usr/bin/env bash
# Runs the built program's window against the reference driver service on this machine (tools/driver-service),
# without installing or building anything (scripts/run.sh does both first). The service answers from the
# catalog BRENVIK_CATALOG (default: its sample catalog) and serves the package files of the folder
# BRENVIK_PACKAGES (default: the catalog's folder). BRENVIK_MACHINE picks another machine image. All three may
# be relative to the current folder. Without a display the console scan runs instead.
set -euo pipefail
catalog=tools/driver-service/sample/catalog.json
service_args=()
if [ -n "${BRENVIK_CATALOG:-}" ]; then catalog=$(realpath -m -- "$BRENVIK_CATALOG"); fi
if [ -n "${BRENVIK_PACKAGES:-}" ]; then service_args=(--packages "$(realpath -m -- "$BRENVIK_PACKAGES")"); fi
if [ -n "${BRENVIK_MACHINE:-}" ]; then export BRENVIK_MACHINE=$(realpath -m -- "$BRENVIK_MACHINE"); fi
cd "$(dirname "$0")/.."
bin="${BUILD_DIR:-build}/bin"

log=$(mktemp)
"$bin/driver-service" --catalog "$catalog" "${service_args[@]}" >"$log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do
  grep -q 'listening on' "$log" && break
  kill -0 $service 2>/dev/null || break
  sleep 0.1
done
address=$(sed -n 's/^listening on //p' "$log" | head -n 1)
if [ -z "$address" ]; then
  echo "The reference driver service did not start:" >&2
  cat "$log" >&2
  exit 1
fi
export BRENVIK_SERVICE="$address"
echo "Reference driver service: $address (catalog $catalog)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are empty): scanning from the console instead of opening the window."
  "$bin/brenvik-scan"
else
  "$bin/brenvik-drivers" "$@"
fi
