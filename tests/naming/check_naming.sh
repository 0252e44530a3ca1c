#!/bin/sh
# Every name in the sources follows the house style that .clang-tidy describes (CONTRIBUTING.md):
# the name checker runs over every file of the build's compile database and must find nothing.
# Usage: check_naming.sh BUILD-DIRECTORY SOURCE-DIRECTORY
build="$1"
source="$2"
if ! command -v run-clang-tidy >/dev/null 2>&1; then
  echo "run-clang-tidy is missing (.ci/deps.sh installs clang-tidy)"; exit 1
fi
# The C library's <sys/platform/x86.h> spells bool as C's _Bool, which clang's C++ does not know.
output=$(run-clang-tidy -j "$(nproc)" -p "$build" -quiet -checks='-*,readability-identifier-naming' \
  -extra-arg=-D_Bool=bool "$source/(platform|tui|converter|tools|help|tests|bench|doc)/" 2>&1)
# A file the checker cannot parse has its names checked only in part: that is a failure too.
unparsed=$(echo "$output" | grep 'Error while processing' | sort -u)
if [ -n "$unparsed" ]; then
  echo "files the name checker cannot parse:"; echo "$unparsed"
  echo "$output" | grep 'error:' | sort -u; exit 1
fi
report=$(echo "$output" | grep 'warning:.*\[readability-identifier-naming\]' | sort -u)
if [ -n "$report" ]; then
  echo "names outside the house style:"; echo "$report"; exit 1
fi
echo "every name follows the house style"
