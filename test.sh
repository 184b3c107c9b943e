#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (labels: unit, gui, e2e).
# Extra arguments go to ctest, e.g. ./test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
# Half the cores: the end-to-end tests run several SIP stacks and peers each. A test that
# fails is run once more (scripts/ctest-retry.sh), and one that passed only then is named at
# the end.
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 2 ] || jobs=2
exec scripts/ctest-retry.sh build -j "$jobs" "$@"
