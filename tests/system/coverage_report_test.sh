#!/usr/bin/env bash
# make coverage in small: scripts/coverage on two scenarios of the meter image (a sale with
# a refund, and a start in abort mode through the start-up's recovery) merges their
# tracefiles, writes the HTML report and prints the figures of every firmware directory;
# every firmware module with code in the image (as binutils sees the board build's objects
# and the linked image) has lines in the report, and some of them ran; --images adds the
# test images' scenarios.
set -euo pipefail
top="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "coverage report test: $*" >&2; exit 1; }

st=0
"$top/scripts/coverage" --only 'sale_refund_at_closing|entry_abt' --out "$work/cov" --jobs 2 >"$work/out.txt" 2>&1 || st=$?
[ "$st" = 0 ] || { cat "$work/out.txt" >&2; fail "scripts/coverage exited with $st"; }
[ "$(ls "$work/cov/traces" | wc -l)" = 2 ] || fail "expected two tracefiles: $(ls "$work/cov/traces")"
[ -s "$work/cov/html/index.html" ] || fail "no HTML report"
for d in firmware firmware/BSP/include firmware/BSP/src firmware/board all; do
  grep -q -E "^$d +[0-9.]+% +[0-9]+ of [0-9]+ " "$work/out.txt" || fail "no figures for $d in: $(cat "$work/out.txt")"
done

# Modules with code in the image: the firmware's objects in the board build that define a
# function the linked image kept (binutils' view, not boardsim's).
arm-none-eabi-nm --defined-only "$top/out/meter.elf" | awk '$2 ~ /^[Tt]$/ { print $3 }' | sort -u >"$work/kept"
modules=0
while IFS= read -r obj; do
  arm-none-eabi-nm --defined-only "$obj" | awk '$2 ~ /^[Tt]$/ { print $3 }' | sort -u | comm -12 - "$work/kept" |
    grep -q . || continue
  src="firmware/${obj#*.dir/}"
  src="${src%.obj}"
  [ -f "$top/$src" ] || fail "cannot tell the source of $obj"
  lf=0 lh=0
  read -r lf lh < <(awk -F: -v f="$src" '$0 == "SF:" f { on = 1 } on && /^LF:/ { lf = $2 }
                      on && /^LH:/ { lh = $2 } on && /^end_of_record/ { print lf + 0, lh + 0; exit }' "$work/cov/meter.info") || true
  [ "${lf:-0}" -gt 0 ] || fail "$src has no lines in the report"
  [ "${lh:-0}" -gt 0 ] || fail "no line of $src ran"
  modules=$((modules + 1))
done < <(find "$top/build/board/firmware" -name '*.obj' | sort)
[ "$modules" -ge 20 ] || fail "only $modules modules with code found"

# With --images the test images' scenarios count too: the fatal handler that fatal_timer3
# ends in is then reached.
st=0
"$top/scripts/coverage" --images --only timer3_unmasked --out "$work/img" --jobs 1 >"$work/img.txt" 2>&1 || st=$?
[ "$st" = 0 ] || { cat "$work/img.txt" >&2; fail "scripts/coverage --images exited with $st"; }
grep -q '^SF:tests/images/fatal_timer3/main.cpp$' "$work/img/meter.info" || fail "no record of the fatal_timer3 image"
grep -q '^FNDA:[1-9][0-9]*,_Z16isr_TIMER3_dummyv$' "$work/img/meter.info" || fail "isr_TIMER3_dummy not reached"
grep -q '^FNDA:0,_Z16isr_TIMER3_dummyv$' "$work/cov/meter.info" || fail "the meter's report reaches a fatal handler"

# A scenario name that matches nothing is a usage error, not an empty report.
if "$top/scripts/coverage" --only no_such_scenario --out "$work/none" >"$work/none.txt" 2>&1; then
  fail "--only no_such_scenario passed"
fi
grep -q "no scenario matches" "$work/none.txt" || fail "unexpected message: $(cat "$work/none.txt")"
echo "coverage report test: passed ($modules modules)"
