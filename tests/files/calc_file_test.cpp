// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "files/calc_file.h"
#include "files/fixture_files.h"

namespace quenbix::files {
namespace {

using test::Bytes;
using test::LoadFixture;

struct SignatureCase {
    const char* signature;
    std::uint8_t previous;
    std::uint8_t model;
};

TEST(Recognition, ModelFromSignature) {
    const SignatureCase cases[] = {
        {"**TI82**", 0, 2},    {"**TI83**", 0, 3}, {"**TI85**", 0, 5},
        {"**TI86**", 0, 6},    {"**TI89**", 0, 8}, {"**TI92P*", 0, 8}, // byte 4 is '9', yet 8
        {"**TI92**", 0, 9},    {"**TI84**", 0, 4}, // any TI-8x digit gives its own code
        {"**TI73**", 5, 5},                        // no rule: the previous model stays
        {"**TI83F*", 8, 0x23},                     // TI-83 Plus family: not a TI-83
        {"**TIFL**", 6, 6},                        // Flash file
        {"**TI", 6, 6},                            // too short for bytes 4..6
        {"**TI8", 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelFromSignature(Bytes(c.signature), c.previous), c.model) << c.signature;
    }
}

TEST(Recognition, SignaturePrefix) {
    EXPECT_TRUE(HasCalcSignature(Bytes("**TI85**")));
    EXPECT_TRUE(HasCalcSignature(Bytes("**TI")));
    EXPECT_FALSE(HasCalcSignature(Bytes("**T")));
    EXPECT_FALSE(HasCalcSignature(Bytes("hello, this is text")));
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& f, Span s) {
    return {f.begin() + s.offset, f.begin() + s.offset + s.length};
}

TEST(Ti8xWalk, SingleAndGroupEntries) {
    auto single = LoadFixture("ti85_single.85n");
    auto w = WalkTi8xFile(single, 5, 3, "ti85_single.85n");
    ASSERT_TRUE(w.ok()) << w.error;
    ASSERT_EQ(w.value->entries.size(), 1u);
    const Ti8xEntry& e = w.value->entries[0];
    EXPECT_EQ(e.header.offset, 57u);
    EXPECT_EQ(Slice(single, e.header), (std::vector<std::uint8_t>{10, 0, 0, 3, 'A', 'B', 'C'}));
    EXPECT_FALSE(e.backup);
    ASSERT_EQ(e.blocks.size(), 1u);
    EXPECT_EQ(Slice(single, e.blocks[0]),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    auto group = LoadFixture("ti86_group.86g");
    auto g = WalkTi8xFile(group, 6, 3, "ti86_group.86g");
    ASSERT_TRUE(g.ok()) << g.error;
    ASSERT_EQ(g.value->entries.size(), 2u);
    EXPECT_EQ(g.value->entries[0].header.offset, 57u); // first entry right after the 55 bytes
    EXPECT_EQ(g.value->entries[1].type, 0x12);
    EXPECT_EQ(Slice(group, g.value->entries[1].blocks[0]),
              (std::vector<std::uint8_t>{3, 0, 0x10, 0x20, 0x30}));
}

TEST(Ti8xWalk, HeaderAndChecksumOnlyHasNoEntries) {
    auto f = LoadFixture("ti85_empty.85g");
    ASSERT_EQ(f.size(), 57u);
    auto w = WalkTi8xFile(f, 5, 3, "ti85_empty.85g");
    ASSERT_TRUE(w.ok()) << w.error;
    EXPECT_TRUE(w.value->entries.empty());
}

// A TI-83 backup is written with type 19; it has to read back as a backup in three parts.
TEST(Ti8xWalk, BackupTypesReadAsParts) {
    struct Case {
        const char* fixture;
        std::uint8_t calcType;
        int parts;
    };
    for (const Case& c : {Case{"ti83_backup.83b", 3, 3}, Case{"ti82_backup.82b", 2, 3}}) {
        auto f = LoadFixture(c.fixture);
        auto w = WalkTi8xFile(f, c.calcType, 3, c.fixture);
        ASSERT_TRUE(w.ok()) << w.error;
        ASSERT_EQ(w.value->entries.size(), 1u) << c.fixture;
        EXPECT_TRUE(w.value->entries[0].backup) << c.fixture;
        ASSERT_EQ(w.value->entries[0].blocks.size(), 3u) << c.fixture;
        EXPECT_EQ(Slice(f, w.value->entries[0].blocks[2]), std::vector<std::uint8_t>(7, 0x33));
    }
    EXPECT_TRUE(IsTi8xBackupType(3, 19));
    EXPECT_FALSE(IsTi8xBackupType(2, 19));
    EXPECT_FALSE(IsTi8xBackupType(6, 19));
    EXPECT_TRUE(IsTi8xBackupType(6, 29));
    EXPECT_TRUE(IsTi8xBackupType(2, 29));
    EXPECT_TRUE(IsTi8xBackupType(3, 29));
    // A TI-85/86 type 15 is a graph database ("85D"), received and written in one block.
    EXPECT_FALSE(IsTi8xBackupType(5, 15));
    EXPECT_FALSE(IsTi8xBackupType(6, 15));
    EXPECT_TRUE(IsTi8xBackupType(4, 15));
}

TEST(Ti8xWalk, DamagedFilesAreRefusedWithTheirName) {
    struct Case {
        const char* fixture;
        const char* says;
    };
    const Case cases[] = {
        {"ti85_truncated.85n", "run past the end"},
        {"ti85_header_past_end.85n", "header of 400 bytes runs past the end"},
        {"ti86_oversized_block.86p", "62461 bytes run past the end"},
        {"ti85_short_header.85n", "shorter than the 57 bytes"},
    };
    for (const auto& c : cases) {
        auto f = LoadFixture(c.fixture);
        auto w = WalkTi8xFile(f, 5, 3, c.fixture);
        ASSERT_FALSE(w.ok()) << c.fixture;
        EXPECT_NE(w.error.find(c.fixture), std::string::npos) << w.error;
        EXPECT_NE(w.error.find(c.says), std::string::npos) << w.error;
    }
}

TEST(Ti8xWalk, EveryLengthAFileCanCountFitsTheTransferBuffer) {
    // The transfer buffer once stopped at L + 4 = 62464; every 16-bit length fits now.
    for (std::size_t l : {62461u, 65535u}) {
        std::vector<std::uint8_t> f(55, 0);
        f.push_back(static_cast<std::uint8_t>(l));
        f.push_back(static_cast<std::uint8_t>(l >> 8));
        f.insert(f.end(), l, 0x07);
        f.insert(f.end(), {0, 0}); // empty data block
        f.insert(f.end(), {0, 0}); // file checksum
        auto w = WalkTi8xFile(f, 5, 3, "big");
        EXPECT_TRUE(w.ok()) << l << ": " << w.error;
    }
}

TEST(Ti8xWalk, Ti86BackupInFourParts) {
    // A TI-86 backup header (type 29) followed by four blocks.
    std::vector<std::uint8_t> f(55, 0);
    const std::uint8_t entry[] = {3, 0, 0, 0, 29, 1, 0, 0xAA, 1, 0, 0xBB, 1, 0, 0xCC, 1, 0, 0xDD};
    f.insert(f.end(), std::begin(entry), std::end(entry));
    f.insert(f.end(), {0, 0});
    auto four = WalkTi8xFile(f, 6, 4, "b");
    ASSERT_TRUE(four.ok()) << four.error;
    EXPECT_EQ(four.value->entries.at(0).blocks.size(), 4u);
    // Read in three parts, the fourth block is taken for a further entry whose header is
    // too short to hold a type code.
    EXPECT_FALSE(WalkTi8xFile(f, 6, 3, "b").ok());
}

TEST(Ti89Walk, SingleGroupAndBackup) {
    auto single = LoadFixture("ti89_single.89p");
    auto w = WalkTi89File(single, "ti89_single.89p");
    ASSERT_TRUE(w.ok()) << w.error;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.value->defaultFolder), 4), "main");
    ASSERT_EQ(w.value->entries.size(), 1u);
    const Ti89Entry& e = w.value->entries[0];
    EXPECT_EQ(e.dataOffset, 82u);
    EXPECT_EQ(e.nameLength, 3u);
    EXPECT_EQ(e.type, 0x12);
    EXPECT_EQ(e.size, 6u);
    EXPECT_EQ(e.data.offset, 88u);
    EXPECT_TRUE(e.checksumOk);

    auto group = LoadFixture("ti89_group.89g");
    auto g = WalkTi89File(group, "ti89_group.89g");
    ASSERT_TRUE(g.ok()) << g.error;
    ASSERT_EQ(g.value->entries.size(), 5u);
    const bool folders[] = {true, false, false, true, false};
    const char* names[] = {"main", "a", "b", "prog", "c"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.value->entries[i].folder, folders[i]);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.value->entries[i].name),
                              g.value->entries[i].nameLength),
                  names[i]);
        if (!folders[i]) {
            EXPECT_TRUE(g.value->entries[i].checksumOk) << names[i];
        }
    }
    EXPECT_EQ(Slice(group, g.value->entries[2].data), Bytes("hello"));

    auto backup = LoadFixture("ti92_backup.92b");
    auto b = WalkTi89File(backup, "ti92_backup.92b");
    ASSERT_TRUE(b.ok()) << b.error;
    EXPECT_EQ(b.value->entries.at(0).type, 29);
}

TEST(Ti89Walk, StoredChecksumThatDoesNotHoldIsReported) {
    auto f = LoadFixture("ti89_bad_checksum.89p");
    auto w = WalkTi89File(f, "x");
    ASSERT_TRUE(w.ok()) << w.error;
    EXPECT_FALSE(w.value->entries[0].checksumOk);
    EXPECT_EQ(w.value->entries[0].storedChecksum, 0xBEEF);
}

TEST(Ti89Walk, DamagedFilesAreRefusedWithTheirName) {
    struct Case {
        const char* fixture;
        const char* says;
    };
    const Case cases[] = {
        {"ti89_table_past_end.89p", "table of 40 entries runs past the end"},
        {"ti89_offset_past_end.89p", "data block at 5000 lies past the end"},
        {"ti89_oversized.89p", "too many for one data packet"},
        {"ti89_size_past_end.89p", "of 200 bytes runs past the end"},
        {"ti85_short_header.85n", "shorter than the 60 bytes"},
    };
    for (const auto& c : cases) {
        auto f = LoadFixture(c.fixture);
        auto w = WalkTi89File(f, c.fixture);
        ASSERT_FALSE(w.ok()) << c.fixture;
        EXPECT_NE(w.error.find(c.fixture), std::string::npos) << w.error;
        EXPECT_NE(w.error.find(c.says), std::string::npos) << w.error;
    }
}

TEST(ReadWholeFile, MissingFileAndDirectoryAreRefused) {
    auto missing = ReadWholeFile(test::FixturePath("no_such_file.85n"));
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error.find("no_such_file.85n"), std::string::npos);
    auto dir = ReadWholeFile(test::FixturePath(""));
    EXPECT_FALSE(dir.ok());
    EXPECT_NE(dir.error.find("not a regular file"), std::string::npos);
}

} // namespace
} // namespace quenbix::files
