// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "files/calc_file.h"
#include "files/fixture_files.h"
#include "files/writers.h"

namespace quenbix::files {
namespace {

using test::Bytes;
using test::LoadFixture;
using B = std::vector<std::uint8_t>;

std::uint16_t Le16(const B& f, std::size_t at) {
    return static_cast<std::uint16_t>(f[at] | f[at + 1] << 8);
}
std::uint32_t Le32(const B& f, std::size_t at) {
    return static_cast<std::uint32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24);
}
std::uint16_t Sum(const B& f, std::size_t from, std::size_t to) {
    unsigned s = 0;
    for (std::size_t i = from; i < to; ++i)
        s += f[i];
    return static_cast<std::uint16_t>(s);
}

TEST(Signature, PerModel) {
    EXPECT_EQ(SignatureFor(2, false), "**TI82**");
    EXPECT_EQ(SignatureFor(4, true), "**TI84**");
    EXPECT_EQ(SignatureFor(6, true), "**TI86**");
    EXPECT_EQ(SignatureFor(8, false), "**TI89**");
    EXPECT_EQ(SignatureFor(8, true), "**TI92P*");
    EXPECT_EQ(SignatureFor(9, false), "**TI92**");
    EXPECT_EQ(SignatureFor(12, true), "**TI92**");
}

// The model forms: a Voyage 200 writes "**TI92P*" whatever the option says; the models that
// share code 8 with it go by the option, the others by their code.
TEST(Signature, PerModelForm) {
    const struct {
        Model model;
        bool option;
        const char* signature;
    } rows[] = {
        {Model::Voyage200, false, "**TI92P*"},    {Model::Voyage200, true, "**TI92P*"},
        {Model::Ti89, false, "**TI89**"},         {Model::Ti89, true, "**TI92P*"},
        {Model::Ti89Titanium, false, "**TI89**"}, {Model::Ti89Titanium, true, "**TI92P*"},
        {Model::Ti92Plus, false, "**TI89**"},     {Model::Ti92Plus, true, "**TI92P*"},
        {Model::Ti92, true, "**TI92**"},          {Model::Ti86, true, "**TI86**"},
    };
    const std::vector<B> single = {{0, 0, 0, 0, 0, 1, 7}};
    for (const auto& r : rows) {
        const std::string label = SpecOf(r.model).title + std::string(r.option ? " +" : " -");
        EXPECT_EQ(SignatureForModel(r.model, r.option), r.signature) << label;
        Ti89Record rec;
        rec.bytes[0] = 'a';
        const B f = WriteTi89VarFile(r.model, r.option, B{'m'}, rec, single);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 8), r.signature) << label;
        const Ti89GroupVar var{B{'m'}, B{'a'}, 0, single[0]};
        const B g = WriteTi89GroupFile(r.model, r.option, std::span(&var, 1));
        EXPECT_EQ(std::string(g.begin(), g.begin() + 8), r.signature) << label;
    }
}

const B kRealHeader = {10, 0, 0, 3, 'A', 'B', 'C'};
const B kReal = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// The writers' bytes equal the files laid out by hand under tests/fixtures/files.
TEST(Ti8xWriter, BytesEqualHandMadeFiles) {
    const Ti8xEntryData single[] = {{kRealHeader, {kReal}}};
    EXPECT_EQ(WriteTi8xFile(5, single), LoadFixture("ti85_single.85n"));

    const B p1 = {2, 0, 'A', 'B'}, p2 = {3, 0, 0x10, 0x20, 0x30};
    const Ti8xEntryData group[] = {
        {{4, 0, 0x12, 4, 'P', 'R', 'G', 'M', 0, 0, 0, 0}, {p1}},
        {{5, 0, 0x12, 2, 'Q', '2', 0, 0, 0, 0, 0, 0}, {p2}},
    };
    EXPECT_EQ(WriteTi8xFile(6, group), LoadFixture("ti86_group.86g"));

    const B backupHeader = {9, 0, 19, 5, 0, 7, 0, 0, 0, 0, 0};
    const Ti8xEntryData backup[] = {{backupHeader, {B(9, 0x11), B(5, 0x22), B(7, 0x33)}}};
    EXPECT_EQ(WriteTi8xFile(3, backup), LoadFixture("ti83_backup.83b"));

    EXPECT_EQ(WriteTi8xFile(5, {}), LoadFixture("ti85_empty.85g"));
}

TEST(Ti8xWriter, HeaderFields) {
    const Ti8xEntryData e[] = {{kRealHeader, {kReal}}};
    for (std::uint8_t model : {2, 3, 4, 5, 6}) {
        const B f = WriteTi8xFile(model, e);
        ASSERT_EQ(f.size(), 55u + 2 + 7 + 2 + 10 + 2);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 8), SignatureFor(model, false));
        EXPECT_EQ(f[8], 0x1A);
        EXPECT_EQ(f[9], model == 5 || model == 6 ? 0x0C : 0x0A) << int(model);
        EXPECT_EQ(f[10], 0x00);
        // The comment: 32 characters, a zero byte, 9 spaces.
        EXPECT_EQ(std::string(f.begin() + 11, f.begin() + 43), kTransferComment);
        EXPECT_EQ(f[43], 0);
        EXPECT_EQ(std::string(f.begin() + 44, f.begin() + 53), std::string(9, ' '));
        EXPECT_EQ(Le16(f, 53), f.size() - 57);
        EXPECT_EQ(Le16(f, f.size() - 2), Sum(f, 55, f.size() - 2));
    }
}

TEST(Ti8xWriter, RoundTripEveryKind) {
    const B h1 = {4, 0, 0x12, 3, 'A', 'B', 'C'}, h2 = {1, 0, 0x00, 1, 'X'};
    const B bh = {9, 0, 29, 5, 0, 7, 0, 0, 0};
    struct Case {
        std::uint8_t model;
        std::vector<Ti8xEntryData> entries;
        int parts;
    };
    const Case cases[] = {
        {5, {{h1, {B{1, 2, 3, 4}}}}, 3},
        {6, {{h1, {B{1, 2, 3, 4}}}, {h2, {B{9}}}, {h1, {B{}}}}, 3},
        {6, {{bh, {B(300, 1), B(2, 2), B(5, 3), B(1, 4)}}}, 4},
        {5, {{bh, {B(300, 1), B(2, 2), B(5, 3)}}}, 3},
    };
    for (const auto& c : cases) {
        const B f = WriteTi8xFile(c.model, c.entries);
        auto w = WalkTi8xFile(f, ModelFromSignature(f, 0), c.parts, "round trip");
        ASSERT_TRUE(w.ok()) << w.error;
        ASSERT_EQ(w.value->entries.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const auto& got = w.value->entries[i];
            EXPECT_EQ(
                B(f.begin() + got.header.offset, f.begin() + got.header.offset + got.header.length),
                c.entries[i].header);
            ASSERT_EQ(got.blocks.size(), c.entries[i].blocks.size());
            for (std::size_t b = 0; b < got.blocks.size(); ++b) {
                EXPECT_EQ(B(f.begin() + got.blocks[b].offset,
                            f.begin() + got.blocks[b].offset + got.blocks[b].length),
                          c.entries[i].blocks[b]);
            }
        }
        EXPECT_EQ(Le16(f, f.size() - 2), Sum(f, 55, f.size() - 2));
    }
}

TEST(Ti8xWriter, DataSectionBeyond16BitsIsRefusedByTheCheckedWriter) {
    // Two blocks of 40000 bytes: each fits its length word, the sum does not fit offset 53.
    const Ti8xEntryData group[] = {{kRealHeader, {B(40000, 1)}}, {kRealHeader, {B(40000, 2)}}};
    auto checked = BuildTi8xFile(6, group);
    EXPECT_FALSE(checked.ok());
    EXPECT_NE(checked.error.find("65535"), std::string::npos) << checked.error;
    // The unchecked writer keeps the low 16 bits; the entries still walk.
    const B f = WriteTi8xFile(6, group);
    EXPECT_EQ(Le16(f, 53), (2 * (2 + 7 + 2 + 40000)) & 0xFFFF);
    EXPECT_EQ(WalkTi8xFile(f, 6, 3, "big").value->entries.size(), 2u);

    const Ti8xEntryData tooLong[] = {{kRealHeader, {B(70000, 1)}}};
    EXPECT_TRUE(WriteTi8xFile(6, tooLong).empty());
    EXPECT_FALSE(BuildTi8xFile(6, tooLong).ok());
    EXPECT_TRUE(BuildTi8xFile(6, {}).ok());
}

B Packet(const B& data) {
    B p = {0,
           0,
           0,
           0,
           static_cast<std::uint8_t>(data.size() >> 8),
           static_cast<std::uint8_t>(data.size())};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Ti89Record Record(const std::string& name, std::uint8_t type) {
    Ti89Record r;
    std::copy(name.begin(), name.end(), r.bytes);
    r.bytes[8] = type;
    return r;
}

const B kProg = {0x00, 0x01, 0x02, 0x03, 0xE9, 0x12};

TEST(Ti89Writer, BytesEqualHandMadeFiles) {
    const std::vector<B> single = {Packet(kProg)};
    EXPECT_EQ(WriteTi89VarFile(8, false, Bytes("main"), Record("abc", 0x12), single),
              LoadFixture("ti89_single.89p"));
    EXPECT_EQ(WriteTi89VarFile(8, true, Bytes("prog"), Record("xyz", 0x12), single),
              LoadFixture("ti92p_single.9xp"));

    const std::vector<B> parts = {Packet(B(10, 1)), B{0, 0, 0, 0, 2, 2, 2, 2, 2, 2},
                                  B{0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3}};
    EXPECT_EQ(WriteTi89VarFile(9, false, Bytes("main"), Record("backup", 0x1D), parts),
              LoadFixture("ti92_backup.92b"));

    const Ti89GroupVar vars[] = {
        {Bytes("main"), Bytes("a"), 0x00, Packet({0x40, 0x01})},
        {Bytes("main"), Bytes("b"), 0x0B, Packet(Bytes("hello"))},
        {Bytes("prog"), Bytes("c"), 0x12, Packet(kProg)},
    };
    EXPECT_EQ(WriteTi89GroupFile(8, false, vars), LoadFixture("ti89_group.89g"));
}

TEST(Ti89Writer, SingleFileFields) {
    const std::vector<B> single = {Packet(kProg)};
    const B f = WriteTi89VarFile(8, false, Bytes("mainfolderlong"), Record("abc", 0x12), single);
    EXPECT_EQ(f[8], 0x01);
    EXPECT_EQ(f[9], 0x00);
    EXPECT_EQ(std::string(f.begin() + 10, f.begin() + 18), "mainfold"); // cut to 8 bytes
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[18])), kTransferComment);
    EXPECT_EQ(Le16(f, 58), 1);
    EXPECT_EQ(Le32(f, 60), 82u);
    EXPECT_EQ(Le32(f, 76), f.size()); // the file size at 76
    EXPECT_EQ(f[80], 0xA5);
    EXPECT_EQ(f[81], 0x5A);
    EXPECT_EQ(B(f.begin() + 82, f.begin() + 86), B(4, 0)); // data block at 82
    EXPECT_EQ(Le16(f, f.size() - 2), Sum(f, 86, f.size() - 2));

    auto w = WalkTi89File(f, "single");
    ASSERT_TRUE(w.ok()) << w.error;
    const Ti89Entry& e = w.value->entries.at(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.name), e.nameLength), "abc");
    EXPECT_EQ(e.type, 0x12);
    EXPECT_EQ(B(f.begin() + e.data.offset, f.begin() + e.data.offset + e.data.length), kProg);
    EXPECT_TRUE(e.checksumOk);
}

// A backup over 65,535 bytes: the size field holds the full 32-bit value.
TEST(Ti89Writer, BackupSizeFieldIsThirtyTwoBits) {
    const std::vector<B> parts = {Packet(B(30000, 1)), Packet(B(30000, 2)), Packet(B(30000, 3))};
    const B f = WriteTi89VarFile(8, false, Bytes("main"), Record("bk", 0x1D), parts);
    EXPECT_EQ(Le32(f, 76), 84u + 3 * 30006);
    // The closing checksum covers the last part's bytes after its first four.
    EXPECT_EQ(Le16(f, f.size() - 2), static_cast<std::uint16_t>(30000 * 3 + 0x75 + 0x30));
}

TEST(Ti89Writer, GroupLayout) {
    const Ti89GroupVar vars[] = {
        {Bytes("main"), Bytes("a"), 0x00, Packet({1, 2, 3})},
        {{}, Bytes("b"), 0x00, Packet({4})}, // no folder: main, the same folder entry
        {Bytes("prog"), Bytes("c"), 0x12, Packet({5, 6})},
        {Bytes("main"), Bytes("d"), 0x12, Packet({})}, // back to main: a new folder entry
    };
    const B f = WriteTi89GroupFile(9, false, vars);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "**TI92**");
    EXPECT_EQ(B(f.begin() + 10, f.begin() + 18), B(8, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[18])), kGroupComment);
    const std::size_t n = Le16(f, 58);
    ASSERT_EQ(n, 7u);
    EXPECT_EQ(Le32(f, 60 + 16 * n), f.size());
    EXPECT_EQ(f[64 + 16 * n], 0xA5);
    EXPECT_EQ(f[65 + 16 * n], 0x5A);
    struct Row {
        const char* name;
        std::uint8_t type;
        std::uint16_t count;
        std::size_t dataPos;
    };
    const Row rows[] = {{"main", 0x1F, 2, 0},  {"a", 0, 0, 0},     {"b", 0, 0, 11},
                        {"prog", 0x1F, 1, 20}, {"c", 0x12, 0, 20}, {"main", 0x1F, 1, 30},
                        {"d", 0x12, 0, 30}};
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 60 + 16 * i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[at + 4])), rows[i].name) << i;
        EXPECT_EQ(f[at + 12], rows[i].type) << i;
        EXPECT_EQ(Le16(f, at + 14), rows[i].count) << i;
        EXPECT_EQ(Le32(f, at), 66 + 16 * n + rows[i].dataPos) << i;
    }
    auto w = WalkTi89File(f, "group");
    ASSERT_TRUE(w.ok()) << w.error;
    for (const auto& e : w.value->entries) {
        if (!e.folder) {
            EXPECT_TRUE(e.checksumOk);
        }
    }
    EXPECT_EQ(f[w.value->entries[4].data.offset + 1], 6);
}

// A variable's attribute (locked 1, archived 3) stays in its table entry, byte 13, in single
// and group files alike, and reads back; folder entries keep 0.
TEST(Ti89Writer, EntriesKeepTheAttribute) {
    for (std::uint8_t attribute : {0, 1, 3}) {
        Ti89Record rec = Record("abc", 0x12);
        rec.bytes[9] = attribute;
        const B f = WriteTi89VarFile(8, false, Bytes("main"), rec, std::vector<B>{Packet(kProg)});
        EXPECT_EQ(f[73], attribute);
        auto w = WalkTi89File(f, "single");
        ASSERT_TRUE(w.ok()) << w.error;
        EXPECT_EQ(w.value->entries.at(0).attribute, attribute);
    }
    Ti89GroupVar vars[] = {
        {Bytes("main"), Bytes("a"), 0x00, Packet({1})},
        {Bytes("main"), Bytes("b"), 0x12, Packet(kProg)},
        {Bytes("prog"), Bytes("c"), 0x0B, Packet({2, 3})},
    };
    vars[0].attribute = 1;
    vars[2].attribute = 3;
    const B g = WriteTi89GroupFile(8, false, vars);
    auto w = WalkTi89File(g, "group");
    ASSERT_TRUE(w.ok()) << w.error;
    std::vector<std::uint8_t> seen;
    for (const auto& e : w.value->entries)
        seen.push_back(e.attribute);
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0, 1, 0, 0, 3}));
}

} // namespace
} // namespace quenbix::files
