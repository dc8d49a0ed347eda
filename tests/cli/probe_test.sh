# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli probe: the verdict in plain words, exit 0 only when a calculator answered.
source "$(dirname "$0")/common.bash" "$1"

run "$CLI" --cable virtual:ti85 probe
expect_rc 0 "probe"
expect_out "virtual:ti85: the cable works and a calculator answers" "probe"

run "$CLI" --cable virtual:ti89 --vcalc-fault never-answer probe
expect_rc 1 "probe, no calculator"
expect_out "no calculator answers" "probe, no calculator"

run "$CLI" --device "$WORK/none" probe
expect_rc 1 "probe, no device"
expect_err "$WORK/none" "probe, no device"

finish
