#!/bin/sh
# Writes the Debian control file of the staged package on standard output.
# Usage: control.sh STAGE VERSION ARCHITECTURE PROGRAM...
# The libraries the programs need come from dpkg-shlibdeps, which reads a control file of a source
# package: a scratch one stands in for it, so that the repository needs no debian/ directory.
set -e
stage=$1 version=$2 architecture=$3
shift 3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/debian"
printf 'Source: umkodier\n\nPackage: umkodier\nArchitecture: any\n' >"$scratch/debian/control"
programs=""
for program in "$@"; do programs="$programs $(realpath "$program")"; done
depends=$(cd "$scratch" && dpkg-shlibdeps -O $programs 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "control.sh: dpkg-shlibdeps found no libraries" >&2; exit 1; }
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat <<CONTROL
Package: umkodier
Version: $version
Architecture: $architecture
Maintainer: Die Entwickler von Umkodier <umkodier@example.org>
Installed-Size: $size
Depends: $depends
Section: text
Priority: optional
Description: German umlaut converter between code page 437 and Windows-1252
 Four German text-mode programs for the terminal:
  - Umkodier converts the German umlauts and the sharp s of a text file in
    place between the DOS code page 437 and Windows-1252, with menus, a
    file dialog, a viewer and context help;
  - Q-Rem- empties and removes a directory tree, asking as it goes;
  - run starts a program from its working directory and reports its exit
    code;
  - Frager asks a yes/no question for shell scripts and answers through its
    exit code.
 The programs and their texts speak German only.
CONTROL
