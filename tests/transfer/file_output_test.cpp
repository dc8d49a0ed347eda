// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "transfer/file_output.h"

namespace quenbix::test {
namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

bool Write(const std::string& target, const Bytes& bytes, std::string& error) {
    PendingFile f;
    return f.Create(target, error) && f.Commit(bytes, error);
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(PendingFile, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    for (mode_t mode : {0444, 0600, 0640}) {
        WriteFileBytes("v.85n", {'o', 'l', 'd'});
        ASSERT_EQ(::chmod("v.85n", mode), 0);
        std::string error;
        ASSERT_TRUE(Write("v.85n", {'n', 'e', 'w'}, error)) << error;
        EXPECT_EQ(ReadFileBytes("v.85n"), (Bytes{'n', 'e', 'w'}));
        EXPECT_EQ(ModeOf("v.85n"), mode);
        ::chmod("v.85n", 0644);
    }
}

// A link at the target may lead anywhere (its name may have come from the calculator): it is
// neither written through nor replaced, and the refusal says why.
TEST(PendingFile, SymbolicLinkAtTheTargetIsRefused) {
    TempDir dir;
    fs::create_directory("in");
    WriteFileBytes("outside", {'k', 'e', 'e', 'p'});
    fs::create_symlink("../outside", "in/v.85n");
    fs::create_symlink("../nowhere", "in/dangling.85n");
    for (const char* target : {"in/v.85n", "in/dangling.85n"}) {
        std::string error;
        EXPECT_FALSE(Write(target, {'x'}, error)) << target;
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
        EXPECT_TRUE(fs::is_symlink(target));
    }
    EXPECT_EQ(ReadFileBytes("outside"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists("nowhere"));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in", "outside"}));
}

// Past the file-size limit the write fails with its reason instead of the process being ended
// by SIGXFSZ: the earlier file stays and no temporary file is left. Run in a child process so
// that the limit does not reach the other tests.
TEST(PendingFile, FileSizeLimitFailsTheWriteAndKeepsTheEarlierFile) {
    TempDir dir;
    WriteFileBytes("v.85n", {'o', 'l', 'd'});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        std::string error;
        if (Write("v.85n", Bytes(10000, 7), error)) _exit(11);
        if (error.find("File too large") == std::string::npos) _exit(12);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes("v.85n"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"v.85n"});
}

} // namespace
} // namespace quenbix::test
