// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the PC's own requests: the listing (ls), variables fetched by name into
// files of their own (get) or into one group file (get --group, the TI-89/92 backup), and the
// TI-83 backup, against a calculator whose every byte comes from the input. After each input:
// nothing outside the directory, no temporary or hidden file, every file saved reads back whole
// with its checksums holding, and no group file under the name asked for unless it holds every
// variable asked for (a partial one only when asked, under its partial name, with what came).
//
// Input: byte 0 chooses the request (ls, get, get --group, backup), byte 1 the model, byte 2 the
// answers (bit 2 Yes to questions, bit 3 cancel the save prompts, bit 4 keep a partial group);
// the rest is what the calculator sends.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "files/file_info.h"
#include "fuzz_cable.h"
#include "fuzz_host.h"
#include "link/link_state.h"
#include "link/models.h"
#include "transfer/directory.h"
#include "transfer/group_fetch.h"
#include "transfer/requests.h"

namespace fs = std::filesystem;
using namespace quenbix;

namespace {

fs::path Base() {
    return fuzz::FuzzBase("/tmp/quenbix-request-fuzz-XXXXXX");
}

// The models that answer requests on their link port.
constexpr Model kModels[] = {Model::Ti83,     Model::Ti86,         Model::Ti89,
                             Model::Ti92,     Model::Ti92Plus,     Model::Ti83Plus,
                             Model::Ti84Plus, Model::Ti89Titanium, Model::Voyage200};

// At most so many of a listing's entries are fetched: the rest of the input goes on them.
constexpr std::size_t kMostFetched = 6;

void CheckGroup(const GroupFetchResult& r, std::uint8_t answers) {
    const fs::path out = Base() / "out";
    const fs::path whole = out / r.path;
    const fs::path partial = out / PartialName(r.path);
    if (r.stopped && !r.written.empty()) std::abort();
    if (fs::exists(whole)) {
        // Under the name asked for: every variable asked for, or nothing.
        if (!r.Whole()) std::abort();
        const files::FileInfo info = files::DescribeFile(fuzz::ReadAll(whole), r.path);
        if (info.variables.size() != r.wanted) std::abort();
    }
    if (fs::exists(partial)) {
        if (!(answers & 16) || r.Whole()) std::abort();
        const files::FileInfo info = files::DescribeFile(fuzz::ReadAll(partial), r.path);
        if (info.variables.size() != r.came || r.came >= r.wanted) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const fs::path out = Base() / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    if (::chdir(out.c_str()) != 0) std::abort();

    fuzz::FuzzCable cable(std::span(data + 3, size - 3));
    LinkState s;
    s.Bytes = &cable;
    s.Speed = 0;
    SetCalcModel(s, kModels[data[1] % std::size(kModels)]);
    const std::uint8_t answers = data[2];
    fuzz::FuzzHost host(answers);
    RequestOptions wait;
    wait.answerWait = std::chrono::milliseconds(50);
    wait.listingLimit = 64; // the same rule as 65,536, reached within a fuzz input
    s.Transferring = 1;
    const int request = data[0] % 4;
    if (request == 3 && s.CalcFamily != Family::Ti89) {
        RequestBackup(s, host, wait);
    } else {
        Directory d;
        if (ListDirectory(s, host, d, wait) == RequestResult::Done && request != 0) {
            std::vector<const DirEntry*> wanted;
            for (const DirEntry& e : d.entries)
                if (wanted.size() < kMostFetched) wanted.push_back(&e);
            if (request == 1) {
                for (const DirEntry* e : wanted) {
                    s.Transferring = 1;
                    if (CalculatorGone(s, RequestVariable(s, host, *e, wait))) break;
                }
            } else {
                GroupFetchOptions options;
                options.request = wait;
                options.keepPartial = (answers & 16) != 0;
                options.alsoMissing = d.damagedEntries;
                CheckGroup(FetchGroup(s, host, wanted, "g", options), answers);
            }
        }
    }
    if (::chdir(Base().c_str()) != 0) std::abort();
    fuzz::CheckDirectory(Base());
    return 0;
}
