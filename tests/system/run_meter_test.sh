#!/usr/bin/env bash
# `make run` as a new user meets it: scripts/run-meter calibrates, answers the operator
# dialogue from the committed answers file (date and time from this computer's clock) and
# leaves the meter running; every question is asked once, so every answer was taken.
# With --manual nothing is typed: the meter waits at the calibration.
set -euo pipefail
top="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "run-meter test: $*" >&2; exit 1; }
count() { grep -o -F -- "$1" "$work/auto.log" | wc -l; }

"$top/scripts/run-meter" --no-panel --fast --until 12 --serial none --serial-log "$work/auto.log" \
  || fail "run-meter exited with $?"
[ "$(count 'Desea hacer gratuito')" = 7 ] || fail "the weekday question was not asked exactly 7 times"
[ "$(count 'Establece la tarifa del sistema')" = 1 ] || fail "the tariff was asked again"
[ "$(count 'numero de plazas')" = 1 ] || fail "the number of spaces was asked again"
[ "$(count 'Introduzca una fecha')" = 1 ] || fail "the date was asked again"
tail -c 13 "$work/auto.log" | grep -q -F -- '  - Segundo: ' || fail "the dialogue did not end with the last question"

"$top/scripts/run-meter" --manual --no-panel --fast --until 1 --serial none --serial-log "$work/manual.log" \
  || fail "run-meter --manual exited with $?"
grep -q -F 'SYSTEM INFORMATION' "$work/manual.log" || fail "the manual run did not start the meter"
! grep -q -F 'AJUSTES DEL SISTEMA' "$work/manual.log" || fail "the manual run did not wait at the calibration"
echo "run-meter test: passed"
