#include "app/posix/curl_transport.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>

namespace {

constexpr std::size_t kMostReplyBytes = 64 * 1024;  // a top of a hundred is far less

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const std::size_t bytes = size * count;
  if (body->size() + bytes > kMostReplyBytes) {
    return 0;  // ends the transfer with an error
  }
  body->append(data, bytes);
  return bytes;
}

int Progress(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return abandon != nullptr && static_cast<const std::atomic<bool>*>(abandon)->load() ? 1 : 0;
}

BoardReply Carry(const BoardRequest& request) {
  BoardReply reply;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    return reply;
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // a worker thread: no SIGALRM for timeouts
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 8000L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.abandon));
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  if (std::string(request.method) == "POST") {
    headers.reset(curl_slist_append(nullptr, "Content-Type: application/octet-stream"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    const std::size_t size = request.body != nullptr ? request.body->size() : 0;
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, size != 0 ? request.body->data() : static_cast<const void*>(""));
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  }
  if (curl_easy_perform(c) != CURLE_OK) {
    reply.body.clear();
    return reply;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<int>(status);
  return reply;
}

}  // namespace

BoardTransport CurlTransport() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return Carry;
}
