#!/usr/bin/env bash
# Installs what is missing, builds the program, the tools it runs and its help file (the tests are left to
# scripts/test.sh), and runs the program's window against the reference driver service on this machine with
# scripts/start.sh: BRENVIK_CATALOG and BRENVIK_PACKAGES give the service another catalog and its packages,
# BRENVIK_MACHINE picks another machine image; without a display the console scan runs instead. start.sh says
# which machine image the window looks after, and when a window already running was brought to the front in
# place of a new one.
set -euo pipefail
scripts=$(dirname "$0")
bash "$scripts/install-deps.sh"
TARGETS=program bash "$scripts/build.sh"
exec bash "$scripts/start.sh" "$@"
