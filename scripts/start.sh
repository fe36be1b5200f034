#!/usr/bin/env bash
# Runs the built program's window against the reference driver service on this machine (tools/driver-service),
# without installing or building anything (scripts/run.sh does both first). The service answers from the
# catalog BRENVIK_CATALOG (default: its sample catalog) and serves the package files of the folder
# BRENVIK_PACKAGES (default: the catalog's folder). BRENVIK_MACHINE picks another machine image. All three may
# be relative to the current folder. It says which machine image the window looks after. Without a display the
# console scan runs instead. When a window of the program already runs in this session, that one comes to the
# front and keeps its own image, catalog and service: the script says so.
#
# The service's address lives only as long as this run. So that start at logon, switched on in the window,
# starts what this script starts, the script hands BRENVIK_LOGON_SCRIPT (itself) to the program: the logon
# entry then runs this script again, with the same image, catalog, packages and build folder, which starts a
# service of its own, instead of the program with this run's address.
set -euo pipefail
catalog=tools/driver-service/sample/catalog.json
service_args=()
if [ -n "${BRENVIK_CATALOG:-}" ]; then
  catalog=$(realpath -m -- "$BRENVIK_CATALOG")
  export BRENVIK_CATALOG="$catalog"
fi
if [ -n "${BRENVIK_PACKAGES:-}" ]; then
  export BRENVIK_PACKAGES=$(realpath -m -- "$BRENVIK_PACKAGES")
  service_args=(--packages "$BRENVIK_PACKAGES")
fi
if [ -n "${BRENVIK_MACHINE:-}" ]; then export BRENVIK_MACHINE=$(realpath -m -- "$BRENVIK_MACHINE"); fi
cd "$(dirname "$0")/.."
if [ -n "${BUILD_DIR:-}" ]; then export BUILD_DIR=$(realpath -m -- "$BUILD_DIR"); fi
bin="${BUILD_DIR:-build}/bin"
export BRENVIK_LOGON_SCRIPT="$PWD/scripts/start.sh"
# the exit status of a window that found one already running and brought that one to the front
handed_over=3

if [ -n "${BRENVIK_MACHINE:-}" ]; then
  echo "Machine image: $BRENVIK_MACHINE"
  if [ -f "$BRENVIK_MACHINE" ]; then
    hint="BRENVIK_MACHINE names a file ($BRENVIK_MACHINE); it must name the folder that holds machine.json"
    if [ "$(basename -- "$BRENVIK_MACHINE")" = machine.json ]; then
      hint="$hint: BRENVIK_MACHINE=$(dirname -- "$BRENVIK_MACHINE")"
    fi
    echo "$hint" >&2
  fi
else
  echo "Machine image: the sample machine ($PWD/resources/machine; BRENVIK_MACHINE=<folder> picks another)"
fi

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
  status=0
  "$bin/brenvik-drivers" "$@" || status=$?
  if [ "$status" -eq "$handed_over" ]; then
    echo "A window of Brenvik Drivers was already running and was brought to the front. It keeps the machine" \
      "image, catalog and service it was started with: the image, catalog and service above were not used." \
      "To use them, end that window (\"Beenden\" in its icon's menu) and start again."
    exit 0
  fi
  exit "$status"
fi
