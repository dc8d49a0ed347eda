// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "files/calc_file.h"
#include "files/file_info.h"
#include "files/fixture_files.h"
#include "files/read_back.h"
#include "files/ti83f_file.h"

namespace quenbix::files {
namespace {

using test::Bytes;
using test::LoadFixture;

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& f, Span s) {
    return {f.begin() + static_cast<std::ptrdiff_t>(s.offset),
            f.begin() + static_cast<std::ptrdiff_t>(s.offset + s.length)};
}

// What a writer is given to save the file again: each entry's header and blocks as read.
std::vector<Ti8xEntryData> EntriesOf(const std::vector<std::uint8_t>& f, const Ti83fFile& read) {
    std::vector<Ti8xEntryData> out;
    for (const Ti83fEntry& e : read.entries) {
        Ti8xEntryData d;
        d.header = Slice(f, e.header);
        for (const Span& b : e.blocks)
            d.blocks.push_back(Slice(f, b));
        out.push_back(std::move(d));
    }
    return out;
}

TEST(Ti83fFile, FamilyOfEachSignature) {
    const std::pair<const char*, FileFamily> cases[] = {
        {"**TI83F*\x1A\x0A", FileFamily::Ti83Plus},
        {"**TIFL**", FileFamily::Flash},
        {"**TI83**", FileFamily::Ti8x},
        {"**TI86**", FileFamily::Ti8x},
        {"**TI89**", FileFamily::Ti89},
        {"**TI92P*", FileFamily::Ti89},
        {"**TI92**", FileFamily::Ti89},
        {"**TI73**", FileFamily::Unknown},
        {"**TI83F", FileFamily::Unknown},
        {"hello, world", FileFamily::Unknown},
    };
    for (const auto& [sig, family] : cases)
        EXPECT_EQ(FamilyOfFile(Bytes(sig)), family) << sig;
}

TEST(Ti83fFile, EntriesVersionFlagAndChecksum) {
    struct Case {
        const char* fixture;
        std::size_t headerLength;
        std::uint8_t flag;
        std::uint16_t checksum;
        std::size_t trailing;
        bool lengthFieldWrong;
    };
    // Checksums of the worked example and its archived and 11-byte variants.
    const Case cases[] = {
        {"ti83p_hello.8xp", 13, 0x00, 0x02E3, 0, false},
        {"ti83p_archived.8xp", 13, 0x80, 0x0363, 0, false},
        {"ti83p_short_header.8xp", 11, 0x00, 0x02E1, 0, false},
        {"ti83p_trailing.8xp", 13, 0x00, 0x02E3, 3, false},
        {"ti83p_length_field_zero.8xp", 13, 0x00, 0x02E3, 0, true},
    };
    for (const auto& c : cases) {
        const auto f = LoadFixture(c.fixture);
        const auto r = ReadTi83fFile(f, c.fixture);
        ASSERT_TRUE(r.ok()) << r.error;
        const Ti83fFile& file = *r.value;
        ASSERT_EQ(file.entries.size(), 1u) << c.fixture;
        const Ti83fEntry& e = file.entries[0];
        EXPECT_EQ(e.header.offset, 57u);
        EXPECT_EQ(e.header.length, c.headerLength) << c.fixture;
        EXPECT_EQ(e.type, 0x05);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.name), 5), "HELLO");
        EXPECT_EQ(e.flag, c.flag) << c.fixture;
        EXPECT_EQ(e.archived(), c.flag == 0x80) << c.fixture;
        ASSERT_EQ(e.blocks.size(), 1u);
        EXPECT_EQ(Slice(f, e.blocks[0]), (std::vector<std::uint8_t>{3, 0, 0xDE, 0x2A, 0x48}));
        EXPECT_EQ(file.storedChecksum, c.checksum) << c.fixture;
        EXPECT_TRUE(file.checksumOk) << c.fixture;
        EXPECT_EQ(file.trailingBytes, c.trailing) << c.fixture;
        EXPECT_EQ(file.lengthFieldWrong, c.lengthFieldWrong) << c.fixture;
    }
}

TEST(Ti83fFile, BackupHasANineByteHeaderAndThreeParts) {
    const auto f = LoadFixture("ti83p_backup.8xb");
    const auto r = ReadTi83fFile(f, "b");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.value->entries.size(), 1u);
    const Ti83fEntry& e = r.value->entries[0];
    EXPECT_TRUE(e.backup);
    EXPECT_EQ(e.header.length, 9u);
    ASSERT_EQ(e.blocks.size(), 3u);
    EXPECT_EQ(Slice(f, e.blocks[2]), std::vector<std::uint8_t>(7, 0x33));
    EXPECT_TRUE(r.value->checksumOk);
}

TEST(Ti83fFile, DamagedFilesAreRefusedWithTheirName) {
    auto good = LoadFixture("ti83p_hello.8xp");
    auto twelve = good;
    twelve[55] = 12; // a header length of no layout of the family
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    const Case cases[] = {
        {LoadFixture("ti83p_size_mismatch.8xp"), "gives 6 data bytes, the block holds 5"},
        {{good.begin(), good.end() - 4}, "run past the end"},
        {twelve, "header of 12 bytes"},
        {{good.begin(), good.begin() + 50}, "shorter than the 57 bytes"},
    };
    for (const auto& c : cases) {
        const auto r = ReadTi83fFile(c.bytes, "damaged.8xp");
        ASSERT_FALSE(r.ok()) << c.says;
        EXPECT_NE(r.error.find("'damaged.8xp'"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        // Send walks the same way, and info calls the file damaged.
        EXPECT_FALSE(WalkTi8xFile(c.bytes, 3, 3, "damaged.8xp").ok()) << c.says;
        EXPECT_FALSE(DescribeFile(c.bytes, "damaged.8xp").error.empty()) << c.says;
    }
}

TEST(Ti83fFile, SendWalkLeavesBytesAfterTheChecksumOut) {
    const auto f = LoadFixture("ti83p_trailing.8xp");
    for (std::uint8_t calcType : {3, 8}) {
        const auto w = WalkTi8xFile(f, calcType, 3, "t.8xp");
        ASSERT_TRUE(w.ok()) << w.error;
        ASSERT_EQ(w.value->entries.size(), 1u);
        EXPECT_EQ(w.value->entries[0].header.length, 13u);
        ASSERT_EQ(w.value->entries[0].blocks.size(), 1u);
        EXPECT_EQ(w.value->entries[0].blocks[0].offset + w.value->entries[0].blocks[0].length,
                  77u); // the checksum follows; the three extra bytes are never reached
    }
}

TEST(Ti83fFile, RoundTripsByteForByte) {
    struct Case {
        const char* fixture;
        const char* writtenAs; // the file the writer gives for it
        std::string comment;
    };
    const Case cases[] = {
        {"ti83p_hello.8xp", "ti83p_hello.8xp", ""},
        {"ti83p_archived.8xp", "ti83p_archived.8xp", ""},
        {"ti83p_group.8xg", "ti83p_group.8xg", "Group of six"},
        {"ti83p_backup.8xb", "ti83p_backup.8xb", ""},
        // An 11-byte header is written with version and flag; the extra bytes are dropped.
        {"ti83p_short_header.8xp", "ti83p_hello.8xp", ""},
        {"ti83p_trailing.8xp", "ti83p_hello.8xp", ""},
        {"ti83p_length_field_zero.8xp", "ti83p_hello.8xp", ""},
    };
    for (const auto& c : cases) {
        const auto f = LoadFixture(c.fixture);
        const auto r = ReadTi83fFile(f, c.fixture);
        ASSERT_TRUE(r.ok()) << r.error;
        const auto entries = EntriesOf(f, *r.value);
        const auto built = BuildTi83fFile(entries, r.value->product, c.comment);
        ASSERT_TRUE(built.ok()) << built.error;
        EXPECT_EQ(*built.value, LoadFixture(c.writtenAs)) << c.fixture;
        EXPECT_EQ(ReadBackProblem(*built.value, entries.size(), "x"), "") << c.fixture;
    }
}

TEST(Ti83fFile, WriterKeepsTheProductByteAndBuildsHeaders) {
    const std::uint8_t name[] = {'H', 'E', 'L', 'L', 'O'};
    const std::vector<std::uint8_t> data = {3, 0, 0xDE, 0x2A, 0x48};
    Ti8xEntryData e{Ti83fVarHeader(5, 0x05, name, 0x00, 0x80), {data}};
    EXPECT_EQ(*BuildTi83fFile(std::span(&e, 1), 0, "").value, LoadFixture("ti83p_archived.8xp"));
    const auto ce = BuildTi83fFile(std::span(&e, 1), 0x13);
    ASSERT_TRUE(ce.ok());
    EXPECT_EQ((*ce.value)[10], 0x13);
    EXPECT_EQ(ReadTi83fFile(*ce.value, "ce").value->product, 0x13);
    EXPECT_EQ(ReadTi83fFile(*ce.value, "ce").value->comment, kTransferComment);
    // A comment that fills all 42 bytes, with no zero byte, is kept whole when given whole;
    // a longer one is cut to 41 and its zero byte.
    const std::string full(42, 'c');
    const auto whole = BuildTi83fFile(std::span(&e, 1), 0, full);
    EXPECT_EQ(ReadTi83fFile(*whole.value, "w").value->rawComment, full);
    const auto cut = BuildTi83fFile(std::span(&e, 1), 0, full + "d");
    EXPECT_EQ(ReadTi83fFile(*cut.value, "c").value->rawComment, std::string(41, 'c') + '\0');
}

TEST(Ti83fFile, WriterRefusesWhatTheLayoutCannotHold) {
    const std::uint8_t name[] = {'A'};
    const std::vector<std::uint8_t> data(100, 1);
    auto header = Ti83fVarHeader(100, 0x15, name, 0, 0);
    std::vector<Ti8xEntryData> twelve = {{{header.begin(), header.end() - 1}, {data}}};
    std::vector<Ti8xEntryData> twoBlocks = {{header, {data, data}}};
    std::vector<Ti8xEntryData> backupTwoParts = {{{5, 0, 0x13, 5, 0, 5, 0, 0, 0}, {data, data}}};
    const std::vector<std::uint8_t> big(40000, 0);
    std::vector<Ti8xEntryData> tooLarge = {{header, {big}}, {header, {big}}};
    const std::pair<const std::vector<Ti8xEntryData>*, const char*> cases[] = {
        {&twelve, "12 bytes"},
        {&twoBlocks, "2 data blocks, not 1"},
        {&backupTwoParts, "2 data blocks, not 3"},
        {&tooLarge, "larger than the 65535 bytes"},
    };
    for (const auto& [entries, says] : cases) {
        const auto r = BuildTi83fFile(*entries);
        ASSERT_FALSE(r.ok()) << says;
        EXPECT_NE(r.error.find(says), std::string::npos) << r.error;
    }
}

TEST(Ti83fInfo, GroupWithTokenisedNamesAndAnArchivedAppvar) {
    const FileInfo info = DescribeFile(LoadFixture("ti83p_group.8xg"), "g.8xg");
    ASSERT_EQ(info.error, "");
    EXPECT_EQ(info.kind, "group");
    EXPECT_EQ(info.checksumsOk, true);
    EXPECT_EQ(info.model, 0x23); // the family's code, not a TI-83's 3
    const std::vector<std::string> names = {"HELLO", "L1", "[A]", "Str1", "Pic1", "notes"};
    const std::vector<std::string> extensions = {"8xp", "8xl", "8xm", "8xs", "8xi", "8xv"};
    ASSERT_EQ(info.variables.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(info.variables[i].name, names[i]);
        EXPECT_EQ(info.variables[i].extension, extensions[i]);
    }
    EXPECT_TRUE(info.variables[5].archived);
    EXPECT_EQ(info.variables[5].version, 0x05);
    EXPECT_FALSE(info.variables[0].archived);
    const std::string text = RenderInfoText({info});
    EXPECT_NE(text.find("notes  type 0x15 (application variable)  .8xv  6 bytes  version 0x05  "
                        "archived"),
              std::string::npos)
        << text;
    const std::string json = RenderInfoJson({info});
    EXPECT_NE(json.find(R"("name": "notes", "folder": null, "type": 21, "extension": "8xv", )"
                        R"("size": 6, "version": 5, "flag": 128, "archived": true})"),
              std::string::npos)
        << json;
}

TEST(Ti83fInfo, BytesAfterTheChecksumAreAWarningNotDamage) {
    const FileInfo trailing = DescribeFile(LoadFixture("ti83p_trailing.8xp"), "t.8xp");
    EXPECT_EQ(trailing.error, "");
    EXPECT_EQ(trailing.checksumsOk, true);
    ASSERT_EQ(trailing.warnings.size(), 1u);
    EXPECT_NE(trailing.warnings[0].find("3 bytes after the file checksum"), std::string::npos);
    EXPECT_TRUE(AllFilesRead({trailing}));
    const FileInfo zero = DescribeFile(LoadFixture("ti83p_length_field_zero.8xp"), "z.8xp");
    ASSERT_EQ(zero.warnings.size(), 1u);
    EXPECT_NE(zero.warnings[0].find("says 0, the entries hold 22"), std::string::npos);
    // A data block changed after the checksum was written is damage.
    auto bad = LoadFixture("ti83p_hello.8xp");
    bad[74] ^= 1;
    EXPECT_EQ(DescribeFile(bad, "bad.8xp").checksumsOk, false);
}

} // namespace
} // namespace quenbix::files
