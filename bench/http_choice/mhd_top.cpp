// A minimal libmicrohttpd server for the HTTP layer's choice: epoll in one
// internal thread, with the limits the ranking server would run with.
// Usage: mhd_top PORT
#include <microhttpd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "top_body.h"

namespace {

struct Answers {
  MHD_Response* top = nullptr;
  MHD_Response* missing = nullptr;
};

MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*, const char*,
                  size_t*, void** state) {
  // A response queued on the first call, before MHD has read the whole
  // request, makes it close the connection after answering (0.9.75): keep-
  // alive needs the answer on the second call.
  if (*state == nullptr) {
    *state = cls;
    return MHD_YES;
  }
  auto* answers = static_cast<Answers*>(cls);
  bool top = std::strcmp(method, "GET") == 0 && std::strcmp(url, "/top") == 0;
  return MHD_queue_response(connection, top ? MHD_HTTP_OK : MHD_HTTP_NOT_FOUND, top ? answers->top : answers->missing);
}

// text must outlive the response: MHD sends it from where it is.
MHD_Response* Persistent(const std::string& text) {
  MHD_Response* response =
      MHD_create_response_from_buffer(text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT);
  MHD_add_response_header(response, "Content-Type", "application/json");
  return response;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mhd_top PORT\n");
    return 2;
  }
  // Blocked before MHD's thread starts, so that thread inherits the mask and
  // the stop signal reaches sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  std::string top = TopBody();
  std::string missing = "{\"error\":\"not found\"}";
  Answers answers{Persistent(top), Persistent(missing)};
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
  MHD_Daemon* daemon =
      MHD_start_daemon(flags, static_cast<uint16_t>(std::atoi(argv[1])), nullptr, nullptr, &Answer, &answers,
                       MHD_OPTION_CONNECTION_LIMIT, 2000u, MHD_OPTION_PER_IP_CONNECTION_LIMIT, 64u,
                       MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(16 * 1024),
                       MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_LISTENING_ADDRESS_REUSE, 1u, MHD_OPTION_END);
  if (daemon == nullptr) {
    std::fprintf(stderr, "mhd_top: the daemon did not start\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  MHD_stop_daemon(daemon);
  MHD_destroy_response(answers.top);
  MHD_destroy_response(answers.missing);
  return 0;
}
