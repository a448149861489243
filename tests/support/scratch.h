// Scratch folders for tests: a new empty folder removed with everything in
// it, and the working folder switched for a while.
#pragma once

#include <filesystem>
#include <string>

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
struct ScratchDir {
  std::filesystem::path path;

  explicit ScratchDir(const char* tag = "myupo_test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string File(const std::string& name) const { return (path / name).string(); }
};

// The working folder switched for the object's life (start-up reads its
// settings file from there).
struct WorkingDir {
  std::filesystem::path previous;

  explicit WorkingDir(const std::filesystem::path& folder);
  ~WorkingDir();
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;
};
