#!/usr/bin/env bash
# Runs the stages of `make test` one after another (each as `make test-STAGE`), every stage even
# after one failed, then prints one line per stage with its times (its build's apart, for a stage
# with a build of its own) and result and a closing line
# that adds up the tests the runners counted. Exits 1 when any stage failed.
#   scripts/test-stages.sh STAGE...
set -u
cd "$(dirname "$0")/.." || exit 2
logs=build/test-logs
mkdir -p "$logs"
summary=() passed=0 failed=0 status=0 start_all=$SECONDS

# Tests counted in a stage's log: ctest's "N% tests passed, F tests failed out of T" lines and node's
# "# pass N" / "# fail N" lines. A stage with neither (a compile check, the fuzzer) counts as one.
count() {
  awk -v ok="$2" '
    /tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      for (i = 1; i <= NF; i++) { if ($i == "out") t = $(i + 2); if ($i == "failed") f = $(i - 2) }
      p += t - f; fl += f; seen = 1 }
    /^# pass [0-9]+$/ { p += $3; seen = 1 }
    /^# fail [0-9]+$/ { fl += $3; seen = 1 }
    END {
      if (!seen) { if (ok) p = 1; else fl = 1 }
      else if (!ok && fl == 0) fl = 1     # the stage failed outside any test (a build, a crash)
      print p + 0, fl + 0 }' "$1"
}

for stage in "$@"; do
  # A stage with a build of its own (make build-STAGE) builds first, timed apart from its run.
  built=""
  rc=0
  : >"$logs/$stage.log"
  if make -n "build-$stage" >/dev/null 2>&1; then
    echo "=== make build-$stage"
    t0=$SECONDS
    make --no-print-directory "build-$stage" 2>&1 | tee "$logs/$stage.log"
    rc=${PIPESTATUS[0]}
    built="$(printf 'build %4d s, ' $((SECONDS - t0)))"
  fi
  t0=$SECONDS
  if ((rc == 0)); then
    echo "=== make test-$stage"
    make --no-print-directory "test-$stage" 2>&1 | tee -a "$logs/$stage.log"
    rc=${PIPESTATUS[0]}
  fi
  read -r p f < <(count "$logs/$stage.log" $((rc == 0)))
  passed=$((passed + p)) failed=$((failed + f))
  result=passed; ((rc == 0)) || { result=FAILED; status=1; }
  summary+=("$(printf '%-8s %-7s %srun %4d s  %d passed, %d failed' "$stage" "$result" "$built" $((SECONDS - t0)) "$p" "$f")")
done

echo
echo "=== make test: $(( (SECONDS - start_all) / 60 )) min $(( (SECONDS - start_all) % 60 )) s"
printf '%s\n' "${summary[@]}"
echo "total: $passed passed, $failed failed"
exit $status
