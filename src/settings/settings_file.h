// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: the link settings and options that survive from one run to the next,
// in section "[quenbix]" of quenbix.ini. Shared by the desktop program and quenbix-cli.
#pragma once

#include <string>

namespace quenbix {

struct LinkState;

// $XDG_CONFIG_HOME/quenbix/quenbix.ini (when that is an absolute path), else
// ~/.config/quenbix/quenbix.ini (relative to the current directory when neither XDG_CONFIG_HOME nor
// HOME is set).
std::string DefaultSettingsPath();

// Reads every key into its member; a missing file or key gives the member's default.
// Returns the warnings, one a line, empty when there is nothing to warn about: a settings
// file that is not a readable regular file (a FIFO, a directory, no permission: never waited
// on; the defaults are used), a "portnum" outside 0..7 (port 0 is used), and any number
// outside what its setting holds, with the value taken instead (speed: the nearest of 0 and
// 65535; calc_type: 5; an on/off setting beyond 16 bits: on).
std::string LoadSettings(LinkState& s, const std::string& path);

// Writes every key from its member and startDir as "start_dir". Returns false with the reason
// in error when a key could not be written (the keys written before it stay written; the file
// is never left half-written).
bool SaveSettings(LinkState& s, const std::string& path, const std::string& startDir,
                  std::string& error);

} // namespace quenbix
