# make run   release build, then starts Umkodier in this terminal
# make test  debug build with AddressSanitizer and UBSan, then every test
# make bench release build, then every benchmark with its figures
# make install / make uninstall   PREFIX (default ~/.local) and DESTDIR, see README.md
# make pictures   redraws the screen pictures in doc/pictures/ (release build)

JOBS ?= $(shell nproc)
CMAKE_GENERATOR ?= $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

.PHONY: all release debug run test bench deps clean install install-built uninstall pictures

all: release

deps:
	@sh .ci/deps.sh

build/release/CMakeCache.txt:
	cmake -S . -B build/release -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DUMK_TESTS=OFF

build/debug/CMakeCache.txt:
	cmake -S . -B build/debug -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DUMK_SANITIZE=ON -DUMK_BENCH=OFF

release: deps build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS)

debug: deps build/debug/CMakeCache.txt
	cmake --build build/debug -j $(JOBS)

run: release
	@if [ -x build/release/bin/Umkodier ]; then build/release/bin/Umkodier; else echo "Umkodier is not built yet"; fi

test: debug
	cd build/debug && ctest --output-on-failure -j $(JOBS)

bench: release
	@sh bench/run_all.sh build/release/bin

clean:
	rm -rf build

# The programs keep their data beside themselves, so they and their help file share one program
# directory (where Umkodier writes Umkodier.CFG); bin/ holds relative links to them, which stay
# right when DESTDIR stages the tree elsewhere. The programs find their directory through
# /proc/self/exe, which names the file behind the link.
PREFIX ?= $(HOME)/.local
DESTDIR ?=
BUILT ?= build/release/bin
PROGRAMS := Umkodier Q-Rem- run Frager
MANPAGES := $(patsubst %,man/de/%.1,$(PROGRAMS))
programdir := $(DESTDIR)$(PREFIX)/lib/umkodier
bindir := $(DESTDIR)$(PREFIX)/bin
mandir := $(DESTDIR)$(PREFIX)/share/man/de/man1

install: release
	@$(MAKE) --no-print-directory install-built

# Installs what $(BUILT) holds, without building.
install-built:
	install -d "$(programdir)" "$(bindir)" "$(mandir)"
	install -m 755 $(addprefix $(BUILT)/,$(PROGRAMS)) "$(programdir)/"
	install -m 644 $(BUILT)/Umkodier.Hlf "$(programdir)/"
	if [ -f $(BUILT)/terminfo/u/umkodier-color ]; then \
	  install -d "$(programdir)/terminfo/u" && install -m 644 $(BUILT)/terminfo/u/umkodier-color "$(programdir)/terminfo/u/"; fi
	for p in $(PROGRAMS); do ln -sfn "../lib/umkodier/$$p" "$(bindir)/$$p" || exit 1; done
	install -m 644 $(MANPAGES) "$(mandir)/"

# Removes what install put there; Umkodier.CFG, the user's settings, stays (and with it the
# program directory). Links in bin/ are removed only when they point into the program directory.
uninstall:
	for p in $(PROGRAMS); do \
	  if [ "$$(readlink "$(bindir)/$$p" 2>/dev/null)" = "../lib/umkodier/$$p" ]; then rm -f "$(bindir)/$$p"; fi; \
	  rm -f "$(programdir)/$$p" "$(mandir)/$$p.1"; \
	done
	rm -f "$(programdir)/Umkodier.Hlf" "$(programdir)/terminfo/u/umkodier-color"
	rmdir "$(programdir)/terminfo/u" "$(programdir)/terminfo" 2>/dev/null || true
	rmdir "$(programdir)" 2>/dev/null || true
	@if [ -e "$(programdir)/Umkodier.CFG" ]; then echo "Kept: $(programdir)/Umkodier.CFG (your settings)"; fi

pictures: release
	build/release/bin/umk_pictures doc/pictures
