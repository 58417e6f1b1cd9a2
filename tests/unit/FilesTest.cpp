/*
 * Drives the POSIX file helpers against real files, links, folders and a fifo, and checks both
 * what they return and what is left on disk afterwards. Each test gets its own fixture, and with
 * it its own temporary folder, so no test depends on another or on their order. A test lays out a
 * scene with temp.write and link, calls the helpers, then looks at the disk through contents,
 * present or std::filesystem. Where a call returns an Outcome, errorOf and failureText take the
 * failure apart.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/Files.h"
#include "tests/support/TempFolder.h"

namespace verrin {
namespace {

using testing_support::TempFolder;
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    // A file that is missing or cannot be opened also gives "", so an empty result alone does not
    // prove that the file exists; tests that expect an empty file check is_regular_file as well.
    std::string contents(const std::string& relative) const {
        std::ifstream in(temp / relative, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // The target is stored as given and need not exist, which is how the tests make dangling
    // links. ASSERT_EQ needs a function returning void and leaves only this helper when it fails:
    // the calling test goes on.
    void link(const std::string& target, const std::string& relative) const {
        ASSERT_EQ(::symlink(target.c_str(), (temp / relative).c_str()), 0);
    }
    // The failure's error number, or 0 when the call did not fail.
    template <typename T>
    static int errorOf(const Outcome<T>& outcome) {
        return outcome ? 0 : outcome.failure().error;
    }
    template <typename T>
    static std::string failureText(const Outcome<T>& outcome) {
        return outcome ? "(no failure)" : describe(outcome.failure());
    }
    // symlink_status looks at the entry itself, so a dangling link counts as present; fs::exists
    // would follow it and report nothing there.
    bool present(const std::string& relative) const {
        return fs::symlink_status(temp / relative).type() != fs::file_type::not_found;
    }

    TempFolder temp;
};

TEST_F(FilesTest, ReadsARegularFileUpToTheLimit) {
    // The length is given because the literal holds a zero byte: without it the string would end
    // after "a", and the test would no longer cover binary content.
    const std::string binary("a\0b\xff", 4);
    temp.write("small", binary);
    EXPECT_EQ(readRegularFile(temp / "small"), binary);

    // The limit itself is still allowed: maximumReadSize bytes are read whole, and one byte more
    // makes the call fail instead of giving a shortened text.
    const std::string largest(maximumReadSize, 'x');
    temp.write("largest", largest);
    EXPECT_EQ(readRegularFile(temp / "largest"), largest);

    temp.write("too-large", largest + "x");
    EXPECT_FALSE(readRegularFile(temp / "too-large"));
    // A device is refused even though reading it would simply give an empty result.
    EXPECT_FALSE(readRegularFile("/dev/null"));
}

// /proc's files tell a size of 0 and are read to their end all the same.
TEST_F(FilesTest, ReadsAProcFileThatTellsNoSize) {
    const auto stat = readRegularFile("/proc/self/stat");
    ASSERT_TRUE(stat);
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // this process's pid and " (". The newline checked next shows that the end was reached too.
    EXPECT_EQ(stat->rfind(std::to_string(::getpid()) + " (", 0), 0u) << *stat;
    EXPECT_EQ(stat->back(), '\n');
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
    // A fifo is neither file nor folder, and opening one to read blocks until a writer comes, so a
    // removal that opened each entry would hang here.
    ASSERT_EQ(::mkfifo((temp / "tree/fifo").c_str(), 0644), 0);
    // Both links lead out of the tree. A removal that followed them would delete outside/kept,
    // which is read back at the end.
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
    // With a trailing slash the system resolves a path through the link to the folder behind it.
    // The link must still be what goes, with folder/inside left alone.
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
    // The link's target lies in a folder that does not exist, so the file cannot be created, and
    // the call must not make that folder either.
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
    // A folder that is already there counts as success, so callers may repeat the call.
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

TEST_F(FilesTest, SameContentsComparesFilesOfAnySize) {
    // Past the read limit, and past the size of the pieces compared at a time.
    const std::string large(maximumReadSize + 70'000, 'x');
    // Same size, and different only in the last byte, so that only a comparison that goes on to
    // the very end tells the two apart.
    std::string lastDiffers = large;
    lastDiffers.back() = 'y';
    temp.write("large", large);
    temp.write("large-copy", large);
    temp.write("last-differs", lastDiffers);
    temp.write("shorter", large.substr(1));
    // Compared with true and false by value, because the truth of an Outcome says only that the
    // call succeeded. Files that differ are a success holding false; a file that cannot be read is
    // a failure.
    EXPECT_EQ(sameContents(temp / "large", temp / "large-copy"), true);
    EXPECT_EQ(sameContents(temp / "large", temp / "last-differs"), false);
    EXPECT_EQ(sameContents(temp / "large", temp / "shorter"), false);

    EXPECT_EQ(failureText(sameContents(temp / "large", temp / "missing")),
              "cannot read " + temp / "missing" + ": No such file or directory");
    EXPECT_FALSE(sameContents(temp / "large", temp.path()));
}

// Replaced in one step: the old file or link gives way to the new one, with
// nothing left beside it; a folder that is not there is told by name.
TEST_F(FilesTest, ReplaceFileAndReplaceSymlinkTakeThePlaceOfWhatStoodThere) {
    temp.write("entry", "old");
    ASSERT_TRUE(replaceFile(temp / "entry", "new", 0600));
    EXPECT_EQ(contents("entry"), "new");
    EXPECT_EQ(fs::status(temp / "entry").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(replaceSymlink(temp / "entry", temp / "link"));
    ASSERT_TRUE(replaceSymlink("elsewhere", temp / "entry"));
    EXPECT_EQ(fs::read_symlink(temp / "entry"), "elsewhere");
    EXPECT_EQ(fs::read_symlink(temp / "link"), temp / "entry");
    // Only "entry" and "link" may be left: a temporary file forgotten by any of the three
    // replacements would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);

    EXPECT_EQ(failureText(replaceFile(temp / "missing/entry", "x", 0644)),
              "cannot write in " + temp / "missing" + ": No such file or directory");
    EXPECT_EQ(failureText(replaceSymlink("x", temp.path())), "cannot link " + temp.path() + ": Is a directory");
}

TEST_F(FilesTest, RemoveFileNeverTakesAFolderAndRemoveEmptyFolderOnlyAnEmptyOne) {
    temp.write("folder/inside", "kept");
    link(temp / "folder", "to-folder");
    // The order matters from here on: the folder is refused while it is full, and can go only
    // after its one file has been removed.
    EXPECT_EQ(errorOf(removeFile(temp / "folder")), EISDIR);
    EXPECT_TRUE(removeFile(temp / "to-folder"));
    EXPECT_FALSE(present("to-folder"));
    EXPECT_EQ(errorOf(removeEmptyFolder(temp / "folder")), ENOTEMPTY);
    EXPECT_TRUE(removeFile(temp / "folder/inside"));
    EXPECT_TRUE(removeEmptyFolder(temp / "folder"));
    EXPECT_FALSE(present("folder"));
    EXPECT_EQ(failureText(removeFile(temp / "folder")),
              "cannot remove " + temp / "folder" + ": No such file or directory");
}

// A target whose length reaches, or passes, the first buffer the read uses,
// and the longest the kernel keeps, come back whole: never cut at a buffer's size.
TEST_F(FilesTest, LinkTargetReadsTheWholeTarget) {
    // Puts a slash at every ninth position, so the parts between slashes are 8 characters long and
    // only the length of the whole path is put to the test.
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
    // PATH_MAX counts the terminating zero byte, so the longest target is one shorter.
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
        // Named by the target's length, so two cases of equal length would collide and symlink
        // would fail. The variable hides the fixture's link helper inside the loop, hence the
        // direct call to symlink.
        const std::string link = temp / (std::string("link-") + std::to_string(c.target.size()));
        ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
        EXPECT_EQ(linkTarget(link), c.target);
    }
    // Links under /proc report a size of 0, so a read that took its buffer size from lstat would
    // fail here.
    EXPECT_EQ(linkTarget("/proc/self/exe"), fs::read_symlink("/proc/self/exe").string());

    EXPECT_EQ(errorOf(linkTarget(temp / "file")), EINVAL);
    EXPECT_EQ(failureText(linkTarget(temp / "missing")),
              "cannot read the link " + temp / "missing" + ": No such file or directory");
}

TEST_F(FilesTest, CurrentDirectoryNamesTheWorkingFolder) { EXPECT_EQ(currentDirectory(), fs::current_path().string()); }

}  // namespace
}  // namespace verrin
