#!/bin/sh
# Runs every benchmark program of a release build; each prints its figures beside the peer it is
# compared with and "met" or "missed" for each goal. The run ends with one line per goal, the
# missed ones first, so that a figure past its goal cannot scroll by unnoticed.
# Usage: bench/run_all.sh build/bench/bin
bin=${1:-build/bench/bin}
status=0
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
run() {
  name=$1
  shift
  echo "== $name"
  # The status of the program, not of tee.
  { "$@" || echo "$name failed" >&2; } 2>&1 | tee -a "$log.$name"
  sed "s|^|$name: |" "$log.$name" >>"$log"
  rm -f "$log.$name"
  echo
}
for program in "$bin"/bench_*; do
  [ -x "$program" ] || continue
  run "$(basename "$program")" "$program"
done
for script in "$(dirname "$0")"/*.sh; do
  case "$script" in */run_all.sh) continue ;; esac
  run "$(basename "$script")" sh "$script" "$bin"
done
echo "== summary: every goal"
grep -E ' failed$' "$log" | sed 's/^/FAILED  /'
grep -E '(^|[^a-z])missed([^a-z]|$)' "$log" | sed 's/^/MISSED  /'
grep -E '(^|[^a-z])met([^a-z]|$)' "$log" | grep -vE '(^|[^a-z])missed([^a-z]|$)' | sed 's/^/met     /'
if grep -qE ' failed$' "$log" || grep -qE '(^|[^a-z])missed([^a-z]|$)' "$log"; then status=1; fi
missed=$(grep -cE '(^|[^a-z])missed([^a-z]|$)' "$log")
met=$(grep -E '(^|[^a-z])met([^a-z]|$)' "$log" | grep -cvE '(^|[^a-z])missed([^a-z]|$)')
echo "== $met goals met, $missed missed"
exit $status
