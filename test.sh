#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (labels: unit, gui, e2e).
# Extra arguments go to ctest, e.g. ./test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
# Half the cores: the end-to-end tests run several SIP stacks and peers each. A test that
# fails is run once more (its first output stays in the log), so that one slow moment of a
# loaded machine does not fail the run.
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 2 ] || jobs=2
ctest --test-dir build --output-on-failure -j "$jobs" --repeat until-pass:2 "$@"
