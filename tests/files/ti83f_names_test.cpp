// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "files/calc_file.h"
#include "files/ti83f_file.h"
#include "files/ti83f_names.h"
#include "files/writers.h"

namespace quenbix::files {
namespace {

struct NameCase {
    std::uint8_t type;
    std::vector<std::uint8_t> name; // the 8-byte field, zero padded here
    const char* display;
    const char* stem;
};

std::vector<std::uint8_t> Field(std::vector<std::uint8_t> b) {
    b.resize(8, 0);
    return b;
}

TEST(Ti83fNames, TokenisedAndPlainNames) {
    const NameCase cases[] = {
        {0x05, {'H', 'E', 'L', 'L', 'O'}, "HELLO", "HELLO"},
        {0x05, {'A', 0x5B, 'B'}, "AθB", "AθB"}, // θ in a program name
        {0x00, {0x5B}, "θ", "θ"},               // the real variable θ
        {0x00, {'A'}, "A", "A"},
        {0x01, {0x5D, 0x00}, "L1", "L1"},
        {0x0D, {0x5D, 0x05}, "L6", "L6"},
        {0x01, {0x5D, 'H', 'I', 'G', 'H'}, "ʟHIGH", "LHIGH"},
        {0x01, {0x5D, 0x09}, "L\\x09", "L%09"}, // no L7..L0 on these models
        {0x02, {0x5C, 0x00}, "[A]", "A"},
        {0x02, {0x5C, 0x09}, "[J]", "J"},
        {0x03, {0x5E, 0x10}, "Y1", "Y1"},
        {0x03, {0x5E, 0x19}, "Y0", "Y0"},
        {0x03, {0x5E, 0x20}, "X1T", "X1T"},
        {0x03, {0x5E, 0x2B}, "Y6T", "Y6T"},
        {0x03, {0x5E, 0x45}, "r6", "r6"},
        {0x03, {0x5E, 0x82}, "w", "w"},
        {0x04, {0xAA, 0x00}, "Str1", "Str1"},
        {0x04, {0xAA, 0x09}, "Str0", "Str0"},
        {0x07, {0x60, 0x05}, "Pic6", "Pic6"},
        {0x07, {0x60, 0x8A}, "Pic\\x8A", "Pic%8A"}, // an unknown index is kept, not dropped
        {0x08, {0x61, 0x00}, "GDB1", "GDB1"},
        {0x1A, {0x3C, 0x00}, "Image1", "Image1"},
        {0x0F, {0x12, 0x34}, "Window", "Window"}, // the settings' name field means nothing
        {0x10, {}, "RclWindow", "RclWindow"},
        {0x11, {}, "TblSet", "TblSet"},
        // Lower-case appvar names are text, not tokens ('a' is the GDB token 0x61).
        {0x15, {'a', 'b', 'c'}, "abc", "abc"},
        {0x15, {'n', 'o', 't', 'e', 's', 0, 'S', 'H'}, "notes", "notes"},
        // What no file system takes: escaped in the file name, shown in hex.
        {0x05, {'A', '/', '.', '.'}, "A/..", "A%2F.."},
        {0x05, {'.', '.'}, "..", "%2E%2E"},
        {0x05, {0x01, 'X'}, "𝘯X", "𝘯X"},
        {0x15, {'%', 0x7F}, "%\\x7F", "%25%7F"},
    };
    for (const auto& c : cases) {
        const auto field = Field(c.name);
        EXPECT_EQ(Ti83fDisplayName(c.type, field), c.display) << int(c.type) << " " << c.display;
        EXPECT_EQ(Ti83fFileStem(c.type, field), c.stem) << int(c.type) << " " << c.display;
    }
}

TEST(Ti83fNames, ExtensionOfEveryType) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x00, "8xn"}, {0x01, "8xl"}, {0x02, "8xm"}, {0x03, "8xy"}, {0x04, "8xs"}, {0x05, "8xp"},
        {0x06, "8xp"}, {0x07, "8xi"}, {0x08, "8xd"}, {0x0C, "8xc"}, {0x0D, "8xl"}, {0x0F, "8xw"},
        {0x10, "8xz"}, {0x11, "8xt"}, {0x13, "8xb"}, {0x15, "8xv"}, {0x17, "8xo"}, {0x1A, "8ca"},
        {0x1C, "8xn"}, {0x1D, "8xc"}, {0x20, "8xn"}, {0x24, "8xk"}, {0x23, "8xu"}, {0x25, "8xq"},
        {0x14, "8x_"}, {0x19, "8x_"}, {0xFF, "8x_"},
    };
    for (const auto& [type, ext] : cases)
        EXPECT_EQ(Ti83fExtension(type, false), ext) << int(type);
    EXPECT_EQ(Ti83fExtension(0x07, true), "8ci"); // a colour model's picture
    EXPECT_EQ(Ti83fExtension(0x05, true), "8xp");
    EXPECT_EQ(Ti83fTypeName(0x06), "protected program");
    EXPECT_EQ(Ti83fTypeName(0x42), "type 0x42");
}

TEST(Ti83fNames, ReceivedVariableNames) {
    struct Case {
        std::vector<std::uint8_t> record; // length word, then the variable header
        bool colour;
        const char* name;
        bool backup;
    };
    const Case cases[] = {
        {{13, 0, 5, 0, 0x01, 0x5D, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x80}, false, "L1.8xl", false},
        {{13, 0, 5, 0, 0x07, 0x60, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, false, "Pic1.8xi", false},
        {{13, 0, 5, 0, 0x07, 0x60, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, true, "Pic1.8ci", false},
        {{11, 0, 5, 0, 0x05, 'P', '/', 0, 0, 0, 0, 0, 0}, false, "P%2F.8xp", false},
        {{9, 0, 5, 0, 0x13, 5, 0, 7, 0, 0, 0x98}, false, "BACKUP.8xb", true},
        // A header cut short: the name is what is there.
        {{13, 0, 5, 0, 0x15, 'A', 'B'}, false, "AB.8xv", false},
    };
    for (const auto& c : cases) {
        const ReceivedName r = NameReceivedTi83f(c.record, c.colour);
        EXPECT_TRUE(r.named);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.backup, c.backup) << c.name;
    }
    EXPECT_FALSE(NameReceivedTi83f(std::vector<std::uint8_t>{13, 0, 5, 0}, false).named);
}

// The calls the receive and send commands make with the family's code 0x23 reach the family's
// own layout and names, so no caller has to branch on the family.
TEST(Ti83fNames, FamilyCodeThroughTheGenericCalls) {
    const std::uint8_t code = 0x23;
    const std::vector<std::uint8_t> record = {13, 0, 5, 0, 0x07, 0x60, 0x8A, 0,
                                              0,  0, 0, 0, 0,    0,    0};
    const ReceivedName formed = NameReceivedVariable(code, record);
    EXPECT_EQ(formed.name, "Pic%8A.8xi");
    EXPECT_EQ(SafeReceivedFileName(formed, code), "Pic%8A.8xi"); // not escaped twice
    EXPECT_EQ(ExtensionFor(code, 0x15), "8xv");
    EXPECT_TRUE(IsReceivedBackup(code, 0x13));
    EXPECT_FALSE(IsReceivedBackup(code, 0x0F));
    EXPECT_TRUE(IsTi8xBackupType(code, 0x13));
    EXPECT_FALSE(IsTi8xBackupType(code, 0x1D));
    EXPECT_EQ(GroupExtensionFor(code), ".8xg");
    EXPECT_EQ(ApplyGroupExtension("/tmp/mine", code), "/tmp/mine.8xg");
    EXPECT_EQ(SignatureFor(code, false), "**TI83F*");
    EXPECT_EQ(SafeFileName("A\x5B", code), "Aθ"); // the TI-83 set: 0x5B is θ
    const std::vector<std::uint8_t> data = {3, 0, 0xDE, 0x2A, 0x48};
    const std::uint8_t name[] = {'H', 'E', 'L', 'L', 'O'};
    const Ti8xEntryData e{Ti83fVarHeader(5, 5, name, 0, 0x80), {data}};
    const auto expected = BuildTi83fFile(std::span(&e, 1));
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(WriteTi8xFile(code, std::span(&e, 1)), *expected.value);
    EXPECT_EQ(*BuildTi8xFile(code, std::span(&e, 1)).value, *expected.value);
}

TEST(Ti83fNames, DisplayNameWhereverNamesAreShown) {
    using namespace std::string_view_literals;
    EXPECT_EQ(VariableDisplayName(0x23, 0x07, "\x60\x07"sv), "Pic8");
    EXPECT_EQ(VariableDisplayName(0x23, 0x01, "\x5D\x00\x00\x00"sv), "L1");
    EXPECT_EQ(VariableDisplayName(0x23, 0x05, "ACHESS"sv), "ACHESS");
    EXPECT_EQ(VariableDisplayName(0x23, 0x05, "TOO_LONG_NAME"sv), "TOO_LONG");
    EXPECT_EQ(VariableDisplayName(3, 0x07, "\x60\x07"sv), "`⬇"); // a TI-83: its own set, as before
    EXPECT_EQ(VariableDisplayName(8, 0x12, "a/b"sv), "a%2Fb");
}

TEST(Ti83fNames, ModelFormsGiveVoyage200AndColourExtensions) {
    const std::uint8_t ti89Record[12] = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0x12};
    const std::pair<Model, const char*> programs[] = {
        {Model::Ti89, "abc.89P"},
        {Model::Ti89Titanium, "abc.89P"},
        {Model::Ti92Plus, "abc.89P"},
        {Model::Voyage200, "abc.v2p"},
    };
    for (const auto& [model, name] : programs)
        EXPECT_EQ(NameReceivedVariable(model, ti89Record).name, name);
    const std::uint8_t backup[12] = {'x', 0, 0, 0, 0, 0, 0, 0, 0x1D};
    EXPECT_EQ(NameReceivedVariable(Model::Voyage200, backup).name, "Backup.v2b");
    EXPECT_TRUE(NameReceivedVariable(Model::Voyage200, backup).backup);
    EXPECT_EQ(ExtensionForModel(Model::Voyage200, 0x21), "v2z");
    EXPECT_EQ(ExtensionForModel(Model::Voyage200, 0x13), "v2f");
    EXPECT_EQ(ExtensionForModel(Model::Voyage200, 0x1C), "v2y");
    EXPECT_EQ(ExtensionForModel(Model::Ti92Plus, 0x1C), "89T");
    EXPECT_EQ(ExtensionForModel(Model::Ti85, 0), "85N");
    const std::vector<std::uint8_t> pic = {13, 0, 5, 0, 0x07, 0x60, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(NameReceivedVariable(Model::Ti84Plus, pic).name, "Pic1.8xi");
    EXPECT_EQ(NameReceivedVariable(Model::Ti84PlusCSE, pic).name, "Pic1.8ci");
    EXPECT_EQ(NameReceivedVariable(Model::Ti84PlusCE, pic).name, "Pic1.8ci");
    EXPECT_EQ(ExtensionForModel(Model::Ti83Plus, 0x05), "8xp");
    EXPECT_EQ(GroupExtensionForModel(Model::Voyage200), ".v2g");
    EXPECT_EQ(GroupExtensionForModel(Model::Ti89Titanium), ".89G");
    EXPECT_EQ(GroupExtensionForModel(Model::Ti84Plus), ".8xg");
}

} // namespace
} // namespace quenbix::files
