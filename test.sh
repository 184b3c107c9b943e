#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (labels: unit, gui, e2e).
# Extra arguments go to ctest, e.g. ./test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
