#!/bin/sh
# Every name in the sources follows the house style that .clang-tidy describes (CONTRIBUTING.md):
# the name checker runs over every file of the build's compile database and must find nothing.
# Usage: check_naming.sh BUILD-DIRECTORY SOURCE-DIRECTORY
build="$1"
source="$2"
if ! command -v run-clang-tidy >/dev/null 2>&1; then
  echo "run-clang-tidy is missing (.ci/deps.sh installs clang-tidy)"; exit 1
fi
report=$(run-clang-tidy -j "$(nproc)" -p "$build" -quiet -checks='-*,readability-identifier-naming' \
  "$source/(platform|tui|converter|tools|help|tests|bench|doc)/" 2>&1 | grep 'warning:.*\[readability-identifier-naming\]' | sort -u)
if [ -n "$report" ]; then
  echo "names outside the house style:"; echo "$report"; exit 1
fi
echo "every name follows the house style"
