#!/bin/sh
# Installs what the build and the tests need on a fresh Debian machine; does nothing when all is there.
set -e
need=""
for pkg in cmake g++ make ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev attr \
    xvfb xterm kitty xdotool libgl1-mesa-dri fonts-dejavu-core \
    groff-base man-db less ncurses-bin clang-tidy locales; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages:$need (install them with: sudo apt-get install$need)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq $need
