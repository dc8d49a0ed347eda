// SPDX-License-Identifier: GPL-3.0-or-later
// Flash applications over the link port. The TI-83 Plus family takes an application block by
// block, each block its own Flash header (size, type 0x24, flag 0x80, address, page), clear to
// send, data and acknowledge; the TI-89/92 family one request to send for the whole
// application, then data packets with a continue between them. Fetching one is the same in the
// other direction. An operating system is never sent.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "transfer/requests.h"

namespace quenbix {

struct LinkState;
class LinkHost;

// Block sizes of the PC's sends: 128 bytes on the TI-83 Plus family (the size its notes give
// for applications), 4 KB on the TI-89/92 family.
constexpr std::size_t kAppBlock83Plus = 128;
constexpr std::size_t kAppBlock89 = 4096;

// Sends the "**TIFL**" file's application, with progress over the whole application. An
// operating system, a certificate or a file for another family is refused with a message and
// nothing is sent. Every wait on the calculator is bounded by the options' answer wait.
void SendFlashFile(LinkState& s, LinkHost& host, std::span<const std::uint8_t> file,
                   const std::string& path, const RequestOptions& options = {});

// Fetches the application the listing entry names into a Flash file of its own (.8xk, .89k,
// .9xk, .v2k), asked about before an existing file is replaced.
RequestResult RequestApp(LinkState& s, LinkHost& host, const DirEntry& entry,
                         const RequestOptions& options = {});

} // namespace quenbix
