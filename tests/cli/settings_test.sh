# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli reads the desktop program's settings file; options override it for one run.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
V89=(--cable virtual:ti89 --timeout 10)
SINGLE="$FIXTURES/ti89_single.89p"

# The default location: $XDG_CONFIG_HOME/quenbix/quenbix.ini. Its folder option renames.
mkdir -p xdg/quenbix
printf '[quenbix]\nspeed=0\nti89tofold=1\nti89folder=prog\n' >xdg/quenbix/quenbix.ini
XDG_CONFIG_HOME="$WORK/xdg" run "$CLI" "${V89[@]}" send "$SINGLE"
expect_rc 0 "settings from XDG_CONFIG_HOME"
expect_err 'prog\abc...' "settings from XDG_CONFIG_HOME"

# An option overrides the file.
XDG_CONFIG_HOME="$WORK/xdg" run "$CLI" "${V89[@]}" --no-ti89-folder send "$SINGLE"
expect_err 'main\abc...' "--no-ti89-folder over the settings"

# --settings names another file; a port outside 0-7 there is refused with a warning.
printf '[quenbix]\nspeed=0\nportnum=12\nti89sendfold=1\n' >other.ini
XDG_CONFIG_HOME="$WORK/xdg" run "$CLI" "${V89[@]}" --settings other.ini send "$SINGLE"
expect_rc 0 "--settings"
expect_err "names port 12" "--settings portnum 12"
expect_err "Sending $SINGLE: abc..." "--settings: names without folder"

# quenbix-cli never writes the settings file.
before=$(cat xdg/quenbix/quenbix.ini)
XDG_CONFIG_HOME="$WORK/xdg" run "$CLI" "${V89[@]}" --speed 5 --ti89-folder x send "$SINGLE"
[ "$(cat xdg/quenbix/quenbix.ini)" = "$before" ] || fail "the settings file was changed"

finish
