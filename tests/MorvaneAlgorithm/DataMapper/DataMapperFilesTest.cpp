/*
 * Checks WriteTextFile, which saves text to a path and reports failures through its error string.
 * A regular file is replaced whole through a temporary named after the path plus ".saving-" and
 * the process id, and no temporary is left afterwards. A link keeps pointing at the replaced file,
 * and a character device such as /dev/full is written in place.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "MorvaneAlgorithm/DataMapper/DataMapperFiles.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
namespace fs = std::filesystem;

TEST(WriteTextFile, ReplacesARegularFileWholeAndLeavesNoTemporary) {
    MorvaneTest::TempDir tmp;
    const std::string path = tmp.file("scene.json");
    MorvaneTest::WriteFile(path, "old content that is longer than the new one");
    std::string error;
    ASSERT_TRUE(WriteTextFile(path, "new", error)) << error;
    EXPECT_EQ(MorvaneTest::ReadFile(path), "new");
    // Only the saved file is left in the folder, so no temporary remains beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

    // Through a link, the file it names is replaced and the link stays a link.
    const std::string link = tmp.file("link.json");
    fs::create_symlink(path, link);
    ASSERT_TRUE(WriteTextFile(link, "via link", error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(MorvaneTest::ReadFile(path), "via link");
}

TEST(WriteTextFile, AFailedSaveKeepsThePreviousFile) {
    MorvaneTest::TempDir tmp;
    const std::string path = tmp.file("scene.json");
    MorvaneTest::WriteFile(path, "previous");
    // Block the temporary file: the new content cannot be written.
    fs::create_directory(path + ".saving-" + std::to_string(::getpid()));
    std::string error;
    EXPECT_FALSE(WriteTextFile(path, "new", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(MorvaneTest::ReadFile(path), "previous");

    // A missing folder fails when the file is opened, with a fixed message.
    EXPECT_FALSE(WriteTextFile(tmp.file("missing/scene.json"), "x", error));
    EXPECT_EQ(error, "Failed to open the file.");
}

TEST(WriteTextFile, DevicesAreWrittenInPlace) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string error;
    // /dev/full opens but fails every write, so the error comes from the write step.
    EXPECT_FALSE(WriteTextFile("/dev/full", "x", error));
    EXPECT_EQ(error, "Failed to write the file /dev/full");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device must not be replaced by a file";
}
