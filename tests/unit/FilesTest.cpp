#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Files.h"
#include "tests/support/TempFolder.h"

namespace verrin {
namespace {

using testing_support::TempFolder;
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    std::string contents(const std::string& relative) const {
        std::ifstream in(temp / relative, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void link(const std::string& target, const std::string& relative) const {
        ASSERT_EQ(::symlink(target.c_str(), (temp / relative).c_str()), 0);
    }
    bool present(const std::string& relative) const {
        return fs::symlink_status(temp / relative).type() != fs::file_type::not_found;
    }

    TempFolder temp;
};

TEST_F(FilesTest, ReadsARegularFileUpToTheLimit) {
    const std::string binary("a\0b\xff", 4);
    temp.write("small", binary);
    EXPECT_EQ(readRegularFile(temp / "small"), binary);

    const std::string largest(maximumReadSize, 'x');
    temp.write("largest", largest);
    EXPECT_EQ(readRegularFile(temp / "largest"), largest);

    temp.write("too-large", largest + "x");
    EXPECT_FALSE(readRegularFile(temp / "too-large"));
    EXPECT_FALSE(readRegularFile("/dev/null"));
}

TEST_F(FilesTest, FileExistsFollowsLinks) {
    temp.write("file", "x");
    link(temp / "file", "to-file");
    link(temp / "nowhere", "dangling");
    EXPECT_TRUE(fileExists(temp / "file"));
    EXPECT_TRUE(fileExists(temp.path()));
    EXPECT_TRUE(fileExists(temp / "to-file"));
    EXPECT_FALSE(fileExists(temp / "dangling"));
    EXPECT_FALSE(fileExists(temp / "nowhere"));
}

TEST_F(FilesTest, RemoveItemRemovesAFolderTree) {
    temp.write("tree/a", "1");
    temp.write("tree/sub/b", "2");
    temp.write("tree/sub/deeper/c", "3");
    temp.write("outside/kept", "4");
    ASSERT_EQ(::mkfifo((temp / "tree/fifo").c_str(), 0644), 0);
    link(temp / "outside", "tree/sub/to-outside");
    link(temp / "outside/kept", "tree/to-kept");

    EXPECT_TRUE(removeItem(temp / "tree"));
    EXPECT_FALSE(present("tree"));
    EXPECT_EQ(contents("outside/kept"), "4");
}

TEST_F(FilesTest, RemoveItemRemovesALinkAndNotWhatItPointsTo) {
    temp.write("file", "content");
    temp.write("folder/inside", "kept");
    link(temp / "file", "to-file");
    link(temp / "folder", "to-folder");
    link(temp / "folder", "to-folder-2");

    EXPECT_TRUE(removeItem(temp / "to-file"));
    EXPECT_TRUE(removeItem(temp / "to-folder"));
    EXPECT_TRUE(removeItem(temp / "to-folder-2/"));
    EXPECT_FALSE(present("to-file"));
    EXPECT_FALSE(present("to-folder"));
    EXPECT_FALSE(present("to-folder-2"));
    EXPECT_EQ(contents("file"), "content");
    EXPECT_EQ(contents("folder/inside"), "kept");
}

TEST_F(FilesTest, RemoveItemFailsWhenNothingIsThere) {
    EXPECT_FALSE(removeItem(temp / "missing"));
    EXPECT_FALSE(removeItem(""));
}

TEST_F(FilesTest, WriteEmptyFileCreatesOrEmptiesAFile) {
    EXPECT_TRUE(writeEmptyFile(temp / "new"));
    EXPECT_TRUE(fs::is_regular_file(temp / "new"));
    EXPECT_EQ(contents("new"), "");

    temp.write("old", "content");
    EXPECT_TRUE(writeEmptyFile(temp / "old"));
    EXPECT_EQ(contents("old"), "");
}

TEST_F(FilesTest, WriteEmptyFileFollowsALinkOnlyToCreateWhatItNames) {
    temp.write("target", "content");
    link(temp / "target", "to-target");
    link(temp / "not-yet", "dangling");
    link(temp / "no-folder/file", "into-nothing");

    EXPECT_TRUE(writeEmptyFile(temp / "to-target"));
    EXPECT_EQ(contents("target"), "content") << "the file a link names is never emptied";
    EXPECT_TRUE(writeEmptyFile(temp / "dangling"));
    EXPECT_TRUE(fs::is_regular_file(temp / "not-yet"));
    EXPECT_EQ(contents("not-yet"), "");
    EXPECT_TRUE(fs::is_symlink(temp / "dangling"));
    EXPECT_FALSE(writeEmptyFile(temp / "into-nothing"));
    EXPECT_FALSE(present("no-folder"));
}

TEST_F(FilesTest, CreateDirectoryMakesMissingParents) {
    EXPECT_TRUE(createDirectory(temp / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(temp / "a/b/c"));
    EXPECT_TRUE(createDirectory(temp / "a/b/c"));
    EXPECT_TRUE(createDirectory(temp / "a/b/d/"));
    EXPECT_TRUE(fs::is_directory(temp / "a/b/d"));
}

TEST_F(FilesTest, CreateDirectoryFailsWhenAFileIsInTheWay) {
    temp.write("file", "x");
    EXPECT_FALSE(createDirectory(temp / "file"));
    EXPECT_FALSE(createDirectory(temp / "file/sub"));
    EXPECT_EQ(contents("file"), "x");
}

// A target whose length reaches, or passes, the first buffer the read uses,
// and the longest the kernel keeps, come back whole: never cut at a buffer's size.
TEST_F(FilesTest, LinkTargetReadsTheWholeTarget) {
    const auto pathOfLength = [](std::size_t length) {
        std::string path = "/";
        while (path.size() < length) path += path.size() % 9 == 0 ? '/' : 'd';
        return path;
    };
    temp.write("file", "x");
    struct Case {
        const char* name;
        std::string target;
    };
    const Case cases[] = {
        {"relative", "file"},
        {"absolute", temp / "file"},
        {"one byte short of the first buffer", pathOfLength(255)},
        {"exactly the first buffer", pathOfLength(256)},
        {"one byte past the first buffer", pathOfLength(257)},
        {"the longest a link holds", pathOfLength(PATH_MAX - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = temp / (std::string("link-") + std::to_string(c.target.size()));
        ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
        EXPECT_EQ(linkTarget(link), c.target);
    }
    EXPECT_EQ(linkTarget("/proc/self/exe"), fs::read_symlink("/proc/self/exe").string());

    const auto notALink = linkTarget(temp / "file");
    ASSERT_FALSE(notALink);
    EXPECT_EQ(notALink.failure().error, EINVAL);
    const auto missing = linkTarget(temp / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().error, ENOENT);
    EXPECT_EQ(missing.failure().what, "cannot read the link " + temp / "missing");
}

TEST_F(FilesTest, CurrentDirectoryNamesTheWorkingFolder) { EXPECT_EQ(currentDirectory(), fs::current_path().string()); }

}  // namespace
}  // namespace verrin
