#!/usr/bin/env bash
# Keeps the fuzz harnesses building and clean: a few seconds of each on its corpus,
# in the fuzz build beside the source (made on first use).
#   bash fuzz_smoke.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
SOURCE=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
FUZZ_SECONDS=${FUZZ_SMOKE_SECONDS:-3} exec bash "$SOURCE/fuzz/run.sh" "${FUZZ_BUILD:-$SOURCE/build-fuzz}"
