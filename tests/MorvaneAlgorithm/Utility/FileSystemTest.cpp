/*
 * Checks the path helpers against real temporary directories: splitting off a file name on either
 * slash, telling files from directories, creating one directory level, resolving a parent to an
 * absolute path, and listing files by suffix with optional recursion that does not loop through
 * symlinks. Each test makes its own TempDir, so no state passes between tests. Failures are
 * printed rather than thrown, so the error paths are checked by capturing stdout.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
namespace fs = std::filesystem;

TEST(FileSystem, GetFileName) {
    // Either separator ends the directory part, so the name starts after the last '/' or '\\',
    // whichever comes later.
    EXPECT_EQ(GetFileName("a/b\\c.raw"), "c.raw");
    EXPECT_EQ(GetFileName("a\\b/c.raw"), "c.raw");
    // A trailing separator leaves an empty name rather than the last directory's name.
    EXPECT_EQ(GetFileName("a/b/"), "");
    EXPECT_EQ(GetFileName("c.raw"), "c.raw");
    EXPECT_EQ(GetFileName(""), "");
}

TEST(FileSystem, ExistenceTests) {
    MorvaneTest::TempDir tmp;
    const std::string file = tmp.file("f.txt");
    MorvaneTest::WriteFile(file, "x");
    EXPECT_TRUE(FileExists(file));
    // A regular file is not a directory and a directory is not a file, so each check answers for
    // one kind only.
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_TRUE(DirectoryExists(tmp.path().string()));
    EXPECT_FALSE(FileExists(tmp.path().string()));
    EXPECT_FALSE(FileExists(tmp.file("missing")));
    EXPECT_FALSE(DirectoryExists(tmp.file("missing")));
    EXPECT_FALSE(FileExists(""));
}

TEST(FileSystem, MakeDirectoryCreatesOneLevelOnly) {
    MorvaneTest::TempDir tmp;
    EXPECT_TRUE(MakeDirectory(tmp.file("new")));
    EXPECT_TRUE(DirectoryExists(tmp.file("new")));
    // False when the directory is already there, so true means this call created it.
    EXPECT_FALSE(MakeDirectory(tmp.file("new")));  // already there
    EXPECT_FALSE(MakeDirectory(tmp.file("missing/child")));
    EXPECT_FALSE(DirectoryExists(tmp.file("missing")));
}

TEST(FileSystem, GetParentDirectory) {
    MorvaneTest::TempDir tmp;
    const std::string dir = fs::canonical(tmp.path()).string();
    EXPECT_EQ(GetParentDirectory(dir + "/vol.info"), dir);
    // With a trailing slash, "sub" is taken as the last component, so its parent is dir.
    EXPECT_EQ(GetParentDirectory(dir + "/sub/"), dir);
    // A bare relative name resolves against the current working directory.
    EXPECT_EQ(GetParentDirectory("bare.raw"), fs::current_path().string());
    EXPECT_EQ(GetParentDirectory(dir + "/a/../vol.info"), dir);

    testing::internal::CaptureStdout();
    // The root has no parent and an empty path cannot be resolved; each gives "" and prints its
    // own error line.
    EXPECT_EQ(GetParentDirectory("/"), "");
    EXPECT_EQ(GetParentDirectory(""), "");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Error: PathRemoveFileSpec failed"), std::string::npos);
    EXPECT_NE(log.find("Error: GetFullPathName failed"), std::string::npos);
}

TEST(FileSystem, ListFilesWithSuffix) {
    MorvaneTest::TempDir tmp;
    const std::string d = tmp.path().string();
    for (const char* name : {"b.dcm", "a.dcm", "C.DCM", "x.dcm.bak", ".dcm", "notes.txt"}) {
        MorvaneTest::WriteFile(d + "/" + name, "");
    }
    fs::create_directories(d + "/sub");
    MorvaneTest::WriteFile(d + "/sub/inner.dcm", "");

    std::vector<std::string> list;
    // Matching is case-sensitive and on the end of the name only, so C.DCM and x.dcm.bak are left
    // out and ".dcm" itself counts. Recursion flag 0 keeps sub/inner.dcm out, and the paths come
    // back sorted.
    EXPECT_EQ(ListFilesWithSuffix(d, list, ".dcm", 0), 3);
    EXPECT_EQ(list, (std::vector<std::string>{d + "/.dcm", d + "/a.dcm", d + "/b.dcm"}));

    // A second call appends and returns the total.
    EXPECT_EQ(ListFilesWithSuffix(d, list, ".dcm", 1), 7);
    // With recursion the same three top-level files are added again, plus sub/inner.dcm: 3 + 4 =
    // 7, and the subdirectory's file comes last.
    EXPECT_EQ(list.back(), d + "/sub/inner.dcm");

    std::vector<std::string> all;
    // An empty suffix matches every regular file (six here); the directory "sub" is not counted.
    EXPECT_EQ(ListFilesWithSuffix(d, all, "", 0), 6);

    testing::internal::CaptureStdout();
    std::vector<std::string> none{"kept"};
    // A directory that cannot be opened gives 0, prints the path and leaves the vector's earlier
    // contents as they were.
    EXPECT_EQ(ListFilesWithSuffix(d + "/missing", none, ".dcm", 0), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(none, std::vector<std::string>{"kept"});
    EXPECT_NE(log.find("Error opening directory: " + d + "/missing"), std::string::npos);
}

TEST(FileSystem, RecursiveListingDoesNotFollowLinksBackUp) {
    MorvaneTest::TempDir tmp;
    const std::string d = tmp.path().string();
    fs::create_directories(d + "/sub");
    MorvaneTest::WriteFile(d + "/a.dcm", "");
    MorvaneTest::WriteFile(d + "/sub/inner.dcm", "");
    fs::create_directory_symlink(d, d + "/sub/back");  // a loop: sub/back/sub/back/...
    fs::create_directory_symlink(d + "/sub", d + "/link");  // a second way into sub

    std::vector<std::string> list;
    // The link into sub is followed and listed under its own name, while sub/back, which leads to
    // an ancestor, is not entered. That gives 3: a.dcm, link/inner.dcm and sub/inner.dcm, with
    // "link" sorted before "sub".
    EXPECT_EQ(ListFilesWithSuffix(d, list, ".dcm", 1), 3);
    EXPECT_EQ(list, (std::vector<std::string>{d + "/a.dcm", d + "/link/inner.dcm", d + "/sub/inner.dcm"}));
}
