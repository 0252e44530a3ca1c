#!/bin/sh
# Each program's German manual page: renders without a single warning (groff with every warning
# on, man -l) in the C.UTF-8 locale with its umlauts whole, declares its encoding, carries the
# project's version, has the sections a reader looks for, names every option and environment
# variable its program reads, and gives whatis and apropos a sensible line from an index built as
# an install lays the pages out (section 1).
# Usage: check_man_pages.sh DIRECTORY-OF-PAGES VERSION SOURCE-DIRECTORY
pages="$1" version="$2" source="$3"
status=0
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*"; status=1; }

# What each program reads: its options and environment variables, by program.
options_Umkodier="A F G M /NODOS -NODOS --help --version"
environment_Umkodier="COMSPEC PATH NO_COLOR TERM TERMINFO TERMINFO_DIRS XTERM_VERSION KITTY_WINDOW_ID TMUX XDG_CONFIG_HOME HOME"
options_Q_Rem_="/? --help --version"
environment_Q_Rem_="NO_COLOR TERM TERMINFO TERMINFO_DIRS"
options_run="? /? -? /h -h /i -i --help --version"
environment_run="NO_COLOR TERM TERMINFO TERMINFO_DIRS"
options_Frager="/? /h /H --help --version"
environment_Frager="NO_COLOR TERM TERMINFO TERMINFO_DIRS"
# Sections each page needs beyond the common ones.
sections_Umkodier="UMGEBUNG DATEIEN"
sections_run="UMGEBUNG"
sections_Q_Rem_="UMGEBUNG"
sections_Frager="UMGEBUNG"

# The table above must know every variable and every long option the sources read.
named="$environment_Umkodier $environment_Q_Rem_ $environment_run $environment_Frager"
for variable in $(grep -rhoE '(getenv|GetEnvironment)\("[A-Z_]+"\)' "$source/platform" "$source/tui" \
    "$source/converter" "$source/tools" | sed 's/.*("\(.*\)")/\1/' | sort -u); do
  case " $named " in *" $variable "*) ;; *) fail "the source reads $variable, but no manual page is said to name it";; esac
done
for flag in $(grep -rhoE '"--[a-z]+"' "$source/platform" "$source/converter" "$source/tools" | tr -d '"' | sort -u); do
  for program in Umkodier Q_Rem_ run Frager; do
    eval "list=\$options_$program"
    case " $list " in *" $flag "*) ;; *) fail "the source takes $flag, but the table of $program lacks it";; esac
  done
done

mkdir -p "$scratch/man/man1"
for program in Umkodier Q-Rem- run Frager; do
  page="$pages/$program.1"
  key=$(echo "$program" | tr '-' '_')
  if [ ! -f "$page" ]; then
    fail "missing: $page"; continue
  fi
  cp "$page" "$scratch/man/man1/"
  head -n 1 "$page" | grep -qx '\.\\" -\*- coding: UTF-8 -\*-' || fail "$page: the first line does not declare UTF-8"
  repeated=$(grep '^\.SH' "$page" | sort | uniq -d)
  [ -z "$repeated" ] || fail "$page: a section heading comes twice: $repeated"
  th=$(grep -m 1 '^\.TH ' "$page")
  echo "$th" | grep -q " \"Umkodier $version\" " || fail "$page: the .TH line does not carry version $version: $th"
  warnings=$(groff -k -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page:
$warnings"
  rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=all -l "$page" 2>"$scratch/stderr")
  [ ! -s "$scratch/stderr" ] || fail "man -l warns about $page: $(cat "$scratch/stderr")"
  title=$(echo "$program" | tr 'a-z' 'A-Z')
  echo "$rendered" | head -n 1 | grep -q "^$title(1)" || fail "$page: title is not $title(1)"
  echo "$rendered" | grep -q "^ *$program  *- " || fail "$page: NAME does not start with $program"
  eval "extra=\$sections_$key"
  for section in ÜBERSICHT BESCHREIBUNG RÜCKGABEWERT BEISPIELE AUTOREN $extra; do
    echo "$rendered" | grep -q "^$section" || fail "$page: no section $section"
  done
  echo "$rendered" | grep -qE '^(FEHLER|HINWEISE)' || fail "$page: no section FEHLER or HINWEISE"
  eval "words=\"\$options_$key \$environment_$key\""
  for word in $words; do
    echo "$rendered" | grep -qF -- "$word" || fail "$page: does not name $word"
  done
  eval "variables=\"\$environment_$key\""
  for variable in $variables; do
    echo "$rendered" | sed -n '/^UMGEBUNG/,/^[A-ZÄÖÜ]/p' | grep -qw -- "$variable" ||
      fail "$page: $variable is not under UMGEBUNG"
  done
done

# whatis and apropos from an index of the pages as installed.
if command -v mandb >/dev/null 2>&1; then
  mandb -q "$scratch/man" >/dev/null 2>&1 || fail "mandb cannot index the pages"
  for program in Umkodier Q-Rem- run Frager; do
    line=$(LC_ALL=C.UTF-8 whatis -M "$scratch/man" -l "$program" 2>&1)
    description=$(echo "$line" | sed -n "s/^$program (1) *- //p")
    case "$description" in
      "") fail "whatis $program gives: $line" ;;
      -*) fail "whatis $program begins its description with a dash: $line" ;;
      [a-zäöü]*) ;;
      *) fail "whatis $program: the description does not begin with a verb: $line" ;;
    esac
    word=$(echo "$description" | cut -d' ' -f1)
    LC_ALL=C.UTF-8 apropos -M "$scratch/man" "$word" 2>/dev/null | grep -q "^$program (1)" ||
      fail "apropos $word does not find $program"
  done
else
  echo "mandb missing: whatis and apropos not checked"
fi
exit $status
