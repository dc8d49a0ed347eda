#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs on a Debian machine (as root, or through sudo) and builds.
# Sourced by run.sh and test.sh.
set -euo pipefail

QUENBIX_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev libgtest-dev libgmock-dev
                  libbenchmark-dev libcli11-dev libusb-1.0-0-dev libpng-dev libglib2.0-dev xvfb xauth qt6-qpa-plugins
                  help2man groff-base desktop-file-utils appstream shared-mime-info zsh fish)

quenbix_install_missing() {
    local missing=()
    for p in "${QUENBIX_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# quenbix_build DIR [cmake options...]
quenbix_build() {
    local dir=$1
    shift
    cmake -S "$QUENBIX_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel
}
