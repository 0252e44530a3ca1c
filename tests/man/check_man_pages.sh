#!/bin/sh
# Each program's German manual page renders without a single warning, through groff with every
# warning on and through man -l, and names its program in its title and NAME section.
# Usage: check_man_pages.sh DIRECTORY-OF-PAGES
pages="$1"
status=0
stderr_file=$(mktemp) || exit 1
trap 'rm -f "$stderr_file"' EXIT
for program in Umkodier Q-Rem- run Frager; do
  page="$pages/$program.1"
  if [ ! -f "$page" ]; then
    echo "missing: $page"; status=1; continue
  fi
  warnings=$(groff -k -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "groff warns about $page:"; echo "$warnings"; status=1
  fi
  rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=all -l "$page" 2>"$stderr_file")
  if [ -s "$stderr_file" ]; then
    echo "man -l warns about $page:"; cat "$stderr_file"; status=1
  fi
  title=$(echo "$program" | tr 'a-z' 'A-Z')
  echo "$rendered" | head -n 1 | grep -q "^$title(1)" || { echo "$page: title is not $title(1)"; status=1; }
  echo "$rendered" | grep -q "^ *$program  *- " || { echo "$page: NAME does not start with $program"; status=1; }
  for section in ÜBERSICHT BESCHREIBUNG RÜCKGABEWERT BEISPIELE; do
    echo "$rendered" | grep -q "^$section" || { echo "$page: no section $section"; status=1; }
  done
done
exit $status
