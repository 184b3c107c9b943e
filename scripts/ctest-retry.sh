#!/usr/bin/env bash
# Runs ctest in a build folder, each failing test once more (its first output stays in the
# log), so that one slow moment of a loaded machine does not fail the run; at the end it
# names every test that passed only on its second run, so that a flaky test is seen.
# Usage: scripts/ctest-retry.sh BUILD_DIR [ctest arguments...]
set -uo pipefail
build=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir "$build" --output-on-failure --repeat until-pass:2 "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
# Each run of a test ends in a line "Test #N: NAME ..... RESULT"; a test whose later run
# passed after an earlier one did not is reported.
retried=$(awk '
    match($0, /Test +#[0-9]+: [^ ]+/) {
        name = substr($0, RSTART, RLENGTH)
        sub(/^Test +#[0-9]+: /, "", name)
        if ($0 ~ / Passed +[0-9.]+ sec$/) { if (name in failed && !(name in shown)) { print name; shown[name] = 1 } }
        else failed[name] = 1
    }' "$log")
if [ -n "$retried" ]; then
    echo
    echo "Passed only on their second run (flaky):"
    printf '  %s\n' $retried
fi
exit "$status"
