// SPDX-License-Identifier: GPL-3.0-or-later
// Variables fetched by name into one group file, all or nothing: a group that did not come whole
// (a variable damaged or refused, the calculator gone part way) is not written under the name
// asked for, and what came is kept only when asked, under a name that says it is partial.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "transfer/requests.h"

namespace quenbix {

struct GroupFetchOptions {
    RequestOptions request;
    // What came of an unfinished group goes to PartialName(the group's path).
    bool keepPartial = false;
    // Variables known to be missing already (entries of the listing that arrived damaged): the
    // group cannot be whole.
    std::size_t alsoMissing = 0;
    // Called as each variable is asked for (a progress display moves on to it).
    std::function<void(const DirEntry&)> starting;
};

struct GroupFetchResult {
    std::size_t wanted = 0; // the entries asked for, and those known missing
    std::size_t came = 0;
    std::string path;     // the group file asked for, its extension added
    std::string written;  // the file written: path, the partial file, or empty
    bool stopped = false; // the user stopped: nothing is written
    bool Whole() const { return !written.empty() && written == path; }
};

// Fetches the entries in turn and writes them into one group file at chosen (the group
// extension added when it holds no '.'). The fetches end at the first sign that the
// calculator is gone (no answer, the cable failed) or a stop, so that its message is said
// once. When not every variable came, one message says how many did. With nothing to fetch
// nothing is written.
GroupFetchResult FetchGroup(LinkState& s, LinkHost& host,
                            const std::vector<const DirEntry*>& wanted, const std::string& chosen,
                            const GroupFetchOptions& options = {});

// Whether a request that did not succeed leaves the calculator gone for the next one: no
// answer within the wait, a stop, or a cable that failed.
bool CalculatorGone(const LinkState& s, RequestResult r);

// "g.83G" -> "g-partial.83G", "dir/g" -> "dir/g-partial".
std::string PartialName(const std::string& path);

} // namespace quenbix
