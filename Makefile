# The whole set-up on a fresh Debian 12 machine: `make run` or `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

PREFIX     ?= /usr/local

.PHONY: deps build asan run test unit format lint menu bench fuzz soak clean install uninstall deb test-package test-debian13

deps:
	@scripts/install-deps.sh

# A build folder that exists needs no look at the packages: `make install` after a build runs no apt.
$(BUILD)/build.ninja:
	@scripts/install-deps.sh
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

$(ASAN_BUILD)/build.ninja:
	@scripts/install-deps.sh
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DVERRIN_SANITIZE=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Builds the launcher alone, not the tests.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target messages_verrin messages_verrin_tray
	scripts/run-demo.sh $(BUILD)

# The running demo's menu over the bus; CHOOSE="Pause" chooses an entry by its label.
menu:
	@/usr/bin/python3 scripts/verrin-menu.py --build $(BUILD) $(if $(CHOOSE),--choose '$(CHOOSE)')

test: build asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# `make test` on a clean clone of the current commit in a Debian 13 build root, made once
# and kept (scripts/debian-root.sh); as root.
test-debian13:
	scripts/test-in-root.sh trixie test JOBS=$(JOBS)

# Every C++ file of the project, for clang-format: all but the build folders.
SOURCES = $(shell find . \( -path './build*' -o -path './.git' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)

format:
	@clang-format -i $(SOURCES)

# The format check, then clang-tidy (.clang-tidy) over the compile database in parallel.
lint: deps $(BUILD)/build.ninja
	@clang-format --dry-run --Werror $(SOURCES)
	@run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet >$(BUILD)/lint.log 2>&1 || \
	  { sed 's/\x1b\[[0-9;]*m//g' $(BUILD)/lint.log | grep -E -A3 '(warning|error): '; exit 1; }
	@echo "lint: no findings"

# The fast loop: the unit tests alone, not under the sanitizers.
unit: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit

# Benchmarks, fuzzing and long runs print figures; none of them is part of `make test`.
bench: build
	scripts/bench.sh $(BUILD)

fuzz: deps
	scripts/fuzz.sh

soak: build
	scripts/soak.sh $(BUILD)

# Installs into $(DESTDIR)$(PREFIX), binaries stripped, building only what is
# installed. The list of installed files is kept in the prefix itself, so that
# `make uninstall PREFIX=...` removes what went into that prefix and nothing else.
INSTALLED_LIST = $(DESTDIR)$(PREFIX)/lib/messages-verrin/installed-files

install: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target verrin_installable
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	install -m 644 $(BUILD)/install_manifest.txt "$(INSTALLED_LIST)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST="$(INSTALLED_LIST)" -DPREFIX="$(PREFIX)" -P packaging/Uninstall.cmake

# The Debian source and binary packages (debian/), built in a fresh root of the
# release DIST (bookworm or trixie) that holds build-essential and the
# Build-Depends alone, into build/package/. test-package checks them with that
# release's tools, runs their autopkgtest and builds them once more to compare.
DIST ?= bookworm

deb:
	@scripts/install-deps.sh
	scripts/build-package.sh --dist $(DIST)

test-package: deb
	scripts/test-package.sh --dist $(DIST)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
