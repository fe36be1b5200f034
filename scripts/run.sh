#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the program against the reference driver service on
# this machine (tools/driver-service with its sample catalog).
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

if [ -x "$bin/brenvik-drivers" ]; then
  "$bin/brenvik-drivers" "$@"
else
  echo "The program's window comes with the user interface, which is not built yet;"
  echo "until then the engine scans the machine from the console:"
  echo
  "$bin/brenvik-scan"
fi
