#!/usr/bin/env bash
# Keeps the fuzz harnesses building and clean: a few seconds of each on its corpus,
# in a fuzz build of this test build's own (made on first use, with clang).
#   bash fuzz_smoke.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=$(realpath -m "$1")
SOURCE=$(realpath -m "$2")
FUZZ_SECONDS=${FUZZ_SMOKE_SECONDS:-3} exec bash "$SOURCE/fuzz/run.sh" "$BUILD/fuzz-build"
