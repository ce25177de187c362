# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan test run clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

build-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

# Every label on the normal build, then unit and integration again under the sanitizers.
test: build build-asan
	@ctest --preset default -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

run: build
	@scripts/install-desktop-entry build/default/src/vantu build/default/icons/hicolor
	@scripts/run build/default/src/vantu

clean:
	rm -rf build
