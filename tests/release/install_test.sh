#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts in a prefix, as a packager sees it: the programs, manual pages,
# shell completions, udev rules and the desktop integration (entry, metainfo, MIME types), each
# checked by the tool that reads it where the set-up installed that tool.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u
BUILD=$(cd "$1" && pwd) SOURCE=$(cd "$2" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILS=0
fail() { echo "FAIL: $*" >&2; FAILS=$((FAILS + 1)); }
have() { command -v "$1" >/dev/null 2>&1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }

PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
    { cat "$WORK/install.log" >&2; fail "cmake --install failed"; exit 1; }
VERSION=$(cache CMAKE_PROJECT_VERSION)
GUI=$(cache QUENBIX_GUI)
CLI=$PREFIX/bin/quenbix-cli
COMPLETIONS=("$PREFIX/share/bash-completion/completions/quenbix-cli"
             "$PREFIX/share/zsh/site-functions/_quenbix-cli"
             "$PREFIX/share/fish/vendor_completions.d/quenbix-cli.fish")
expected=("$CLI" "$PREFIX/share/man/man1/quenbix-cli.1" "${COMPLETIONS[@]}")
DESKTOP=$PREFIX/share/applications/org.quenbix.Quenbix.desktop
METAINFO=$PREFIX/share/metainfo/org.quenbix.Quenbix.metainfo.xml
if [ "$GUI" = ON ]; then
    expected+=("$PREFIX/bin/quenbix" "$PREFIX/share/man/man1/quenbix.1" "$DESKTOP" "$METAINFO"
               "$PREFIX/share/mime/packages/quenbix.xml"
               "$PREFIX/share/icons/hicolor/scalable/apps/quenbix.svg"
               "$PREFIX/share/quenbix/quenbix-help.html")
fi
for rules in "$SOURCE"/share/udev/*.rules; do
    [ -e "$rules" ] && expected+=("$PREFIX/lib/udev/rules.d/$(basename "$rules")")
done
for f in "${expected[@]}"; do [ -s "$f" ] || fail "not installed: ${f#"$PREFIX"/}"; done

# The version is the project's, with the licence.
"$CLI" --version >"$WORK/version" 2>&1 || fail "quenbix-cli --version failed"
head -1 "$WORK/version" | grep -qx "quenbix-cli $VERSION" ||
    fail "quenbix-cli --version says '$(head -1 "$WORK/version")', not the project version $VERSION"
grep -q "GPL-3.0-or-later" "$WORK/version" || fail "quenbix-cli --version names no licence"
# The desktop program answers --version with no display at all.
if [ "$GUI" = ON ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$PREFIX/bin/quenbix" --version \
        >"$WORK/version" 2>&1 || fail "quenbix --version failed without a display: $(cat "$WORK/version")"
    head -1 "$WORK/version" | grep -qx "quenbix $VERSION" ||
        fail "quenbix --version says '$(head -1 "$WORK/version")', not the project version $VERSION"
    grep -q "GPL-3.0-or-later" "$WORK/version" || fail "quenbix --version names no licence"
fi

# No path of the source tree's data is compiled in: the installed programs find their own.
for program in "$PREFIX"/bin/*; do
    if grep -qaF "$SOURCE/share" "$program"; then
        fail "$(basename "$program") holds the source tree's path $SOURCE/share"
    fi
done

# Manual pages: roff without warnings, every command of --help in quenbix-cli's.
for page in "$PREFIX"/share/man/man1/*.1; do
    if have groff; then
        groff -man -ww -z "$page" 2>"$WORK/groff" || fail "groff failed on $(basename "$page")"
        [ -s "$WORK/groff" ] && fail "groff warns on $(basename "$page"): $(head -3 "$WORK/groff")"
    fi
done
"$CLI" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p' >"$WORK/commands"
[ -s "$WORK/commands" ] || fail "no commands found in quenbix-cli --help"
while read -r command; do
    grep -qx "\.SS $command" "$PREFIX/share/man/man1/quenbix-cli.1" ||
        fail "quenbix-cli.1 has no section for the command $command"
done <"$WORK/commands"

# Completions: valid for their shell, and knowing every command and every option --help shows.
bash -n "${COMPLETIONS[0]}" || fail "the bash completion does not parse"
have zsh && { zsh -n "${COMPLETIONS[1]}" || fail "the zsh completion does not parse"; }
have fish && { fish -n "${COMPLETIONS[2]}" || fail "the fish completion does not parse"; }
{
    "$CLI" --help
    while read -r command; do "$CLI" "$command" --help; done <"$WORK/commands"
} | grep -oE -- '(^|[ ,/(])--?[a-z][a-z0-9-]*[a-z0-9]' | sed 's/^[ ,/(]//' | sort -u >"$WORK/options"
while read -r word; do
    for f in "${COMPLETIONS[@]}"; do
        case $f:$word in
            *.fish:--*) pattern="-l ${word#--}( |\$)" ;;
            *.fish:-*) pattern="-s ${word#-}( |\$)" ;;
            *) pattern="(^|[^a-z0-9-])${word}([^a-z0-9-]|\$)" ;;
        esac
        grep -qE -- "$pattern" "$f" || fail "$(basename "$f") does not complete $word"
    done
done < <(cat "$WORK/options" "$WORK/commands")

if [ "$GUI" = ON ]; then
    if have desktop-file-validate; then
        desktop-file-validate "$DESKTOP" >"$WORK/dfv" 2>&1 || fail "desktop-file-validate: $(cat "$WORK/dfv")"
        grep -E "error|warning" "$WORK/dfv" && fail "desktop-file-validate warns"
    else
        echo "desktop-file-validate is not installed: the desktop entry is not validated"
    fi
    if have appstreamcli; then
        appstreamcli validate --no-net "$METAINFO" >"$WORK/asv" 2>&1 ||
            fail "appstreamcli validate: $(cat "$WORK/asv")"
        grep -q "release version=\"$VERSION\"" "$METAINFO" || fail "the metainfo's release is not $VERSION"
    else
        echo "appstreamcli is not installed: the metainfo is not validated"
    fi
    grep -q '^Exec=quenbix %F$' "$DESKTOP" || fail "the desktop entry does not pass files (%F)"
    # Each type the desktop entry opens is defined by the MIME file, and the database takes it.
    mime=$(sed -n 's/^MimeType=//p' "$DESKTOP" | tr ';' ' ')
    [ -n "$mime" ] || fail "the desktop entry names no MIME type"
    for type in $mime; do
        grep -q "<mime-type type=\"$type\">" "$PREFIX/share/mime/packages/quenbix.xml" ||
            fail "the MIME file does not define $type"
        grep -q "<mediatype>$type</mediatype>" "$METAINFO" || fail "the metainfo does not provide $type"
    done
    if have update-mime-database; then
        XDG_DATA_DIRS=$PREFIX/share update-mime-database "$PREFIX/share/mime" >"$WORK/umd" 2>&1 ||
            fail "update-mime-database: $(cat "$WORK/umd")"
        [ -s "$WORK/umd" ] && fail "update-mime-database warns: $(head -3 "$WORK/umd")"
        for pair in 'application/x-ti85:*.85?' 'application/x-ti89:*.89?' \
                    'application/x-ti-flash:*.8xk' 'application/x-ti92plus:*.v2?'; do
            grep -qF "${pair%%:*}:${pair#*:}" "$PREFIX/share/mime/globs2" ||
                fail "the MIME database has no glob ${pair#*:} for ${pair%%:*}"
        done
        grep -qa '\*\*TI85\*\*' "$PREFIX/share/mime/magic" || fail "the MIME database lacks the TI-85 signature"
    fi
fi

if [ "$FAILS" -ne 0 ]; then
    echo "$FAILS check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
