// Notes the monotonic clock in STARTUP_T0_NS and becomes the program named
// on its command line, so the time to the first frame includes loading the
// program and its libraries.
//   startup_launch <program> [args...]
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <program> [args...]\n", argv[0]);
    return 2;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char text[32];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  setenv("STARTUP_T0_NS", text, 1);
  execv(argv[1], argv + 1);
  perror("startup_launch: exec");
  return 127;
}
