/*
 * Makes a uniquely named temporary folder that is deleted with everything in it, and switches the
 * working folder for an object's lifetime.
 */
#include "scratch.h"

#include <stdlib.h>

#include <system_error>

ScratchDir::ScratchDir(const char* tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "_XXXXXX")).string();
  // mkdtemp fills in the X's in place. On failure path stays empty, so the destructor deletes
  // nothing.
  if (::mkdtemp(pattern.data()) != nullptr) {
    path = pattern;
  }
}

ScratchDir::~ScratchDir() {
  if (!path.empty()) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
}

WorkingDir::WorkingDir(const std::filesystem::path& folder) : previous(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingDir::~WorkingDir() {
  std::error_code error;
  std::filesystem::current_path(previous, error);
}
