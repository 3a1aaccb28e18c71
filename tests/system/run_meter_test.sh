#!/usr/bin/env bash
# `make run` as a new user meets it: scripts/run-meter calibrates, answers the operator
# dialogue from the committed answers file (date and time from this computer's clock), each
# answer after its question, says the meter is ready, and leaves the meter running; an
# answers file with a refused answer stops the run naming the question and the line; with
# --manual nothing is typed and the user is told where the calibration marks are.
set -euo pipefail
top="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "run-meter test: $*" >&2; exit 1; }
count() { grep -o -F -- "$1" "$work/auto.log" | wc -l; }

"$top/scripts/run-meter" --no-panel --fast --until 12 --serial none --serial-log "$work/auto.log" \
  2>"$work/auto.err" || fail "run-meter exited with $?: $(cat "$work/auto.err")"
[ "$(count 'Desea hacer gratuito')" = 7 ] || fail "the weekday question was not asked exactly 7 times"
[ "$(count 'Establece la tarifa del sistema')" = 1 ] || fail "the tariff was asked again"
[ "$(count 'numero de plazas')" = 1 ] || fail "the number of spaces was asked again"
[ "$(count 'Introduzca una fecha')" = 1 ] || fail "the date was asked again"
tail -c 13 "$work/auto.log" | grep -q -F -- '  - Segundo: ' || fail "the dialogue did not end with the last question"
grep -q -F 'The meter is ready: open the front panel' "$work/auto.err" || fail "no line said the meter is ready: $(cat "$work/auto.err")"

# A copy of the answers file with a refused answer (9 spaces, the most is 8): the run stops
# at once with the question asked again and the copy's line named.
sed 's/^\("(max 8):" *\)8/\19/' "$top/scripts/operator-answers.txt" >"$work/answers.txt"
line=$(grep -n '^"(max 8):" *9' "$work/answers.txt" | cut -d: -f1)
[ -n "$line" ] || fail "the answers file has no line for the number of spaces"
status=0
"$top/scripts/run-meter" --answers "$work/answers.txt" --no-panel --fast --until 60 --serial none \
  2>"$work/refused.err" || status=$?
[ "$status" = 1 ] || fail "a refused answer ended the run with status $status, not 1"
grep -q -F "answers.txt:$line" "$work/refused.err" || fail "the refusal does not name answers.txt:$line: $(cat "$work/refused.err")"
grep -q -F 'Introduce el numero de plazas disponibles (max 8)' "$work/refused.err" ||
  fail "the refusal does not name the question: $(cat "$work/refused.err")"

# On a terminal each answer follows its question, as the terminal's local echo would show it.
if command -v script >/dev/null; then
  script -qec "'$top/scripts/run-meter' --no-panel --fast --until 6" /dev/null </dev/null | tr -d '\r' >"$work/tty.txt" ||
    fail "run-meter on a terminal failed: $(tail -5 "$work/tty.txt")"
  grep -q -x 'Hora: 23' "$work/tty.txt" || fail "the terminal does not show the answer after its question: $(head -c 600 "$work/tty.txt")"
  grep -q -x 'Introduce el numero de plazas disponibles (max 8): 8' "$work/tty.txt" || fail "the spaces answer is not shown"
fi

# Ctrl-C while the start is under way names no temporary file: the scenario is the
# committed one (the calibration is still going on once the banner is out).
"$top/scripts/run-meter" --no-panel --serial none --serial-log "$work/int.log" 2>"$work/int.err" &
pid=$!
for _ in $(seq 300); do grep -q 'SYSTEM INFORMATION' "$work/int.log" 2>/dev/null && break; sleep 0.05; done
kill -INT "$pid"
wait "$pid" || true
# (the checkout's own path is left out of the check: a clone may itself live under /tmp)
! sed "s|$top/||g" "$work/int.err" | grep -q -E '/tmp/|run-meter\.[A-Za-z0-9]{6}' || fail "Ctrl-C named a temporary file: $(cat "$work/int.err")"
grep -q -F 'scripts/make-run.scenario' "$work/int.err" || fail "Ctrl-C said: $(cat "$work/int.err")"

"$top/scripts/run-meter" --manual --no-panel --fast --until 1 --serial none --serial-log "$work/manual.log" \
  2>"$work/manual.err" || fail "run-meter --manual exited with $?"
grep -q -F 'SYSTEM INFORMATION' "$work/manual.log" || fail "the manual run did not start the meter"
! grep -q -F 'AJUSTES DEL SISTEMA' "$work/manual.log" || fail "the manual run did not wait at the calibration"
grep -q -F 'calibration marks are on the front panel' "$work/manual.err" || fail "the manual run did not say where to calibrate"
echo "run-meter test: passed"
