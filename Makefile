# make run   release build, then starts Umkodier in this terminal (needs only cmake, g++, make)
# make test  debug build with AddressSanitizer and UBSan, then every test
# make bench release build with the benchmarks, then every benchmark with its figures
# make deps  as root: installs every package the tests need (sh .ci/deps.sh test)
# make install / make uninstall   PREFIX (default ~/.local, for root /usr/local) and DESTDIR, see README.md
# make deb   a Debian package umkodier_<version>_<arch>.deb in build/ (README.md)
# make pictures   redraws the screen pictures in doc/pictures/ (release build)

JOBS ?= $(shell nproc)
CMAKE_GENERATOR ?= $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

.PHONY: all release debug run test bench deps build-deps test-deps writable-build clean install install-built uninstall pictures deb deb-built

all: release

deps:
	@sh .ci/deps.sh test

build-deps:
	@sh .ci/deps.sh build

test-deps:
	@sh .ci/deps.sh test

# A build/ left by another user (make run as root in this checkout) cannot be written into;
# say so before cmake fails inside it with "Permission denied".
writable-build:
	@foreign=$$( [ -e build ] && find build -maxdepth 2 ! -user "$$(id -u)" -print -quit 2>/dev/null); \
	if [ -n "$$foreign" ]; then \
	  echo "build/ holds files of another user ($$foreign belongs to $$(stat -c %U "$$foreign")), so this build cannot write there." >&2; \
	  echo "Remove it as that user (for root: su -c 'rm -rf $(CURDIR)/build'), then run make again as yourself." >&2; \
	  exit 1; fi

# The release build holds the programs, their help file and the pictures tool: no test support.
build/release/CMakeCache.txt:
	cmake -S . -B build/release -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DUMK_TESTS=OFF -DUMK_BENCH=OFF

build/bench/CMakeCache.txt:
	cmake -S . -B build/bench -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DUMK_TESTS=OFF -DUMK_BENCH=ON

build/debug/CMakeCache.txt:
	cmake -S . -B build/debug -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DUMK_SANITIZE=ON -DUMK_BENCH=OFF

release: build-deps writable-build build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS)

debug: test-deps writable-build build/debug/CMakeCache.txt
	cmake --build build/debug -j $(JOBS)

run: release
	@if [ -x build/release/bin/Umkodier ]; then build/release/bin/Umkodier; else echo "Umkodier is not built yet"; fi

test: debug
	cd build/debug && ctest --output-on-failure -j $(JOBS)

bench: test-deps writable-build build/bench/CMakeCache.txt
	cmake --build build/bench -j $(JOBS)
	@sh bench/run_all.sh build/bench/bin

clean:
	rm -rf build

# The programs keep their data beside themselves, so they and their help file share one program
# directory (where Umkodier writes Umkodier.CFG); bin/ holds relative links to them, which stay
# right when DESTDIR stages the tree elsewhere. The programs find their directory through
# /proc/self/exe, which names the file behind the link.
# Root installs for the whole system, as the GNU convention has it; a user into their own ~/.local.
ifeq ($(shell id -u),0)
PREFIX ?= /usr/local
else
PREFIX ?= $(HOME)/.local
endif
DESTDIR ?=
BUILT ?= build/release/bin
PROGRAMS := Umkodier Q-Rem- run Frager
MANPAGES := $(patsubst %,man/de/%.1,$(PROGRAMS))
programdir := $(DESTDIR)$(PREFIX)/lib/umkodier
bindir := $(DESTDIR)$(PREFIX)/bin
# The pages are German, as the programs are: they go to the default section 1, which man reads in
# every locale, and to the German one, which a German locale reads first.
mandir := $(DESTDIR)$(PREFIX)/share/man/man1
demandir := $(DESTDIR)$(PREFIX)/share/man/de/man1

install: release
	@$(MAKE) --no-print-directory install-built

# Installs what $(BUILT) holds, without building.
install-built:
	install -d "$(programdir)" "$(bindir)" "$(mandir)" "$(demandir)"
	install -m 755 $(addprefix $(BUILT)/,$(PROGRAMS)) "$(programdir)/"
	install -m 644 $(BUILT)/Umkodier.Hlf "$(programdir)/"
	if [ -f $(BUILT)/terminfo/u/umkodier-color ]; then \
	  install -d "$(programdir)/terminfo/u" && install -m 644 $(BUILT)/terminfo/u/umkodier-color "$(programdir)/terminfo/u/"; fi
	for p in $(PROGRAMS); do ln -sfn "../lib/umkodier/$$p" "$(bindir)/$$p" || exit 1; done
	install -m 644 $(MANPAGES) "$(mandir)/"
	install -m 644 $(MANPAGES) "$(demandir)/"

# Removes what install put there; Umkodier.CFG, the user's settings, stays (and with it the
# program directory). Links in bin/ are removed only when they point into the program directory.
uninstall:
	for p in $(PROGRAMS); do \
	  if [ "$$(readlink "$(bindir)/$$p" 2>/dev/null)" = "../lib/umkodier/$$p" ]; then rm -f "$(bindir)/$$p"; fi; \
	  rm -f "$(programdir)/$$p" "$(mandir)/$$p.1" "$(demandir)/$$p.1"; \
	done
	rm -f "$(programdir)/Umkodier.Hlf" "$(programdir)/terminfo/u/umkodier-color"
	rmdir "$(programdir)/terminfo/u" "$(programdir)/terminfo" 2>/dev/null || true
	rmdir "$(programdir)" 2>/dev/null || true
	@if [ -e "$(programdir)/Umkodier.CFG" ]; then echo "Kept: $(programdir)/Umkodier.CFG (your settings)"; fi

# The Debian package: the programs built with Debian's hardening flags in build/deb, installed
# into a staged /usr by install-built, and packed by dpkg-deb as an ordinary user (files owned by
# root in the package). Nothing is fetched; deb-built packs the programs of $(BUILT) as they are.
VERSION := $(shell sed -n 's/^project.Umkodier VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DEBARCH = $(shell dpkg-architecture -qDEB_HOST_ARCH 2>/dev/null || dpkg --print-architecture)
DEBOUT ?= build
# The compression of the package; the tests take none, for speed.
DEBZ ?= xz
debstage = $(DEBOUT)/deb-stage
debfile = $(DEBOUT)/umkodier_$(VERSION)_$(DEBARCH).deb

deb: build-deps writable-build
	@for tool in dpkg-deb dpkg-buildflags dpkg-shlibdeps strip; do \
	  command -v $$tool >/dev/null || { echo "make deb needs $$tool (packages dpkg-dev and binutils)"; exit 1; }; done
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B build/deb -G "$(CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DUMK_TESTS=OFF -DUMK_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build build/deb -j $(JOBS) --target Umkodier Q-Rem- run Frager help_file
	@$(MAKE) --no-print-directory deb-built BUILT=build/deb/bin

deb-built:
	rm -rf "$(debstage)" && mkdir -p "$(debstage)/DEBIAN" && chmod 755 "$(debstage)" "$(debstage)/DEBIAN"
	@$(MAKE) --no-print-directory install-built PREFIX=/usr DESTDIR="$(abspath $(debstage))"
	cd "$(debstage)/usr/lib/umkodier" && strip --strip-unneeded --remove-section=.comment --remove-section=.note $(PROGRAMS)
	gzip -9n "$(debstage)"/usr/share/man/man1/*.1 "$(debstage)"/usr/share/man/de/man1/*.1
	install -d "$(debstage)/usr/share/doc/umkodier"
	install -m 644 packaging/copyright "$(debstage)/usr/share/doc/umkodier/copyright"
	install -d "$(debstage)/usr/share/lintian/overrides"
	install -m 644 packaging/lintian-overrides "$(debstage)/usr/share/lintian/overrides/umkodier"
	sed 's/@VERSION@/$(VERSION)/' packaging/changelog | gzip -9n > "$(debstage)/usr/share/doc/umkodier/changelog.gz"
	chmod 644 "$(debstage)/usr/share/doc/umkodier/changelog.gz"
	sh packaging/control.sh "$(debstage)" "$(VERSION)" "$(DEBARCH)" $(addprefix "$(debstage)/usr/lib/umkodier/",$(PROGRAMS)) \
	  > "$(debstage)/DEBIAN/control"
	cd "$(debstage)" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum > DEBIAN/md5sums
	chmod 644 "$(debstage)/DEBIAN/control" "$(debstage)/DEBIAN/md5sums"
	dpkg-deb --root-owner-group -Z$(DEBZ) --build "$(debstage)" "$(debfile)"
	rm -rf "$(debstage)"

pictures: release
	build/release/bin/umk_pictures doc/pictures
