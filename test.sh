#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds with the sanitizers, and runs every test.
set -euo pipefail
QUENBIX_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$QUENBIX_ROOT/scripts/setup.sh"
quenbix_install_missing
quenbix_build "$QUENBIX_ROOT/build-test" -DCMAKE_BUILD_TYPE=Debug -DQUENBIX_SANITIZE=ON -DQUENBIX_BENCH=ON
# The command-line tool alone, as a server or a classroom's small computer builds it: a Release
# build with no Qt at all (any look for Qt fails), warnings as errors, and its install checked.
quenbix_build "$QUENBIX_ROOT/build-cli" -DCMAKE_BUILD_TYPE=Release -DQUENBIX_GUI=OFF \
    -DQUENBIX_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DQUENBIX_TESTS=OFF --no-warn-unused-cli
bash "$QUENBIX_ROOT/tests/release/install_test.sh" "$QUENBIX_ROOT/build-cli" "$QUENBIX_ROOT"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
cd "$QUENBIX_ROOT/build-test"
ctest --output-on-failure --parallel "$(nproc)" "$@"
# The transfers side by side under ThreadSanitizer, in a build of their own (build-tsan/): skipped
# when ctest was given arguments, or with QUENBIX_TSAN=0.
if [ $# -eq 0 ] && [ "${QUENBIX_TSAN:-1}" != 0 ]; then
    "$QUENBIX_ROOT/scripts/tsan.sh"
fi
# Then the fuzz targets, a few seconds each: skipped where clang's libFuzzer is missing, when
# ctest was given arguments, or with QUENBIX_FUZZ_SECONDS=0.
if [ $# -eq 0 ] && [ "${QUENBIX_FUZZ_SECONDS:-6}" != 0 ]; then
    "$QUENBIX_ROOT/scripts/fuzz.sh"
fi
