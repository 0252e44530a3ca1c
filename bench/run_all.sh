#!/bin/sh
# Runs every benchmark program of a release build; each prints its figures and the peer it is
# compared with. Usage: bench/run_all.sh build/release/bin
bin=${1:-build/release/bin}
status=0
for program in "$bin"/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" || status=1
  echo
done
for script in "$(dirname "$0")"/*.sh; do
  case "$script" in */run_all.sh) continue ;; esac
  echo "== $(basename "$script")"
  sh "$script" "$bin" || status=1
  echo
done
exit $status
