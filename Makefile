# The two commands of the README: `make run` and `make test`.  `make run` installs
# only what building and running need (the [run] section of packages.txt); the
# other targets install every section.
BUILD      ?= build
TEST_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
BENCH_BUILD ?= build-bench

.PHONY: run test build deps run-deps clean package fuzz bench check-run-deps format check-format

deps:
	@scripts/install-deps

run-deps:
	@scripts/install-deps run

build: run-deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLOX_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/brindlox

test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINDLOX_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	rm -f $(TEST_BUILD)/junit.xml
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 --output-junit junit.xml

# libFuzzer on every input path, FUZZ_SECONDS per target; fails on any finding.
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh $(FUZZ_BUILD)

package: deps build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)

# Figures against this machine's own floors, written to docs/performance.md.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLOX_BENCH=ON -DBRINDLOX_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	python3 bench/report.py $(BENCH_BUILD)

# `make run`'s package list on a fresh Debian 12 in a chroot: debootstrap, the
# [run] section alone, then build and start the program headless.  Downloads a
# few hundred megabytes, so it is no part of `make test`.
check-run-deps: deps
	scripts/check-run-deps

# The tree in the style of .clang-format.
format: deps
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

# Fails, naming each line, where a file has drifted from .clang-format.
check-format: deps
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h' '*.c')
