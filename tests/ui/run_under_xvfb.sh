#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a window test on a real X server of its own (Xvfb). Skips only when Xvfb is absent.
set -euo pipefail
if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
    echo "SKIP: Xvfb is not installed (Debian package xvfb); the window test needs it."
    exit 77
fi
export QT_QPA_PLATFORM=xcb
# Under the sanitizers: a buffer the system's D-Bus library keeps is not ours to free.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan_xcb.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# QUENBIX_XVFB_SCREEN: a larger screen, for screenshots at a high scale factor.
exec xvfb-run -a -s "-screen 0 ${QUENBIX_XVFB_SCREEN:-1024x768x24}" "$@"
