// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's memory filled from calculator files and written back.
#include <filesystem>

#include "support/temp_dir.h"
#include "vcalc/vcalc_fixture.h"

namespace quenbix::vcalc::test {
namespace {

using quenbix::test::ReadFileBytes;
using quenbix::test::TempDir;
using quenbix::test::WriteFileBytes;

TEST(MemoryFiles, LoadAndDumpGiveTheFileBack) {
    TempDir dir;
    struct Case {
        Model model;
        Bytes file;
        const char* dumped;
    };
    // The TI-89/92 family's files keep their signature and a locked or archived attribute.
    for (const Case& c :
         {Case{Model::Ti85, Ti85File(), "ABC.85N"}, Case{Model::Ti89, Ti89File("abc"), "abc.89S"},
          Case{Model::Ti89, Ti89File("abc", Model::Ti89, 1), "abc.89S"},
          Case{Model::Ti89Titanium, Ti89File("abc", Model::Ti89Titanium, 3), "abc.89S"},
          Case{Model::Ti92Plus, Ti89File("abc", Model::Ti92Plus, 3), "abc.89S"},
          Case{Model::Voyage200, Ti89File("abc", Model::Voyage200), "abc.v2s"},
          Case{Model::Voyage200, Ti89File("abc", Model::Voyage200, 3), "abc.v2s"}}) {
        SCOPED_TRACE(c.dumped);
        WriteFileBytes("in", c.file);
        VirtualCalculator calc(c.model);
        std::string error;
        ASSERT_TRUE(calc.LoadFile("in", error)) << error;
        ASSERT_EQ(calc.Memory().size(), 1u);
        std::filesystem::create_directory("out");
        const auto written = calc.DumpTo("out", error);
        EXPECT_TRUE(error.empty()) << error;
        ASSERT_EQ(written, std::vector<std::string>{std::string("out/") + c.dumped});
        EXPECT_EQ(ReadFileBytes(written[0]), c.file);
        std::filesystem::remove_all("out");
    }
}

TEST(MemoryFiles, Ti89GroupKeepsItsFolders) {
    TempDir dir;
    const std::vector<files::Ti89GroupVar> vars = {
        {{'m', 'a', 'i', 'n'}, {'a'}, 0x2D, {0, 0, 0, 0, 0, 1, 7}},
        {{'p', 'r', 'o', 'g'}, {'c'}, 0x2D, {0, 0, 0, 0, 0, 1, 8}}};
    WriteFileBytes("g.89g", files::WriteTi89GroupFile(8, false, vars));
    VirtualCalculator calc(Model::Ti89);
    std::string error;
    ASSERT_TRUE(calc.LoadFile("g.89g", error)) << error;
    ASSERT_EQ(calc.Memory().size(), 2u);
    EXPECT_EQ(calc.Memory()[1].folder, "prog");
    EXPECT_EQ(calc.Memory()[1].name, "c");
    EXPECT_EQ(calc.Memory()[1].header, BuildVarHeader(Model::Ti89, 3, 0x2D, "prog\\c"));
    EXPECT_EQ(calc.Memory()[1].parts[0], vars[1].packetData);
}

TEST(MemoryFiles, RefusesWhatDoesNotSuitTheModel) {
    TempDir dir;
    WriteFileBytes("a.85n", Ti85File());
    WriteFileBytes("junk", Bytes{'h', 'e', 'l', 'l', 'o'});
    VirtualCalculator calc(Model::Ti86);
    std::string error;
    for (const char* path : {"a.85n", "junk", "missing"}) {
        EXPECT_FALSE(calc.LoadFile(path, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    EXPECT_TRUE(calc.Memory().empty());
}

// Names from the calculator never leave the dump directory, and two variables of one file
// name do not overwrite each other.
TEST(MemoryFiles, DumpNamesAreSafeAndDistinct) {
    TempDir dir;
    VirtualCalculator calc(Model::Ti85);
    calc.Memory() = {DecodeVariable(Model::Ti85, BuildVarHeader(Model::Ti85, 1, 0, "../x"), {{1}}),
                     DecodeVariable(Model::Ti85, BuildVarHeader(Model::Ti85, 1, 0, "AB"), {{2}}),
                     DecodeVariable(Model::Ti85, BuildVarHeader(Model::Ti85, 1, 0, "AB"), {{3}})};
    std::filesystem::create_directory("out");
    std::string error;
    const auto written = calc.DumpTo("out", error);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1], "out/AB.85N");
    EXPECT_EQ(written[2], "out/AB-2.85N");
    for (const std::string& p : written) {
        EXPECT_EQ(std::filesystem::path(p).parent_path(), "out") << p;
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out"});
}

} // namespace
} // namespace quenbix::vcalc::test
