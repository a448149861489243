/*
 * Runs a test body in a forked child so it sees ordinary-user file permissions. When the tests run
 * as root, the folder is handed to nobody before the fork, the child drops groups and ids, and
 * ownership returns to root afterwards.
 */
#include "ordinary_user.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr uid_t kNobody = 65534;

// lchown changes links themselves, not their targets. Failures are printed and the walk goes on;
// an error opening the folder leaves the iteration empty.
void GiveAway(const std::filesystem::path& folder, uid_t user) {
  std::error_code ignored;
  if (lchown(folder.c_str(), user, user) != 0) {
    std::perror("lchown");
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    if (lchown(entry.path().c_str(), user, user) != 0) {
      std::perror("lchown");
    }
  }
}

}  // namespace

bool RunAsOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& fn) {
  const bool root = geteuid() == 0;
  if (root) {
    GiveAway(folder, kNobody);
  }
  // Flushing before fork keeps buffered output from being written by both processes.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Groups and gid must go before setuid, since after it the process may no longer change them.
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      std::perror("dropping root");
      _exit(2);
    }
    fn();
    std::fflush(nullptr);
    // _exit skips the parent's inherited exit handlers. The status carries whether an expectation
    // failed.
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  const bool ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (root) {
    GiveAway(folder, 0);
  }
  return ran;
}
