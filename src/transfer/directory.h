// SPDX-License-Identifier: GPL-3.0-or-later
// The directory listing: what the calculator holds, asked from the PC. The TI-83 and TI-86 give
// their free memory and one variable header per variable; the TI-89 and TI-92 Plus their
// folders, then each folder's entries; the TI-92 one entry at a time in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transfer/requests.h"

namespace quenbix {

struct Directory {
    std::vector<DirEntry> entries; // variables only; folders are in their entries' folder
    bool hasFreeMemory = false;    // the TI-83 and TI-86 tell it
    std::uint32_t freeMemory = 0;
    // Parts or entries of the listing that arrived damaged and were left out (a message said
    // so): the listing is incomplete.
    std::size_t damagedEntries = 0;
};

RequestResult ListDirectory(LinkState& s, LinkHost& host, Directory& out,
                            const RequestOptions& options = {});

// Decodes one TI-8x variable header of a listing (TI-83: size, type, name[8]; TI-83 Plus family:
// the same, then version and flag, 0x80 archived; TI-86: size, type, name length, name padded
// with spaces). False when it is too short for its fields.
bool DecodeTi8xEntry(std::uint8_t calcType, const std::vector<std::uint8_t>& header, DirEntry& out);

// The entries of a TI-89/92 listing's data (after its four leading bytes): 14 bytes each,
// name[8], type, attribute, size (4, low byte first). A folder entry (type 0x1F) sets the
// folder of those after it. Folder entries are left out.
void DecodeTi89Entries(const std::vector<std::uint8_t>& data, std::string& folder,
                       std::vector<DirEntry>& out, std::vector<std::string>* folders);

} // namespace quenbix
