#!/usr/bin/env bash
# A bounded run of one fuzz target on its committed seeds: fails on any finding, whose
# input is left as ARTIFACTS/crash-* (or leak-*, timeout-*).
# usage: run_fuzzer.sh TARGET SEED_DIR SECONDS ARTIFACTS
set -euo pipefail
target=$1 seeds=$2 seconds=$3 artifacts=$4
if [ ! -x "$target" ]; then
  echo "run_fuzzer: $target is missing: build the fuzz targets first (make fuzzers)" >&2
  exit 1
fi
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The target's dictionary, if it has one (tests/fuzz/NAME.dict beside corpus/NAME).
dict=()
name=$(basename "$seeds")
if [ -f "$(dirname "$seeds")/../$name.dict" ]; then dict=(-dict="$(dirname "$seeds")/../$name.dict"); fi
# New inputs go to the scratch directory; the committed seeds are only read.
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
  -artifact_prefix="$artifacts/" "$work" "$seeds"
