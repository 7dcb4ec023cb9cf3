// Output files: a regular file is replaced whole, anything else at the path keeps what it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TempData.h"
#include "engine/data/Json.h"

namespace fs = std::filesystem;
using engine::writeTextFile;

namespace {
// A file that cannot be opened gives an empty string, so comparing the result with expected text
// fails for a missing file too.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
// stat follows symbolic links, so a link gives its target's number; 0 stands for a path that
// cannot be read.
ino_t inode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

TEST(WriteTextFile, RegularFilesAreReplacedAndLinksFollowed) {
    TempData data;
    fs::path file = data.dir() / "out.json", link = data.dir() / "link.json",
             dangling = data.dir() / "new.json";
    std::string error;
    ASSERT_TRUE(writeTextFile(file, "one", error)) << error;
    EXPECT_EQ(slurp(file), "one");
    // Noted before the second write: while a replacement is prepared beside the old file, both
    // exist and cannot share an inode number, so a rename shows up as a changed one.
    ino_t before = inode(file);
    ASSERT_TRUE(writeTextFile(file, "two", error)) << error;
    EXPECT_EQ(slurp(file), "two");
    EXPECT_NE(inode(file), before) << "a regular file is replaced by a rename, never rewritten in place";

    // The relative target is resolved against the link's own folder, not the working directory.
    fs::create_symlink("out.json", link);
    ASSERT_TRUE(writeTextFile(link, "three", error)) << error;
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(slurp(file), "three");

    // Neither the target file nor, at this point, its folders exist. The folders are made next,
    // and the write has to create the file at the far end of the link.
    fs::create_symlink("made/by/link.json", dangling);
    fs::create_directories(data.dir() / "made" / "by");
    ASSERT_TRUE(writeTextFile(dangling, "four", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(slurp(data.dir() / "made" / "by" / "link.json"), "four");

    // The iterator does not descend, so this looks at the top folder, where out.json and both
    // links are.
    for (auto& e : fs::directory_iterator(data.dir()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
}

TEST(WriteTextFile, APipeIsWrittenThroughAndStaysAPipe) {
    TempData data;
    fs::path fifo = data.dir() / "pipe", link = data.dir() / "to-pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, link);
    // Read and write ends open here, so the writer's open never waits for a reader.
    int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    // Once directly and once through the link. The text waits in the pipe's buffer until it is
    // read, and each pass reads its own, so the second cannot pass on text left by the first.
    for (const fs::path& target : {fifo, link}) {
        ASSERT_TRUE(writeTextFile(target, "{\"frame\": 1}\n", error)) << error;
        char buffer[64] = {};
        ssize_t n = ::read(reader, buffer, sizeof buffer);
        // On an empty pipe the non-blocking read returns -1; raising that to 0 gives a valid
        // length, and the comparison then fails against an empty string.
        EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))), "{\"frame\": 1}\n");
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    }
    ::close(reader);
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST(WriteTextFile, ADeviceIsWrittenThroughAndStaysADevice) {
    // A node of the null device of the test's own, so that a fault replaces nothing of the system's.
    TempData data;
    fs::path device = data.dir() / "null", link = data.dir() / "to-null";
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node needs the right to (root)";
    // Some mounts let a device node be created but refuse to open it, so opening is tried before
    // anything is expected of the writer.
    if (int fd = ::open(device.c_str(), O_WRONLY); fd >= 0)
        ::close(fd);
    else
        GTEST_SKIP() << "the temporary folder's file system opens no devices";
    fs::create_symlink(device, link);
    std::string error;
    // The node is examined after each write, whichever path was used: a regular file in its place
    // would fail the character device check.
    for (const fs::path& target : {device, link}) {
        ASSERT_TRUE(writeTextFile(target, "{\"frame\": 1}\n", error)) << error;
        struct stat st {};
        ASSERT_EQ(::stat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << target;
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST(WriteTextFile, AFolderOrAMissingFolderIsAnErrorWithTheReason) {
    TempData data;
    std::string error;
    EXPECT_FALSE(writeTextFile(data.dir(), "x", error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    // Cleared so that the first failure's text cannot satisfy the last check.
    error.clear();
    // Missing parent folders are not made on the way; the write fails and has to say why.
    EXPECT_FALSE(writeTextFile(data.dir() / "no" / "such" / "out.json", "x", error));
    EXPECT_FALSE(error.empty());
}
