// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "files/file_info.h"
#include "files/fixture_files.h"
#include "files/writers.h"

namespace quenbix::files {
namespace {

using test::FixturePath;

struct InfoCase {
    const char* fixture;
    int model; // -1: none
    const char* kind;
    int checksums; // 1 hold, 0 wrong, -1 not checkable
    std::size_t variables;
};

TEST(FileInfo, EachKindOfFixture) {
    const InfoCase cases[] = {
        {"ti85_single.85n", 5, "single", 1, 1},       {"ti85_bad_checksum.85n", 5, "single", 0, 1},
        {"ti86_group.86g", 6, "group", 1, 2},         {"ti83_backup.83b", 3, "backup", 1, 1},
        {"ti82_backup.82b", 2, "backup", 1, 1},       {"ti85_empty.85g", 5, "group", 1, 0},
        {"ti89_single.89p", 8, "single", 1, 1},       {"ti92p_single.9xp", 8, "single", 1, 1},
        {"ti89_bad_checksum.89p", 8, "single", 0, 1}, {"ti89_group.89g", 8, "group", 1, 3},
        {"ti92_backup.92b", 9, "backup", -1, 1},
    };
    for (const auto& c : cases) {
        const auto info = DescribeFiles({FixturePath(c.fixture)});
        ASSERT_EQ(info.size(), 1u);
        const FileInfo& f = info[0];
        EXPECT_TRUE(f.error.empty()) << c.fixture << ": " << f.error;
        EXPECT_EQ(f.model, c.model) << c.fixture;
        EXPECT_EQ(f.kind, c.kind) << c.fixture;
        EXPECT_EQ(f.checksumsOk.has_value(), c.checksums >= 0) << c.fixture;
        if (f.checksumsOk) {
            EXPECT_EQ(*f.checksumsOk, c.checksums == 1) << c.fixture;
        }
        EXPECT_EQ(f.variables.size(), c.variables) << c.fixture;
    }
}

TEST(FileInfo, VariablesCarryNameFolderTypeExtensionAndSize) {
    const auto info = DescribeFiles({FixturePath("ti89_group.89g"), FixturePath("ti85_single.85n"),
                                     FixturePath("ti83_backup.83b")});
    const auto& g = info[0].variables;
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[1].name, "b");
    EXPECT_EQ(g[1].folder, "main");
    EXPECT_EQ(g[1].type, 0x0B);
    EXPECT_EQ(g[1].extension, "89T");
    EXPECT_EQ(g[1].size, 5u);
    EXPECT_EQ(g[2].folder, "prog");
    EXPECT_EQ(g[2].extension, "89P");
    const auto& s = info[1].variables.at(0);
    EXPECT_EQ(s.name, "ABC");
    EXPECT_FALSE(s.folder.has_value());
    EXPECT_EQ(s.extension, "85N");
    EXPECT_EQ(s.size, 10u);
    EXPECT_EQ(info[2].variables.at(0).name, "backup"); // not its header's part sizes
    EXPECT_EQ(info[2].variables.at(0).extension, "83B");
    EXPECT_EQ(info[2].variables.at(0).size, 9u + 5 + 7);
}

TEST(FileInfo, DamagedAndUnreadableFilesAreReported) {
    const char* bad[] = {"ti85_truncated.85n",       "ti85_header_past_end.85n",
                         "ti86_oversized_block.86p", "ti85_short_header.85n",
                         "ti89_table_past_end.89p",  "ti89_offset_past_end.89p",
                         "ti89_oversized.89p",       "ti89_size_past_end.89p",
                         "not_a_calc_file.txt",      "no_such_file.85n"};
    std::vector<std::string> paths;
    for (const char* b : bad)
        paths.push_back(FixturePath(b));
    const auto info = DescribeFiles(paths);
    for (std::size_t i = 0; i < info.size(); ++i) {
        EXPECT_FALSE(info[i].error.empty()) << bad[i];
        EXPECT_NE(info[i].error.find(bad[i]), std::string::npos) << info[i].error;
        EXPECT_TRUE(info[i].variables.empty()) << bad[i];
    }
    EXPECT_FALSE(AllFilesRead(info));
    EXPECT_TRUE(AllFilesRead(DescribeFiles({FixturePath("ti85_single.85n")})));
    EXPECT_NE(RenderInfoText(info).find("damaged or unreadable"), std::string::npos);
}

TEST(FileInfo, JsonDocument) {
    const auto info =
        DescribeFiles({FixturePath("ti89_single.89p"), FixturePath("ti85_single.85n"),
                       FixturePath("ti92_backup.92b"), FixturePath("ti85_truncated.85n")});
    const std::string json = RenderInfoJson(info);
    const std::string expected =
        "[\n"
        "  {\"file\": \"" +
        FixturePath("ti89_single.89p") +
        "\", \"model\": 8, \"model_name\": \"TI-89\", \"kind\": \"single\", \"checksums_ok\": "
        "true, \"error\": null, \"warnings\": [], "
        "\"variables\": [{\"name\": \"abc\", \"folder\": \"main\", \"type\": 18, "
        "\"extension\": \"89P\", \"size\": 6}]},\n"
        "  {\"file\": \"" +
        FixturePath("ti85_single.85n") +
        "\", \"model\": 5, \"model_name\": \"TI-85\", \"kind\": \"single\", \"checksums_ok\": "
        "true, \"error\": null, \"warnings\": [], "
        "\"variables\": [{\"name\": \"ABC\", \"folder\": null, \"type\": 0, "
        "\"extension\": \"85N\", \"size\": 10}]},\n"
        "  {\"file\": \"" +
        FixturePath("ti92_backup.92b") +
        "\", \"model\": 9, \"model_name\": \"TI-92\", \"kind\": \"backup\", \"checksums_ok\": "
        "null, \"error\": null, \"warnings\": [], "
        "\"variables\": [{\"name\": \"backup\", \"folder\": \"main\", \"type\": 29, "
        "\"extension\": \"92B\", \"size\": 24}]},\n"
        "  {\"file\": \"" +
        FixturePath("ti85_truncated.85n") +
        "\", \"model\": 5, \"model_name\": \"TI-85\", \"kind\": null, \"checksums_ok\": null, "
        "\"error\": \"'" +
        FixturePath("ti85_truncated.85n") +
        "': entry 1 (offset 55), data block 1 (offset 64): 10 bytes run past the end of the "
        "entries (offset 70).\", \"warnings\": [], \"variables\": []}\n"
        "]\n";
    EXPECT_EQ(json, expected);
    EXPECT_EQ(RenderInfoJson({}), "[]\n");
}

TEST(FileInfo, Text) {
    const std::string text = RenderInfoText(
        DescribeFiles({FixturePath("ti89_group.89g"), FixturePath("ti85_bad_checksum.85n")}));
    EXPECT_EQ(text, FixturePath("ti89_group.89g") +
                        ": TI-89 (model 8), group, 3 variables, checksums hold\n"
                        "  main\\a  type 0x00  .89E  2 bytes\n"
                        "  main\\b  type 0x0B  .89T  5 bytes\n"
                        "  prog\\c  type 0x12  .89P  6 bytes\n" +
                        FixturePath("ti85_bad_checksum.85n") +
                        ": TI-85 (model 5), single, 1 variable, CHECKSUM WRONG\n"
                        "  ABC  type 0x00  .85N  10 bytes\n");
}

TEST(FileInfo, JsonStringsAreEscapedAndValidUtf8) {
    FileInfo f;
    f.file = std::string("a\"b\\c\n\x01 caf\xC3\xA9 \xFF\xC3", 16);
    f.error = "x";
    const std::string json = RenderInfoJson({f});
    EXPECT_NE(json.find(R"("a\"b\\c\u000a\u0001 café \ufffd\ufffd")"), std::string::npos) << json;
}

// A TI-89/92 entry's attribute is told: locked, archived, or the byte when it is neither.
TEST(FileInfo, Ti89AttributeIsShown) {
    Ti89GroupVar vars[] = {
        {{'m'}, {'a'}, 0x00, {0, 0, 0, 0, 0, 1, 7}},
        {{'m'}, {'b'}, 0x00, {0, 0, 0, 0, 0, 1, 7}},
        {{'m'}, {'c'}, 0x00, {0, 0, 0, 0, 0, 1, 7}},
        {{'m'}, {'d'}, 0x00, {0, 0, 0, 0, 0, 1, 7}},
    };
    vars[1].attribute = 1;
    vars[2].attribute = 3;
    vars[3].attribute = 0x40;
    const FileInfo info = DescribeFile(WriteTi89GroupFile(8, false, vars), "g.89g");
    ASSERT_TRUE(info.error.empty()) << info.error;
    const std::string text = RenderInfoText({info});
    EXPECT_NE(text.find("m\\a  type 0x00  .89E  1 bytes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("m\\b  type 0x00  .89E  1 bytes  locked\n"), std::string::npos) << text;
    EXPECT_NE(text.find("m\\c  type 0x00  .89E  1 bytes  archived\n"), std::string::npos) << text;
    EXPECT_NE(text.find("m\\d  type 0x00  .89E  1 bytes  attribute 0x40\n"), std::string::npos)
        << text;
    EXPECT_NE(RenderInfoJson({info}).find("\"size\": 1, \"attribute\": 3}"), std::string::npos);
}

} // namespace
} // namespace quenbix::files
