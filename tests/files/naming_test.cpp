// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "files/naming.h"

namespace quenbix::files {
namespace {

using B = std::vector<std::uint8_t>;

// The letters of each table, type code 0 upward; a check against the published tables.
TEST(Extensions, FourTablesInFull) {
    struct Table {
        std::uint8_t model;
        const char* digits;
        const char* letters;
    };
    const Table tables[] = {
        {5, "85", "NCVVLLMMKKERSDDDDIPR_RRRRRRR_B"},
        {6, "86", "NCVVLLMMKKERSDDDDIPR_RRRRRRR_B"},
        {8, "89", "EEEELLMMKKDTSGFIIIPFMTTTTTTTTBBBBZPPPP"},
        {9, "92", "EEEELLMMKKDTSGFIIIPFMTTTTTTTTBBBBZPPPP"},
    };
    for (const auto& t : tables) {
        const std::string letters = t.letters;
        for (std::size_t type = 0; type < letters.size(); ++type) {
            EXPECT_EQ(ExtensionFor(t.model, static_cast<std::uint8_t>(type)),
                      std::string(t.digits) + letters[type])
                << int(t.model) << " type " << type;
        }
        // Beyond the table: the model's "_" extension, nothing read outside it.
        for (int type : {static_cast<int>(letters.size()), 100, 0xFF}) {
            EXPECT_EQ(ExtensionFor(t.model, static_cast<std::uint8_t>(type)),
                      std::string(t.digits) + "_");
        }
    }
    EXPECT_EQ(ExtensionFor(2, 5), "");
    EXPECT_EQ(ExtensionFor(10, 0), "");
}

// A TI-8x record: the header's length word, then the header (size, type, name).
B Ti85Record(std::uint8_t type, const std::string& name, int lengthByte = -1) {
    B h = {0, 0, type, static_cast<std::uint8_t>(lengthByte < 0 ? name.size() : lengthByte)};
    h.insert(h.end(), name.begin(), name.end());
    B r = {static_cast<std::uint8_t>(h.size()), 0};
    r.insert(r.end(), h.begin(), h.end());
    return r;
}

B Ti83Record(std::uint8_t type, B nameField) {
    B r = {static_cast<std::uint8_t>(3 + nameField.size()), 0, 0, 0, type};
    r.insert(r.end(), nameField.begin(), nameField.end());
    return r;
}

B Ti89Record(const std::string& name, std::uint8_t type) {
    B r(12, 0);
    std::copy(name.begin(), name.end(), r.begin());
    r[8] = type;
    return r;
}

struct NameCase {
    const char* what;
    std::uint8_t model;
    B record;
    bool named;
    bool backup;
    std::string name;
};

TEST(ReceivedNames, RulesOfEachModel) {
    const NameCase cases[] = {
        {"TI-85 ABC real", 5, Ti85Record(0, "ABC"), true, false, "ABC.85N"},
        {"TI-86 program", 6, Ti85Record(18, "PRGM"), true, false, "PRGM.86P"},
        {"TI-85 backup", 5, Ti85Record(29, "whatever"), true, true, "Backup.85B"},
        {"TI-86 backup", 6, Ti85Record(29, ""), true, true, "Backup.86B"},
        {"TI-85 type beyond the table", 5, Ti85Record(40, "X"), true, false, "X.85_"},
        {"TI-85 name length past the record", 5, Ti85Record(0, "AB", 200), true, false, "AB.85N"},
        {"TI-82 list 3", 2, Ti83Record(1, {0x5D, 3, 0, 0, 0, 0, 0, 0}), true, false, "L3.82L"},
        {"TI-82 program", 2, Ti83Record(5, B{'G', 'A', 'M', 'E', 0, 0, 0, 0}), true, false,
         "GAME.82P"},
        {"TI-82 picture", 2, Ti83Record(7, {0x60, 2, 0, 0, 0, 0, 0, 0}), true, false, "PIC2.82I"},
        {"TI-82 GDB", 2, Ti83Record(8, {0x61, 9, 0, 0, 0, 0, 0, 0}), true, false, "GDB9.82G"},
        {"TI-82 backup", 2, Ti83Record(15, B(8, 0)), true, true, "BACKUP.82B"},
        {"TI-82 type 19", 2, Ti83Record(19, B(8, 0)), true, false, "UNKNOWN.82_"},
        {"TI-83 type 19", 3, Ti83Record(19, B(8, 0)), true, true, "BACKUP.83B"},
        {"TI-83 type 15", 3, Ti83Record(15, B(8, 0)), true, true, "BACKUP.83B"},
        {"TI-83 program", 3, Ti83Record(5, B{'P', 'R', 'O', 'G', 0, 0, 0, 0}), true, false,
         "PROG.83P"},
        {"TI-83 protected program", 3, Ti83Record(6, B{'P', 'R', 'O', 'G', 0, 0, 0, 0}), true,
         false, "PROG.83P"},
        {"TI-83 eight-byte name", 3, Ti83Record(5, B{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}), true,
         false, "ABCDEFGH.83P"},
        {"TI-83 name field cut by the record", 3, Ti83Record(5, B{'A', 'B'}), true, false,
         "AB.83P"},
        {"TI-83 list number missing", 3, Ti83Record(1, B{0x5D}), true, false, "L0.83L"},
        {"TI-83 other", 3, Ti83Record(0, B(8, 'A')), true, false, "UNKNOWN.83_"},
        {"TI-89 abc", 8, Ti89Record("abc", 33), true, false, "abc.89Z"},
        {"TI-89 eight letters", 8, Ti89Record("abcdefgh", 0x12), true, false, "abcdefgh.89P"},
        {"TI-89 backup", 8, Ti89Record("x", 29), true, true, "Backup.89B"},
        {"TI-92 backup", 9, Ti89Record("x", 29), true, true, "Backup.92B"},
        {"TI-89 type beyond the table", 8, Ti89Record("v", 0x40), true, false, "v.89_"},
        {"TI-89 short record", 8, B{'a', 'b'}, false, false, ""},
        {"TI-85 record without a type", 5, B{3, 0, 0, 0}, false, false, ""},
        {"model without a rule", 4, Ti83Record(5, B(8, 'A')), false, false, ""},
        {"model without a rule", 10, Ti89Record("a", 0), false, false, ""},
    };
    for (const auto& c : cases) {
        const ReceivedName n = NameReceivedVariable(c.model, c.record);
        EXPECT_EQ(n.named, c.named) << c.what;
        EXPECT_EQ(n.backup, c.backup) << c.what;
        EXPECT_EQ(n.name, c.name) << c.what;
        if (n.named) {
            EXPECT_EQ(n.backup, IsReceivedBackup(c.model, c.record[c.model >= 8 ? 8 : 4]))
                << c.what;
        }
    }
}

TEST(ReceivedNames, BytesAreTakenAsSent) {
    // A TI-85 name holding '/', NUL and a high byte: the raw name keeps them; SafeFileName
    // is what makes the file name.
    const std::string raw("a/\0\xC1", 4);
    const ReceivedName n = NameReceivedVariable(5, Ti85Record(12, raw));
    EXPECT_EQ(n.name, raw + ".85S");
}

TEST(ReceivedNames, EmptyOrDotNameIsNoHiddenFile) {
    struct Case {
        std::uint8_t model;
        B record;
        std::string file;
    };
    const Case cases[] = {
        {5, Ti85Record(0, ""), "%.85N"},
        {5, Ti85Record(0, "."), "%2E.85N"},
        {6, Ti85Record(18, ".."), "%2E%2E.86P"},
        {5, Ti85Record(12, std::string("a/\0\xC1", 4)), "a%2F%00%C1.85S"},
        {3, Ti83Record(5, B(8, 0)), "%.83P"},
        {8, Ti89Record("", 12), "%.89S"},
        {8, Ti89Record(".", 12), "%2E.89S"},
        {5, Ti85Record(29, ""), "Backup.85B"},
        {5, Ti85Record(0, "A.B"), "A.B.85N"},
    };
    for (const auto& c : cases) {
        const std::string file =
            SafeReceivedFileName(NameReceivedVariable(c.model, c.record), c.model);
        EXPECT_EQ(file, c.file);
    }
}

TEST(GroupExtension, AppendedOnlyWithoutADot) {
    EXPECT_EQ(GroupExtensionFor(2), ".82G");
    EXPECT_EQ(GroupExtensionFor(5), ".85G");
    EXPECT_EQ(GroupExtensionFor(6), ".86G");
    EXPECT_EQ(GroupExtensionFor(8), ".89G");
    EXPECT_EQ(GroupExtensionFor(9), ".92G");
    EXPECT_EQ(GroupExtensionFor(11), ".92G");
    EXPECT_EQ(ApplyGroupExtension("/calc/mine", 6), "/calc/mine.86G");
    EXPECT_EQ(ApplyGroupExtension("/my.dir/mine", 6), "/my.dir/mine");
    EXPECT_EQ(ApplyGroupExtension("mine.txt", 8), "mine.txt");
    EXPECT_EQ(ApplyGroupExtension("mine", 8), "mine.89G");
    // The model forms: a Voyage 200's group is .v2g, which its code alone cannot tell.
    EXPECT_EQ(ApplyGroupExtension("mine", Model::Voyage200), "mine.v2g");
    EXPECT_EQ(ApplyGroupExtension("mine", Model::Ti92Plus), "mine.89G");
    EXPECT_EQ(ApplyGroupExtension("mine", Model::Ti89Titanium), "mine.89G");
    EXPECT_EQ(ApplyGroupExtension("my.v2g", Model::Voyage200), "my.v2g");
}

} // namespace
} // namespace quenbix::files
