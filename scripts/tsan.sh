#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the transfers that run side by side on threads under ThreadSanitizer (build-tsan/) and
# runs them. ThreadSanitizer cannot share a build with AddressSanitizer, so this is a tree of
# its own; ./test.sh runs it after the sanitizer tests unless QUENBIX_TSAN=0.
set -euo pipefail
QUENBIX_ROOT=$(cd "$(dirname "$0")/.." && pwd)
dir="$QUENBIX_ROOT/build-tsan"
cmake -S "$QUENBIX_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENBIX_TSAN=ON \
    >/dev/null
cmake --build "$dir" --parallel 8 --target quenbix_thread_tests
# halt_on_error: a race fails the run; second_deadlock_stack: both stacks of a lock-order report.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$dir/quenbix_thread_tests" --gtest_repeat="${QUENBIX_TSAN_REPEAT:-3}"
