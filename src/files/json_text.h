// SPDX-License-Identifier: GPL-3.0-or-later
// JSON text: the one string writer of every --json output, valid JSON whatever the bytes.
#pragma once

#include <string>
#include <string_view>

namespace quenbix::files {

// Appends `bytes` as a JSON string: '"' and '\' escaped, control bytes as \u00XX, well-formed
// UTF-8 kept, and any other byte (a stray byte of 0x80 and above) as \ufffd, so the document
// parses whatever a calculator or a file name holds. Calculator names are rendered by
// SafeFileName before they come here, so none of their bytes is lost on the way.
void AppendJsonString(std::string& out, std::string_view bytes);
std::string JsonString(std::string_view bytes);

} // namespace quenbix::files
