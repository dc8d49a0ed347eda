// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "link/link_state.h"
#include "settings/profile.h"
#include "settings/settings_file.h"

namespace quenbix {
namespace {

namespace fs = std::filesystem;

struct SettingsFileTest : ::testing::Test {
    fs::path dir;
    std::string path;
    void SetUp() override {
        char pattern[] = "/tmp/quenbix-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = (dir / "conf" / "quenbix.ini").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Read() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(SettingsFileTest, MissingFileGivesTheDefaults) {
    LinkState s;
    s.Speed = 1;
    s.CalcType = 9;
    s.InvertLines = 1;
    EXPECT_EQ(LoadSettings(s, path), "");
    EXPECT_EQ(s.Speed, 500);
    EXPECT_EQ(s.PortNum, 0);
    EXPECT_EQ(s.CalcType, 5);
    for (auto flag : {s.Ti89ToFold, s.Ti89SendFold, s.Ti89ClipSS, s.Ti89MenuOnly, s.Ti89Save92,
                      s.Ti86Backup, s.InvertLines}) {
        EXPECT_EQ(flag, 0);
    }
    EXPECT_STREQ(s.FileName, "");
    EXPECT_STREQ(s.Ti89Folder, "main");
    EXPECT_FALSE(fs::exists(path)); // loading never creates the file
}

TEST_F(SettingsFileTest, ValuesAreReadAsTheWindowSystemReadsThem) {
    Write("; comment\n[other]\nspeed=7\n\n[QuenBix]\r\n"
          "speed = 300\n" // blanks around the value
          "portnum=4\n"
          "ti89tofold=2\n"      // a flag of 2 counts as set, and stays 2
          "ti89sendfold=abc\n"  // no digits: 0
          "ti89clipss=12ab\n"   // digits up to the first other character
          "ti89menuonly=0x10\n" // hexadecimal prefix
          "ti89save92=\n"       // empty: the default
          "TI86BACKUP=1\n"      // keys match without regard to case
          "invert_lines=-1\n"
          "calc_type=6\n"
          "start_dir=/home/u/ti/*.85?\n"
          "ti89folder=\"abcdefghij\"\n");
    LinkState s;
    EXPECT_EQ(LoadSettings(s, path), "");
    EXPECT_EQ(s.Speed, 300);
    EXPECT_EQ(s.PortNum, 4);
    EXPECT_EQ(s.Ti89ToFold, 2);
    EXPECT_EQ(s.Ti89SendFold, 0);
    EXPECT_EQ(s.Ti89ClipSS, 12);
    EXPECT_EQ(s.Ti89MenuOnly, 16);
    EXPECT_EQ(s.Ti89Save92, 0);
    EXPECT_EQ(s.Ti86Backup, 1);
    EXPECT_EQ(s.InvertLines, -1);
    EXPECT_EQ(s.CalcType, 6);
    EXPECT_STREQ(s.FileName, "/home/u/ti/*.85?");
    EXPECT_STREQ(s.Ti89Folder, "abcdefg"); // cut to 7 characters
}

TEST_F(SettingsFileTest, LongTextsAreCutToTheirBuffers) {
    const std::string longDir(300, 'd');
    Write("[quenbix]\nstart_dir=" + longDir + "\nti89folder=" + std::string(50, 'f') + "\n");
    LinkState s;
    LoadSettings(s, path);
    EXPECT_EQ(std::string(s.FileName), longDir.substr(0, 79));
    EXPECT_EQ(std::string(s.Ti89Folder), "fffffff");
}

TEST_F(SettingsFileTest, PortOutsideTheTableIsRefusedWithAWarning) {
    for (const char* value : {"8", "-1", "65536", "300"}) {
        Write(std::string("[quenbix]\nportnum=") + value + "\n");
        LinkState s;
        s.PortNum = 5;
        const std::string warning = LoadSettings(s, path);
        EXPECT_EQ(s.PortNum, 0) << value;
        EXPECT_NE(warning.find("port"), std::string::npos) << value;
        EXPECT_NE(warning.find(path), std::string::npos) << value;
    }
}

// An on/off setting that a file gives as a negative number is on, and saved it loads back the
// same, with no warning about a number out of range.
TEST_F(SettingsFileTest, NegativeOnOffSettingSavesAndLoadsBack) {
    LinkState s;
    s.Ti89ToFold = -1;
    s.InvertLines = INT16_MIN;
    std::string error;
    ASSERT_TRUE(SaveSettings(s, path, "", error)) << error;
    LinkState back;
    EXPECT_EQ(LoadSettings(back, path), "");
    EXPECT_EQ(back.Ti89ToFold, -1);
    EXPECT_EQ(back.InvertLines, INT16_MIN);
}

TEST_F(SettingsFileTest, SaveWritesTheKeysInOrderAndLoadsBack) {
    LinkState s;
    s.Speed = 65535;
    s.PortNum = 6;
    s.Ti89SendFold = 1;
    s.Ti89ToFold = 2;
    s.Ti89MenuOnly = 0;
    s.Ti89Save92 = 1;
    s.Ti89ClipSS = 1;
    s.Ti86Backup = 0;
    s.InvertLines = 1;
    SetCalcModel(s, Model::Voyage200); // code 8, which the TI-89 shares
    s.SendToArchive = 1;
    std::snprintf(s.Ti89Folder, sizeof s.Ti89Folder, "prog");
    std::string error;
    ASSERT_TRUE(SaveSettings(s, path, "/home/u/ti/*.89?", error)) << error;
    EXPECT_EQ(Read(), "[quenbix]\n"
                      "speed=65535\n"
                      "portnum=6\n"
                      "ti89sendfold=1\n"
                      "ti89tofold=2\n"
                      "ti89menuonly=0\n"
                      "ti89save92=1\n"
                      "ti89clipss=1\n"
                      "ti86backup=0\n"
                      "invert_lines=1\n"
                      "calc_type=8\n"
                      "calc_model=v200\n"
                      "send_archive=1\n"
                      "ti89folder=prog\n"
                      "start_dir=/home/u/ti/*.89?\n");
    LinkState back;
    EXPECT_EQ(LoadSettings(back, path), "");
    EXPECT_EQ(back.Speed, 65535);
    EXPECT_EQ(back.PortNum, 6);
    EXPECT_EQ(back.Ti89ToFold, 2);
    EXPECT_EQ(back.CalcType, 8);
    EXPECT_EQ(back.CalcModel, Model::Voyage200);
    EXPECT_EQ(back.SendToArchive, 1);
    EXPECT_EQ(back.CalcFamily, Family::Ti89);
    EXPECT_STREQ(back.Ti89Folder, "prog");
    EXPECT_STREQ(back.FileName, "/home/u/ti/*.89?");
}

TEST_F(SettingsFileTest, TheModelIsTakenOnlyWhereItHasTheCodeSaved) {
    struct Case {
        const char* text;
        Model model;
    };
    const Case cases[] = {
        {"calc_type=8\ncalc_model=ti89t\n", Model::Ti89Titanium},
        {"calc_type=8\n", Model::Ti89},                  // older files: the code's first
        {"calc_type=3\ncalc_model=v200\n", Model::Ti83}, // the code rules
        {"calc_type=35\ncalc_model=ti84p\n", Model::Ti84Plus},
        {"calc_type=8\ncalc_model=../x\n", Model::Ti89},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Write(std::string("[quenbix]\n") + c.text);
        LinkState s;
        LoadSettings(s, path);
        EXPECT_EQ(s.CalcModel, c.model);
        EXPECT_EQ(s.CalcType, SpecOf(c.model).calcType);
        EXPECT_EQ(s.CalcFamily, SpecOf(c.model).family);
    }
}

TEST_F(SettingsFileTest, SaveKeepsOtherSectionsAndLinesAndReplacesKeysInPlace) {
    Write("; kept\n[other]\nspeed=1\n\n[quenbix]\nSPEED=9\nunknown=x\n\n[tail]\na=b\n");
    LinkState s;
    s.Speed = 42;
    std::string error;
    ASSERT_TRUE(SaveSettings(s, path, "", error)) << error;
    const std::string text = Read();
    EXPECT_EQ(text.find("; kept\n[other]\nspeed=1\n\n[quenbix]\nspeed=42\nunknown=x\nportnum=0\n"),
              0u)
        << text;
    EXPECT_NE(text.find("start_dir=\n\n[tail]\na=b\n"), std::string::npos) << text;
    EXPECT_EQ(ReadProfileInt(path, "other", "speed", 0), 1);
}

TEST_F(SettingsFileTest, FailedWriteLeavesNothingDamagedBehind) {
    const fs::path conf = fs::path(path).parent_path();
    // The rename at the end fails: the target is a directory that holds a file.
    fs::create_directories(fs::path(path) / "keep");
    LinkState s;
    std::string error;
    EXPECT_FALSE(SaveSettings(s, path, "", error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(fs::path(path) / "keep"));
    EXPECT_EQ(std::distance(fs::directory_iterator(conf), fs::directory_iterator()), 1)
        << "a temporary file was left behind";
    fs::remove_all(path);

    if (geteuid() == 0) return; // permissions do not stop root
    Write("[quenbix]\nspeed=9\n");
    fs::permissions(conf, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SaveSettings(s, path, "", error));
    fs::permissions(conf, fs::perms::owner_all);
    EXPECT_EQ(Read(), "[quenbix]\nspeed=9\n");
}

TEST_F(SettingsFileTest, AFileTooLargeIsReadInPartAndNeverRewritten) {
    // Far larger than any settings file: the keys at its start count, and a save refuses to
    // rewrite what it could not read whole.
    const std::string filler(2 << 20, 'x');
    Write("[quenbix]\nspeed=7\n;" + filler + "\n");
    LinkState s;
    LoadSettings(s, path);
    EXPECT_EQ(s.Speed, 7);
    std::string error;
    EXPECT_FALSE(SaveSettings(s, path, "", error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(path), 19 + filler.size() + 1);

    // A device that never ends is not read at all: it is reported, and the defaults are used.
    LinkState z;
    EXPECT_NE(LoadSettings(z, "/dev/zero").find("/dev/zero is not a regular file"),
              std::string::npos);
    EXPECT_EQ(z.Speed, 500);
}

// A FIFO would block every command until a writer came; a directory or a file without read
// permission would pass for a missing file. Each is reported, and the defaults are used.
TEST_F(SettingsFileTest, SettingsFileThatIsNoReadableRegularFileIsReported) {
    const std::string fifo = (dir / "fifo.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir / "folder.ini").string();
    fs::create_directory(folder);
    const std::string locked = (dir / "locked.ini").string();
    Write("[quenbix]\nspeed=7\n");
    fs::copy_file(path, locked);
    fs::permissions(locked, fs::perms::none);
    const bool root = ::geteuid() == 0; // root reads it all the same
    struct Case {
        std::string path;
        std::string said;
    };
    const Case cases[] = {
        {fifo, fifo + " is a FIFO; the defaults are used."},
        {folder, folder + " is a directory; the defaults are used."},
        {locked,
         root ? "" : locked + " cannot be read (Permission denied); the defaults are used."},
    };
    for (const Case& c : cases) {
        LinkState s;
        s.Speed = 1;
        const std::string warning = LoadSettings(s, c.path);
        if (c.said.empty()) continue;
        EXPECT_NE(warning.find(c.said), std::string::npos) << warning;
        EXPECT_EQ(s.Speed, 500) << c.path;
        std::string error;
        EXPECT_FALSE(SaveSettings(s, c.path, "", error)) << c.path;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
}

// /dev/null is how scripts say "no settings": the defaults, with nothing to report; and a save
// to it must never put a plain file in the device's place.
TEST_F(SettingsFileTest, DevNullReadsAsAnEmptyFileAndIsNeverReplaced) {
    LinkState s;
    s.Speed = 1;
    EXPECT_EQ(LoadSettings(s, "/dev/null"), "");
    EXPECT_EQ(s.Speed, 500);
    std::string error;
    EXPECT_FALSE(SaveSettings(s, "/dev/null", "", error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(SettingsFileTest, NumbersOutOfRangeAreReportedNotWrapped) {
    struct Case {
        std::string line;
        std::string said; // empty: no warning
        int speed, port, flag, calcType;
    };
    const Case cases[] = {
        {"speed=70000", "gives speed 70000, outside 0 to 65535; 65535 is used.", 65535, 0, 0, 5},
        {"speed=-1", "gives speed -1, outside 0 to 65535; 0 is used.", 0, 0, 0, 5},
        {"speed=65535", "", 65535, 0, 0, 5},
        {"portnum=0x100000004", "names port 4294967300", 500, 0, 0, 5},
        {"portnum=99999999999999999999999", "which does not exist", 500, 0, 0, 5},
        {"portnum=7", "", 500, 7, 0, 5},
        {"ti89tofold=65536", "gives ti89tofold 65536, outside -32768 to 32767; 1 is used.", 500, 0,
         1, 5},
        {"calc_type=264", "gives calc_type 264, outside 0 to 255; 5 is used.", 500, 0, 0, 5},
        {"calc_type=9", "", 500, 0, 0, 9},
    };
    for (const Case& c : cases) {
        Write("[quenbix]\n" + c.line + "\n");
        LinkState s;
        const std::string warning = LoadSettings(s, path);
        if (c.said.empty())
            EXPECT_EQ(warning, "") << c.line;
        else
            EXPECT_NE(warning.find(c.said), std::string::npos) << c.line << ": " << warning;
        EXPECT_EQ(s.Speed, c.speed) << c.line;
        EXPECT_EQ(s.PortNum, c.port) << c.line;
        EXPECT_EQ(s.Ti89ToFold, c.flag) << c.line;
        EXPECT_EQ(s.CalcType, c.calcType) << c.line;
    }
}

TEST_F(SettingsFileTest, ValuesThatWouldBreakTheLineFormatAreRefused) {
    std::string error;
    EXPECT_FALSE(WriteProfileString(path, "quenbix", "start_dir", "a\nspeed=1", error));
    EXPECT_FALSE(WriteProfileString(path, "quenbix", "a=b", "1", error));
    EXPECT_FALSE(fs::exists(path));
}

TEST(DefaultSettingsPath, FollowsXdgConfigHomeThenHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(DefaultSettingsPath(), "/x/conf/quenbix/quenbix.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    const char* home = std::getenv("HOME");
    if (home) {
        EXPECT_EQ(DefaultSettingsPath(), std::string(home) + "/.config/quenbix/quenbix.ini");
    }
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace quenbix
