#include <gtest/gtest.h>

#include <vector>

#include "files/calc_file.h"
#include "files/file_info.h"
#include "files/fixture_files.h"
#include "files/read_back.h"
#include "files/writers.h"

namespace quenbix::files {
namespace {

using test::LoadFixture;

TEST(Ti89Family, Voyage200FileReadDescribedAndWrittenAgain) {
    const auto f = LoadFixture("v200_function.v2f");
    const auto w = WalkTi89File(f, "v200_function.v2f");
    ASSERT_TRUE(w.ok()) << w.error;
    ASSERT_EQ(w.value->entries.size(), 1u);
    const Ti89Entry& e = w.value->entries[0];
    EXPECT_EQ(e.type, 0x13);
    EXPECT_TRUE(e.checksumOk); // 08 00 at 8 and 01 00 in the entry are not checked

    const FileInfo info = DescribeFile(f, "main.tobasen.v2f");
    EXPECT_EQ(info.modelName, "Voyage 200");
    ASSERT_EQ(info.variables.size(), 1u);
    EXPECT_EQ(info.variables[0].extension, "v2f");
    EXPECT_EQ(info.checksumsOk, true);
    EXPECT_EQ(DescribeFile(f, "tobasen.9xf").modelName, "TI-92 Plus");

    // What a Voyage 200 sends comes back as a "**TI92P*" file with the same variable bytes.
    Ti89Record record;
    std::copy_n(e.name, 8, record.bytes);
    record.bytes[8] = e.type;
    std::vector<std::uint8_t> packet = {
        0, 0, 0, 0, static_cast<std::uint8_t>(e.size >> 8), static_cast<std::uint8_t>(e.size)};
    packet.insert(packet.end(), f.begin() + static_cast<std::ptrdiff_t>(e.data.offset),
                  f.begin() + static_cast<std::ptrdiff_t>(e.data.offset + e.data.length));
    const std::vector<std::vector<std::uint8_t>> parts = {packet};
    const std::uint8_t folder[] = {'m', 'a', 'i', 'n'};
    const auto written = WriteTi89VarFile(8, true, folder, record, parts);
    EXPECT_EQ(FamilyOfFile(written), FileFamily::Ti89);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 8), "**TI92P*");
    EXPECT_EQ(ReadBackProblem(written, 1, "x"), "");
    // From offset 82 on, the data block is the same bytes, its checksum included.
    EXPECT_EQ(std::vector<std::uint8_t>(written.begin() + 82, written.end()),
              std::vector<std::uint8_t>(f.begin() + 82, f.end()));
}

TEST(Ti89Family, BytesBeyondTheFileSizeFieldAreAWarning) {
    const FileInfo info = DescribeFile(LoadFixture("ti89_trailing.89p"), "t.89p");
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.checksumsOk, true);
    ASSERT_EQ(info.warnings.size(), 1u);
    EXPECT_NE(info.warnings[0].find("2 bytes after the length its file-size field gives (96)"),
              std::string::npos)
        << info.warnings[0];
    EXPECT_TRUE(DescribeFile(LoadFixture("ti89_single.89p"), "s.89p").warnings.empty());
}

} // namespace
} // namespace quenbix::files
