#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks (Release) and runs them; extra arguments go to Google Benchmark
# (for example --benchmark_filter=Stop). QUENBIX_BENCH_SILENCE sets the seconds of each silent
# wait (default 5). About a minute in all.
set -euo pipefail
QUENBIX_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$QUENBIX_ROOT/scripts/setup.sh"
quenbix_install_missing
quenbix_build "$QUENBIX_ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUENBIX_TESTS=OFF -DQUENBIX_BENCH=ON
echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
exec "$QUENBIX_ROOT/build-bench/quenbix_bench" "$@"
