#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang's libFuzzer (ASan and UBSan on) and runs each for a few
# seconds over its seed corpus. Skipped, with a note, where clang or libFuzzer is missing.
#   scripts/fuzz.sh [SECONDS]    (default 6 per target; QUENBIX_FUZZ_SECONDS does the same)
# A crash leaves its input in build-fuzz/crashes/TARGET/; make it an ordinary test and fix it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_TARGET=${1:-${QUENBIX_FUZZ_SECONDS:-6}}
BUILD="$ROOT/build-fuzz"

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ not found, fuzzing skipped"
    exit 0
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
    echo "fuzz: clang's libFuzzer not found, fuzzing skipped"
    exit 0
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENBIX_FUZZ=ON -DQUENBIX_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target quenbix_fuzzers --parallel >/dev/null

# Seeds: fuzz/corpus/TARGET (the file layer reads the test fixtures). New inputs go to a
# scratch corpus, so the checked-in seeds stay as they are.
declare -A SEEDS=(
    [file_layer_fuzz]="$ROOT/tests/fixtures/files"
    [receive_fuzz]="$ROOT/fuzz/corpus/receive"
    [request_fuzz]="$ROOT/fuzz/corpus/request"
    [settings_fuzz]="$ROOT/fuzz/corpus/settings"
)
status=0
for target in file_layer_fuzz receive_fuzz request_fuzz settings_fuzz; do
    scratch=$(mktemp -d)
    crashes="$BUILD/crashes/$target"
    mkdir -p "$crashes"
    log="$BUILD/$target.log"
    # shellcheck disable=SC2086
    if ASAN_OPTIONS=detect_leaks=1 "$BUILD/$target" -max_total_time="$SECONDS_PER_TARGET" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" \
        "$scratch" ${SEEDS[$target]} >"$log" 2>&1; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
        echo "fuzz: $target: ${runs:-?} inputs in $SECONDS_PER_TARGET s, no crash"
    else
        echo "fuzz: $target FAILED; the input is in $crashes; the end of $log:" >&2
        tail -40 "$log" >&2
        status=1
    fi
    rm -rf "$scratch"
done
exit $status
