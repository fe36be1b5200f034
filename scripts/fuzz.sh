#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with Clang, ASan and UBSan into BUILD_DIR (default: build-fuzz) and runs
# each one for FUZZ_SECONDS seconds (default 5), seeded with fuzz/corpus/<target>/ and the sample files of
# resources/. New inputs go to <BUILD_DIR>/corpus/<target>/, never into the sources; a crash leaves its input in
# <BUILD_DIR>/crashes/ and fails the run. Extra arguments go to every fuzzer (e.g. -runs=1000).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-5}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVIK_FUZZ=ON \
  -DBRENVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target fuzz-targets -j "${FUZZ_JOBS:-$(nproc)}"

targets=(config_bin config_ini inf smbios version_block version_elf service_replies machine_json machine_state
         index_dat)
mkdir -p "$build_dir/crashes"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  corpus="$build_dir/corpus/$target"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  case "$target" in
    inf) find resources/machine -iname '*.inf' -exec cp -n {} "$corpus"/ \; ;;
    machine_json) cp resources/machine/machine.json "$corpus"/sample-machine.json ;;
    smbios) { printf '\003\004'; cat resources/machine/sys/firmware/dmi/tables/DMI; } >"$corpus"/sample-machine.bin ;;
  esac
  echo "fuzz_$target: ${seconds}s"
  "$build_dir/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$build_dir/crashes/$target-" "$@" "$corpus" 2>"$build_dir/fuzz_$target.log" || {
    tail -50 "$build_dir/fuzz_$target.log"
    echo "fuzz_$target failed; the input is in $build_dir/crashes/" >&2
    exit 1
  }
  grep -E '^Done [0-9]+ runs' "$build_dir/fuzz_$target.log" || tail -1 "$build_dir/fuzz_$target.log"
done
