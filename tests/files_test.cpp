// The data files' seam: only regular files are read, never waiting on a
// pipe; an update replaces the file whole or not at all, and updates from
// several processes take turns.
#include "app/plat/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/ordinary_user.h"
#include "support/test_support.h"

namespace {

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using Change = std::function<std::string(std::string_view old)>;

PlatUpdateResult Update(const std::string& path, std::size_t maxBytes, const Change& change, bool linkedTextOk = true) {
  PlatUpdate update;
  update.maxBytes = maxBytes;
  update.change = change;
  update.linkedTextOk = [linkedTextOk](std::string_view) { return linkedTextOk; };
  return PlatUpdateFile(path.c_str(), update);
}

bool Updated(const std::string& path, std::size_t maxBytes, const Change& change) {
  return Update(path, maxBytes, change).saved;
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

TEST(DataFiles, UpdateReplacesTheFileWithWhatTheChangeMakesOfIt) {
  const ScratchDir folder("myupo_files");
  const std::string path = folder.File("table");
  std::vector<std::string> seen;
  const auto change = [&seen](std::string_view old) {
    seen.emplace_back(old);
    return std::string(old) + "more\n";
  };
  // A missing file reads as empty text.
  ASSERT_TRUE(Updated(path, 100, change));
  ASSERT_TRUE(Updated(path, 100, change));
  // Only maxBytes of the old text are read.
  ASSERT_TRUE(Updated(path, 7, change));
  EXPECT_EQ(seen, (std::vector<std::string>{"", "more\n", "more\nmo"}));
  std::string text;
  ASSERT_TRUE(PlatReadFile(path.c_str(), text, 100));
  EXPECT_EQ(text, "more\nmomore\n");
  // Nothing beside it: copies take turns by locking the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"table"}));
}

// Root writes into read-only folders, so this runs as an ordinary user.
TEST(DataFiles, AFailedUpdateLeavesTheOldFile) {
  const ScratchDir folder("myupo_files");
  const std::string path = folder.File("table");
  EXPECT_TRUE(RunAsOrdinaryUser(folder.path, [&folder, &path] {
    Write(path, "old\n");
    std::filesystem::permissions(folder.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const PlatUpdateResult result = Update(path, 100, [](std::string_view) { return std::string("new\n"); });
    EXPECT_FALSE(result.saved);
    EXPECT_NE(result.why.find("Permission denied"), std::string::npos) << result.why;
    std::filesystem::permissions(folder.path, std::filesystem::perms::owner_all);
    std::string text;
    ASSERT_TRUE(PlatReadFile(path.c_str(), text, 100));
    EXPECT_EQ(text, "old\n");
  }));
}

TEST(DataFiles, AnUpdateInAMissingFolderFails) {
  const ScratchDir folder("myupo_files");
  bool changed = false;
  EXPECT_FALSE(Updated(folder.File("no/such/table"), 100, [&changed](std::string_view) {
    changed = true;
    return std::string("new\n");
  }));
  EXPECT_FALSE(changed);
}

// Processes appending a line each, many times over: without turns, one's
// update would overwrite another's and lines would go missing.
TEST(DataFiles, UpdatesFromSeveralProcessesTakeTurns) {
  const ScratchDir folder("myupo_files");
  const std::string path = folder.File("log");
  constexpr int kProcesses = 3;
  constexpr int kUpdates = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      for (int i = 0; i < kUpdates; ++i) {
        failed += Updated(path, 1 << 16, [](std::string_view old) { return std::string(old) + "x\n"; }) ? 0 : 1;
      }
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text;
  ASSERT_TRUE(PlatReadFile(path.c_str(), text, 1 << 16));
  EXPECT_EQ(text.size(), std::size_t{2 * kProcesses * kUpdates});
}

// A process killed in the middle of its update (kill -9 gives it no chance
// to let go) leaves the file as it was, and its lock dies with it.
TEST(DataFiles, TheLockDiesWithItsProcess) {
  const ScratchDir folder("myupo_files");
  const std::string path = folder.File("table");
  Write(path, "old\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Updated(path, 100, [&ready](std::string_view) {
      // Inside the update, the lock held: tell the parent and wait for the end.
      const char byte = 1;
      if (write(ready[1], &byte, 1) == 1) {
        pause();
      }
      return std::string("child\n");
    });
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  const auto keep = [](std::string_view old) { return std::string(old); };
  // Held: this update gives up after its short wait.
  auto started = std::chrono::steady_clock::now();
  const PlatUpdateResult busy = Update(path, 100, keep);
  EXPECT_FALSE(busy.saved);
  EXPECT_NE(busy.why.find("busy"), std::string::npos) << busy.why;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  started = std::chrono::steady_clock::now();
  std::string seen;
  EXPECT_TRUE(Updated(path, 100, [&seen](std::string_view old) {
    seen = old;
    return std::string(old) + "parent\n";
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_EQ(seen, "old\n");
  std::string text;
  ASSERT_TRUE(PlatReadFile(path.c_str(), text, 100));
  EXPECT_EQ(text, "old\nparent\n");
}
