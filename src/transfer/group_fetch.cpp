// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/group_fetch.h"

#include "files/naming.h"
#include "link/byte_cable.h"
#include "link/host.h"
#include "link/link_state.h"
#include "link/port.h"
#include "link/usb_pipe.h"

namespace quenbix {
namespace {

bool CableFailed(const LinkState& s) {
    return (s.Port && s.Port->Failed()) || (s.Bytes && s.Bytes->Failed()) ||
           (s.Usb && s.Usb->Gone());
}

// The user's stop (Ctrl-C, a signal), as against a transfer ended by a time-out or the cable.
bool StopAsked(const LinkState& s) {
    return s.StopRequest && s.StopRequest->load();
}

} // namespace

bool CalculatorGone(const LinkState& s, RequestResult r) {
    return r == RequestResult::NoAnswer || r == RequestResult::Stopped || CableFailed(s);
}

std::string PartialName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= start) return path + "-partial";
    return path.substr(0, dot) + "-partial" + path.substr(dot);
}

GroupFetchResult FetchGroup(LinkState& s, LinkHost& host,
                            const std::vector<const DirEntry*>& wanted, const std::string& chosen,
                            const GroupFetchOptions& options) {
    GroupFetchResult result;
    result.wanted = wanted.size() + options.alsoMissing;
    result.path = ModelHasCode(s) ? files::ApplyGroupExtension(chosen, s.CalcModel)
                                  : files::ApplyGroupExtension(chosen, s.CalcType);
    // A group file of no variables would be of no use to send back: none is written.
    if (result.wanted == 0) return result;
    std::vector<FetchedVar> fetched;
    for (const DirEntry* e : wanted) {
        if (StopAsked(s)) {
            result.stopped = true;
            return result;
        }
        s.Transferring = 1; // a request that ended unanswered cleared it
        FetchedVar v;
        const RequestResult r = FetchVariable(s, host, *e, v, options.request);
        if (r == RequestResult::Done) {
            fetched.push_back(std::move(v));
            continue;
        }
        if (CalculatorGone(s, r)) break;
    }
    // A stop writes nothing at all, partial or not.
    if (StopAsked(s)) {
        result.stopped = true;
        return result;
    }
    result.came = fetched.size();
    if (result.came == result.wanted) {
        result.written = WriteFetchedGroup(s, host, result.path, fetched);
        return result;
    }
    const std::string came = "only " + std::to_string(result.came) + " of the " +
                             std::to_string(result.wanted) + " variables came";
    if (!options.keepPartial || fetched.empty()) {
        host.MessageBox("Error", result.path + " was not written: " + came + ".", MsgButtons::Ok,
                        MsgIcon::Error);
        return result;
    }
    const std::string partial = PartialName(result.path);
    result.written = WriteFetchedGroup(s, host, partial, fetched);
    if (!result.written.empty())
        host.MessageBox("Error",
                        result.path + " was not written: " + came + "; kept as " + partial + ".",
                        MsgButtons::Ok, MsgIcon::Error);
    return result;
}

} // namespace quenbix
