// The data files' seam: only regular files are read, never waiting on a
// pipe; a write replaces the file whole or not at all.
#include "app/plat/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace {

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(DataFiles, ReadsARegularFileUpToTheLimit) {
  const ScratchDir folder("myupo_files");
  Write(folder.File("a"), "12\n34\n");
  std::string text = "left over";
  EXPECT_TRUE(PlatReadFile(folder.File("a").c_str(), text, 100));
  EXPECT_EQ(text, "12\n34\n");
  EXPECT_TRUE(PlatReadFile(folder.File("a").c_str(), text, 4));
  EXPECT_EQ(text, "12\n3");
  Write(folder.File("empty"), "");
  EXPECT_TRUE(PlatReadFile(folder.File("empty").c_str(), text, 100));
  EXPECT_EQ(text, "");
}

TEST(DataFiles, WhatIsNotARegularFileCountsAsMissing) {
  const ScratchDir folder("myupo_files");
  std::filesystem::create_directory(folder.File("folder"));
  ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0644), 0);
  // A pipe with no writer would block an ordinary open for good.
  for (const char* name : {"missing", "folder", "pipe"}) {
    SCOPED_TRACE(name);
    std::string text = "left over";
    EXPECT_FALSE(PlatReadFile(folder.File(name).c_str(), text, 100));
    EXPECT_EQ(text, "");
  }
  std::string text;
  EXPECT_FALSE(PlatReadFile("/dev/zero", text, 100));
}

TEST(DataFiles, AtomicWriteReplacesTheFileWhole) {
  const ScratchDir folder("myupo_files");
  const std::string path = folder.File("table");
  Write(path, "old\n");
  ASSERT_TRUE(PlatWriteFileAtomic(path.c_str(), "new\nlines\n"));
  std::string text;
  ASSERT_TRUE(PlatReadFile(path.c_str(), text, 100));
  EXPECT_EQ(text, "new\nlines\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(DataFiles, AFailedWriteLeavesTheOldFile) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root writes into read-only folders";
  }
  const ScratchDir folder("myupo_files");
  const std::string path = folder.File("table");
  Write(path, "old\n");
  std::filesystem::permissions(folder.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_FALSE(PlatWriteFileAtomic(path.c_str(), "new\n"));
  std::filesystem::permissions(folder.path, std::filesystem::perms::owner_all);
  std::string text;
  ASSERT_TRUE(PlatReadFile(path.c_str(), text, 100));
  EXPECT_EQ(text, "old\n");
}

TEST(DataFiles, AWriteIntoAMissingFolderFails) {
  const ScratchDir folder("myupo_files");
  EXPECT_FALSE(PlatWriteFileAtomic(folder.File("no/such/table").c_str(), "new\n"));
}
