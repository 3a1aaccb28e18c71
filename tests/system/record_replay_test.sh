#!/usr/bin/env bash
# boardsim --record: a run's inputs saved as a scenario replay to the same console output,
# byte for byte, and the same final screen. Each scenario below is run with --record, then
# the recording is replayed with --script.
#   record_replay_test.sh BOARDSIM METER_ELF SCENARIO...
set -euo pipefail
boardsim="$1"; elf="$2"; shift 2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "record/replay test: $*" >&2; exit 1; }

for scenario in "$@"; do
  name="$(basename "$scenario" .scenario)"
  "$boardsim" --fast --serial none --record "$work/$name.rec" --serial-log "$work/$name.a.log" \
    --screenshot "$work/$name.a.png" --script "$scenario" "$elf" || fail "$name: the recorded run failed"
  grep -q '^touch ' "$work/$name.rec" || fail "$name: the recording has no touch: $(head -20 "$work/$name.rec")"
  "$boardsim" --fast --serial none --serial-log "$work/$name.b.log" --screenshot "$work/$name.b.png" \
    --script "$work/$name.rec" "$elf" || fail "$name: the replay failed"
  cmp -s "$work/$name.a.log" "$work/$name.b.log" || fail "$name: the replay's console output differs"
  cmp -s "$work/$name.a.png" "$work/$name.b.png" || fail "$name: the replay's final screen differs"
  [ -s "$work/$name.a.log" ] || fail "$name: no console output at all"
done
echo "record/replay test: passed ($# scenarios)"
