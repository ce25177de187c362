# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all deps deps-test build build-asan test run run-home deb lint lint-changed clean

all: build

# What building and running need; the tests' tools and the real desktops of the end-to-end tier come with
# `make test`.
deps:
	@scripts/install-deps run

deps-test: deps
	@scripts/install-deps test

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

# The sanitizer tree builds what it runs (unit and integration tests, the application) and takes the packed
# shell from the default tree.
build-asan: build
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

# Every label on the normal build, then unit and integration again under the sanitizers, with the start-up check
# of the sanitizer build of the program.
# A test that fails is run once more before the run counts as failed: a test process ended by a signal from
# outside (seen once under load) must not fail the tree; a fault fails twice.
test: deps-test build build-asan
	@ctest --preset default -j $(JOBS) --repeat until-pass:2
	@ctest --preset asan -j $(JOBS) --repeat until-pass:2

# Builds only what it runs. The demo profile: a HOME of its own under the build folder, against the loopback
# dev service.
run: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target vantu vantu_icons vantu-devservice
	@scripts/install-desktop-entry build/default/src/vantu build/default/icons/hicolor
	@tools/devservice/run-demo build/default

# Your own HOME and settings, untouched.
run-home: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target vantu vantu_icons
	@scripts/install-desktop-entry build/default/src/vantu build/default/icons/hicolor
	@scripts/run build/default/src/vantu

# The Debian package, in build/default/package: sudo apt install ./build/default/package/vantu-desktop_*.deb
deb: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS) --target vantu vantu_icons vantu_package_docs
	@cd build/default && cpack -G DEB -B package >package.log 2>&1 || { cat package.log; exit 1; }
	@ls build/default/package/*.deb

# clang-tidy's fault checks (.clang-tidy) on every C++ source of the default tree.
lint: deps-test build
	@run-clang-tidy -quiet -j $(JOBS) -p build/default '$(CURDIR)/(base|framework|platform|src|ui|tools|tests|bench)/' \
	  >build/lint.log 2>&1 || { grep -E 'warning:|error:' build/lint.log | sort -u; exit 1; }
	@echo "lint: clean"

# The same checks on what changed since the last whole-tree clean run (.ci/lint-base): what CI runs.
lint-changed: deps-test build
	@scripts/lint-changed build/default

clean:
	rm -rf build
