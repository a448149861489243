/*
 * Loads libcurl at run time with dlopen, looks up the few easy-interface functions it needs into a
 * shared table, and wraps that table in a BoardTransport that carries one request per call. Each
 * transport lambda holds the table through a shared_ptr, so its function pointers stay valid as
 * long as the transport exists. Carry sets timeouts, allowed protocols, a bounded body collector
 * and an abandon check, adds a POST body when asked, and reports the HTTP status only when the
 * transfer succeeds.
 */
#include "app/posix/curl_transport.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

constexpr std::size_t kMostReplyBytes = 64 * 1024;  // a top of a hundred is far less

// libcurl is opened only when a board is named: linked in, it and the TLS,
// LDAP and Kerberos libraries under it would be mapped into every game
// (some 6 MB of a player's memory) that never touches the network.
struct Curl {
  void* library = nullptr;
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  CURLcode (*setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*perform)(CURL*) = nullptr;
  CURLcode (*getinfo)(CURL*, CURLINFO, ...) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;
};

// Casts dlsym's result to the pointer type of the field it fills; if any one symbol is absent,
// OpenCurl refuses the whole library.
template <typename F>
bool Find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

std::shared_ptr<const Curl> OpenCurl() {
  auto curl = std::make_shared<Curl>();
  curl->library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  void* lib = curl->library;
  if (!lib || !Find(lib, "curl_global_init", curl->globalInit) || !Find(lib, "curl_easy_init", curl->easyInit) ||
      !Find(lib, "curl_easy_cleanup", curl->easyCleanup) || !Find(lib, "curl_easy_setopt", curl->setopt) ||
      !Find(lib, "curl_easy_perform", curl->perform) || !Find(lib, "curl_easy_getinfo", curl->getinfo) ||
      !Find(lib, "curl_slist_append", curl->slistAppend) || !Find(lib, "curl_slist_free_all", curl->slistFreeAll)) {
    std::fprintf(stderr, "myupo: libcurl could not be loaded; the shared board is not reached\n");
    return nullptr;
  }
  // Runs once per CurlTransport call, before any transport exists; Carry itself only calls
  // easyInit.
  curl->globalInit(CURL_GLOBAL_DEFAULT);
  return curl;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const std::size_t bytes = size * count;
  // Keeps the reply within 64 KiB: 60 KiB already held plus an 8 KiB chunk makes 68 KiB, so it
  // returns 0 instead of bytes, and libcurl aborts the transfer.
  if (body->size() + bytes > kMostReplyBytes) {
    return 0;  // ends the transfer with an error
  }
  body->append(data, bytes);
  return bytes;
}

int Progress(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A null flag never stops the transfer; once the flag reads true, the nonzero return makes
  // perform fail, and the reply comes back empty.
  return abandon != nullptr && static_cast<const std::atomic<bool>*>(abandon)->load() ? 1 : 0;
}

BoardReply Carry(const Curl& api, const BoardRequest& request) {
  BoardReply reply;
  const auto cleanup = [&api](CURL* c) { api.easyCleanup(c); };
  // easyCleanup runs on every return path; if easyInit fails, the reply keeps its default status
  // and an empty body.
  const std::unique_ptr<CURL, decltype(cleanup)> curl(api.easyInit(), cleanup);
  if (!curl) {
    return reply;
  }
  CURL* c = curl.get();
  api.setopt(c, CURLOPT_URL, request.url.c_str());
  api.setopt(c, CURLOPT_NOSIGNAL, 1L);  // a worker thread: no SIGALRM for timeouts
  api.setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
  api.setopt(c, CURLOPT_TIMEOUT_MS, 8000L);
  api.setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  // Leaving progress on is what makes libcurl call Progress below.
  api.setopt(c, CURLOPT_NOPROGRESS, 0L);
  api.setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  api.setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.abandon));
  api.setopt(c, CURLOPT_WRITEDATA, &reply.body);
  const auto freeAll = [&api](curl_slist* list) { api.slistFreeAll(list); };
  // The header list has to outlive perform; the unique_ptr frees it only when Carry returns.
  std::unique_ptr<curl_slist, decltype(freeAll)> headers(nullptr, freeAll);
  if (std::string(request.method) == "POST") {
    headers.reset(api.slistAppend(nullptr, "Content-Type: application/octet-stream"));
    api.setopt(c, CURLOPT_HTTPHEADER, headers.get());
    api.setopt(c, CURLOPT_POST, 1L);
    const std::size_t size = request.body != nullptr ? request.body->size() : 0;
    // A zero size passes an empty string with an explicit size of 0, never the data pointer of an
    // empty body.
    api.setopt(c, CURLOPT_POSTFIELDS, size != 0 ? request.body->data() : static_cast<const void*>(""));
    api.setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
  }
  if (api.perform(c) != CURLE_OK) {
    // Any failure, including one forced by Collect or Progress, drops the partial body and leaves
    // the status at its default.
    reply.body.clear();
    return reply;
  }
  long status = 0;
  api.getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  reply.status = static_cast<int>(status);
  return reply;
}

}  // namespace

BoardTransport CurlTransport() {
  const std::shared_ptr<const Curl> api = OpenCurl();
  if (!api) {
    return [](const BoardRequest&) { return BoardReply{}; };  // as a board that never answers
  }
  return [api](const BoardRequest& request) { return Carry(*api, request); };
}
