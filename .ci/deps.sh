#!/bin/sh
# Installs the Debian packages a step needs; does nothing when all are there.
#   sh .ci/deps.sh build   building and running the programs (make run, make install)
#   sh .ci/deps.sh test    the tests and benchmarks as well (make test, make bench)
# As root it installs them with apt-get; as anyone else it names them and the command that
# installs them, and fails, so that nothing is built half.
set -e
step=${1:-test}

# The compiler, CMake and tic, which compiles the shell window's terminal description.
build_packages="cmake g++ make ncurses-bin"
# ninja: faster rebuilds; GoogleTest, Google Benchmark; libvterm behind the pseudo-terminal
# tests; attr for the extended-attribute tests; Xvfb, xterm, kitty and xdotool for the real
# terminals; groff and man-db for the manual pages' check; clang-tidy for the naming check;
# FUSE file systems for the USB-stick tests (FAT, exFAT, NTFS images mounted by the tests);
# strace to see the flushes of a conversion; dpkg-dev, debhelper, fakeroot and lintian for the
# package; tmux as a terminal in the real-terminal tests; locales for the charset tests.
test_packages="ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev attr \
  xvfb xterm kitty xdotool libgl1-mesa-dri fonts-dejavu-core \
  groff-base man-db less clang-tidy \
  fuse3 fusefat exfat-fuse ntfs-3g dosfstools exfatprogs strace \
  dpkg-dev debhelper fakeroot lintian tmux locales util-linux"

case "$step" in
  build) wanted=$build_packages ;;
  test) wanted="$build_packages $test_packages" ;;
  *) echo "usage: sh .ci/deps.sh build|test" >&2; exit 2 ;;
esac

need=""
for pkg in $wanted; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
[ -z "$need" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  # A fresh Debian has no sudo; su asks for root's password. Installing changes nothing in
  # this checkout, so the build afterwards runs as the user and its files stay the user's.
  echo "Missing packages:$need" >&2
  echo "Install them as root, then run make again as yourself:" >&2
  echo "  su -c 'apt-get install$need'" >&2
  echo "(or, where sudo is set up: sudo apt-get install$need)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq $need
