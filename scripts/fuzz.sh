#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, and runs each from its seed corpus
# (tests/fuzz/corpus/<target>) for a bounded time. A crash stops the run; its input is kept in
# build-fuzz/artifacts/<target>/.
#   scripts/fuzz.sh [seconds per target, default 6] [target names...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-6}
shift || true

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVESKARA_FUZZ=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$#" -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for src in tests/fuzz/*_fuzz.cpp; do
        name=$(basename "$src" _fuzz.cpp)
        targets+=("$name")
    done
fi
if ! cmake --build build-fuzz -j "$(( $(nproc) / 2 > 1 ? $(nproc) / 2 : 2 ))" --target "${targets[@]/#/fuzz_}" \
       >build-fuzz/build.log 2>&1; then
    grep -E -B2 -A8 'error|Error' build-fuzz/build.log | head -n 80
    exit 1
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
# The system code page of a desktop: UTF-8.
export LC_ALL=C.UTF-8
failed=()
for name in "${targets[@]}"; do
    seeds=tests/fuzz/corpus/$name
    work=build-fuzz/corpus/$name
    artifacts=build-fuzz/artifacts/$name
    mkdir -p "$work" "$artifacts"
    echo "== fuzz_$name for ${seconds}s"
    # New inputs go to the work folder; the seeds in the repository stay as they are.
    if ! build-fuzz/tests/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
           -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$seeds" 2>build-fuzz/fuzz_"$name".log; then
        tail -n 60 build-fuzz/fuzz_"$name".log
        failed+=("$name")
        continue
    fi
    grep -E '^Done ' build-fuzz/fuzz_"$name".log || true
done
if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzz targets that failed: ${failed[*]} (inputs in build-fuzz/artifacts/)" >&2
    exit 1
fi
