// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the calculator's memory from calculator files and writing it back out: the same
// file layer the PC's send and receive commands use.
#include <algorithm>
#include <cstring>
#include <set>

#include "files/calc_file.h"
#include "files/flash_file.h"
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

// A Flash file's application: on the TI-83 Plus family one part per page, the page's bytes from
// address 0x4000; on the TI-89/92 family the image in one part. False with the reason for an
// operating system, another object, or another family's application.
bool LoadApp(Model model, std::span<const std::uint8_t> file, const std::string& path,
             std::vector<Variable>& out, std::string& error) {
    const auto read = files::ReadFlashFile(file, path);
    if (!read.ok()) {
        error = read.error;
        return false;
    }
    const files::FlashPart& part = read.value->objectPart();
    if (files::IsFlashOs(*read.value) || part.dataType != files::kFlashApp) {
        error = "'" + path + "' is not an application; a calculator takes none but these.";
        return false;
    }
    const bool plus = SpecOf(model).family == Family::Ti83Plus;
    if (part.device != SpecOf(model).calcId || plus != part.intelHex()) {
        error = "'" + path + "' is an application for another model than the " +
                SpecOf(model).title + ".";
        return false;
    }
    const auto image = files::DecodeFlashPart(file, part, path);
    if (!image.ok()) {
        error = image.error;
        return false;
    }
    std::vector<std::vector<std::uint8_t>> parts;
    for (const files::FlashSegment& seg : image.value->segments) {
        if (!plus) {
            if (parts.empty()) parts.emplace_back();
            parts[0].insert(parts[0].end(), seg.data.begin(), seg.data.end());
            continue;
        }
        if (seg.address < 0x4000 || seg.address + seg.data.size() > 0x8000) {
            error = "'" + path + "' puts bytes outside the pages' 0x4000-0x7FFF.";
            return false;
        }
        if (parts.size() <= seg.page) parts.resize(seg.page + 1u);
        auto& page = parts[seg.page];
        const std::size_t at = seg.address - 0x4000u;
        if (page.size() < at + seg.data.size()) page.resize(at + seg.data.size(), 0xFF);
        std::copy(seg.data.begin(), seg.data.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The calculator knows an application by the name in its own header.
    std::string name = plus && !parts.empty() ? AppNameInHeader(parts[0]) : std::string();
    if (name.empty()) name = part.nameText();
    out.push_back(FlashAppVariable(model, std::move(name), std::move(parts)));
    return true;
}

// The application as a Flash file, as the PC's get writes it.
std::vector<std::uint8_t> AppFile(Model model, const Variable& v, std::string& name) {
    files::FlashObject object;
    object.device = SpecOf(model).calcId;
    object.dataType = files::kFlashApp;
    object.name = v.name;
    if (SpecOf(model).family == Family::Ti83Plus) {
        for (std::size_t page = 0; page < v.parts.size(); ++page) {
            if (!v.parts[page].empty())
                object.segments.push_back(
                    {static_cast<std::uint16_t>(page), 0x4000, v.parts[page]});
        }
    } else {
        object.intelHex = false;
        if (!v.parts.empty()) object.binary = v.parts[0];
    }
    name = files::SafeFileName(v.name, CalcTypeOf(model)) + "." +
           files::FlashExtension(object.device, object.dataType, false, model == Model::Voyage200);
    const auto built = files::BuildFlashFile(object);
    return built.ok() ? *built.value : std::vector<std::uint8_t>();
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
    if (files::FamilyOfFile(file) == files::FileFamily::Flash) {
        std::vector<Variable> app;
        if (!LoadApp(model(), file, path, app, error)) return false;
        for (Variable& held : Memory()) {
            if (held.type == app[0].type && held.name == app[0].name) {
                held = std::move(app[0]);
                return true;
            }
        }
        Memory().push_back(std::move(app[0]));
        return true;
    }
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
        if (v.type == kTypeFlashApp) {
            std::string name;
            bytes = AppFile(model(), v, name);
            const std::string path = dir + "/" + Unique(name, used);
            PendingFile out;
            std::string why;
            if (bytes.empty() || !out.Create(path, why) || !out.Commit(bytes, why)) {
                fail("Unable to write '" + path + "': " + (bytes.empty() ? "no file" : why) + ".");
                continue;
            }
            written.push_back(path);
            continue;
        }
        if (IsTi89Family(model())) {
            if (v.name.size() > 8 || v.folder.size() > 8) {
                fail("'" + v.folder + "\\" + v.name +
                     "' does not fit a file's 8-byte name fields.");
                continue;
            }
            files::Ti89Record r;
            std::memcpy(r.bytes, v.name.data(), v.name.size());
            r.bytes[8] = v.type;
            r.bytes[9] = v.attribute; // locked or archived, as the memory holds it
            record.assign(r.bytes, r.bytes + sizeof r.bytes);
            const auto folder =
                std::span(reinterpret_cast<const std::uint8_t*>(v.folder.data()), v.folder.size());
            bytes =
                files::WriteTi89VarFile(model(), model() == Model::Ti92Plus, folder, r, v.parts);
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
