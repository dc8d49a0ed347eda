#!/usr/bin/env bash
# Installs what is missing, builds, and shows the program at work on the virtual calculator.
set -euo pipefail
QUENBIX_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$QUENBIX_ROOT/scripts/setup.sh"
quenbix_install_missing
quenbix_build "$QUENBIX_ROOT/build" -DCMAKE_BUILD_TYPE=Release -DQUENBIX_TESTS=OFF
CLI="$QUENBIX_ROOT/build/quenbix-cli"
"$CLI" --help
