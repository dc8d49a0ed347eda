// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the calculator's memory from calculator files and writing it back out: the same
// file layer the PC's send and receive commands use.
#include <algorithm>
#include <cstring>
#include <set>

#include "files/calc_file.h"
#include "files/naming.h"
#include "files/writers.h"
#include "transfer/file_output.h"
#include "vcalc/virtual_calculator.h"

namespace quenbix::vcalc {
namespace {

std::string Trimmed(const std::uint8_t* bytes, std::size_t max) {
    std::size_t n = 0;
    while (n < max && bytes[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

void LoadTi8x(Model model, const files::Ti8xWalk& walk, std::span<const std::uint8_t> file,
              std::vector<Variable>& out) {
    auto bytes = [&file](files::Span s) {
        return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(s.offset),
                                         file.begin() +
                                             static_cast<std::ptrdiff_t>(s.offset + s.length));
    };
    for (const files::Ti8xEntry& e : walk.entries) {
        std::vector<std::vector<std::uint8_t>> parts;
        for (const files::Span& b : e.blocks)
            parts.push_back(bytes(b));
        out.push_back(DecodeVariable(model, bytes(e.header), std::move(parts)));
    }
}

// As the PC sends a TI-89/92 file: the full name carries the folder of the last folder entry
// (the default folder before the first one); the data packet is four zero bytes, the size
// big-endian, the data.
void LoadTi89(Model model, const files::Ti89Walk& walk, std::span<const std::uint8_t> file,
              std::vector<Variable>& out) {
    std::string folder = Trimmed(walk.defaultFolder, 8);
    for (const files::Ti89Entry& e : walk.entries) {
        const std::string name = Trimmed(e.name, 8);
        if (e.folder) {
            folder = name;
            continue;
        }
        const std::string full = folder.empty() ? name : folder + "\\" + name;
        std::vector<std::uint8_t> part = {0,
                                          0,
                                          0,
                                          0,
                                          static_cast<std::uint8_t>(e.size >> 8),
                                          static_cast<std::uint8_t>(e.size & 0xFF)};
        const auto data = file.subspan(e.data.offset, e.data.length);
        part.insert(part.end(), data.begin(), data.end());
        out.push_back(
            DecodeVariable(model, BuildVarHeader(model, e.size + 2u, e.type, full), {part}));
        out.back().attribute = e.attribute; // locked or archived, as the file keeps it
    }
}

// "name.ext" becomes "name-2.ext" for the second file of that name, and so on.
std::string Unique(const std::string& name, std::set<std::string>& used) {
    std::string candidate = name;
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    for (int n = 2; used.count(candidate); ++n)
        candidate = stem + "-" + std::to_string(n) + ext;
    used.insert(candidate);
    return candidate;
}

} // namespace

bool VirtualCalculator::LoadFile(const std::string& path, std::string& error) {
    const auto read = files::ReadWholeFile(path);
    if (!read.ok()) {
        error = read.error;
        return false;
    }
    const std::vector<std::uint8_t>& file = *read.value;
    const std::uint8_t calcType = CalcTypeOf(model());
    if (!files::HasCalcSignature(file) || files::ModelFromSignature(file, 0) != calcType) {
        error = "'" + path + "' is not a " + ModelName(model()) + " file.";
        return false;
    }
    std::vector<Variable> loaded;
    if (IsTi89Family(model())) {
        const auto walk = files::WalkTi89File(file, path);
        if (!walk.ok()) {
            error = walk.error;
            return false;
        }
        LoadTi89(model(), *walk.value, file, loaded);
    } else {
        const auto walk = files::WalkTi8xFile(file, calcType, 3, path);
        if (!walk.ok()) {
            error = walk.error;
            return false;
        }
        LoadTi8x(model(), *walk.value, file, loaded);
    }
    // As on the calculator, a variable of a folder and name already held is replaced.
    for (Variable& v : loaded) {
        auto& memory = Memory();
        auto same = std::find_if(memory.begin(), memory.end(), [&v](const Variable& m) {
            return !m.backup && !v.backup && m.name == v.name && m.folder == v.folder;
        });
        if (same != memory.end())
            *same = std::move(v);
        else
            memory.push_back(std::move(v));
    }
    return true;
}

std::vector<std::string> VirtualCalculator::DumpTo(const std::string& dir, std::string& error) {
    std::vector<std::string> written;
    std::set<std::string> used;
    error.clear();
    const std::uint8_t calcType = CalcTypeOf(model());
    auto fail = [&error](const std::string& text) {
        if (!error.empty()) error += "\n";
        error += text;
    };
    for (const Variable& v : Memory()) {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> record;
        if (IsTi89Family(model())) {
            if (v.name.size() > 8 || v.folder.size() > 8) {
                fail("'" + v.folder + "\\" + v.name +
                     "' does not fit a file's 8-byte name fields.");
                continue;
            }
            files::Ti89Record r;
            std::memcpy(r.bytes, v.name.data(), v.name.size());
            r.bytes[8] = v.type;
            record.assign(r.bytes, r.bytes + sizeof r.bytes);
            const auto folder =
                std::span(reinterpret_cast<const std::uint8_t*>(v.folder.data()), v.folder.size());
            bytes = files::WriteTi89VarFile(
                calcType, model() == Model::Ti92Plus || model() == Model::Voyage200, folder, r,
                v.parts);
        } else {
            record = {static_cast<std::uint8_t>(v.header.size() & 0xFF),
                      static_cast<std::uint8_t>(v.header.size() >> 8)};
            record.insert(record.end(), v.header.begin(), v.header.end());
            const files::Ti8xEntryData entry{v.header, v.parts};
            bytes = files::WriteTi8xFile(calcType, std::span(&entry, 1));
        }
        const files::ReceivedName formed = files::NameReceivedVariable(model(), record);
        const std::string name = Unique(files::SafeReceivedFileName(formed, calcType), used);
        const std::string path = dir + "/" + name;
        PendingFile out;
        std::string why;
        if (!out.Create(path, why) || !out.Commit(bytes, why)) {
            fail("Unable to write '" + path + "': " + why + ".");
            continue;
        }
        written.push_back(path);
    }
    return written;
}

} // namespace quenbix::vcalc
