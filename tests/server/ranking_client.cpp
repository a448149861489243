#include "server/ranking_client.h"

#include <cstdio>
#include <pqxx/pqxx>

// An absent header gives an empty string, the same as a header that is present but empty.
std::string Reply::Header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? "" : found->second;
}

// A function-local static, so a Client built after a test sets it takes that port as its default.
// It is 0 until then.
int& ClientPort() {
  static int port = 0;
  return port;
}

httplib::Headers Client::Headers() const {
  httplib::Headers headers = extra;
  // Added on top of extra, so an X-Forwarded-For already in extra stays as well, since
  // httplib::Headers is a multimap.
  headers.emplace("X-Forwarded-For", address);
  return headers;
}

Reply Client::From(const httplib::Result& result) {
  Reply reply;
  if (!result) {
    // When no answer came, status stays 0 and the body names httplib's error.
    reply.body = "no answer: " + httplib::to_string(result.error());
  } else {
    reply.status = result->status;
    reply.body = result->body;
    reply.headers = result->headers;
  }
  return reply;
}

httplib::Client Client::Connect() const {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  return client;
}

Reply Client::Get(const std::string& path) const {
  return From(Connect().Get(path.c_str(), Headers()));
}

Reply Client::Post(const std::string& path, const std::vector<std::uint8_t>& body) const {
  return From(Connect().Post(path.c_str(), Headers(), reinterpret_cast<const char*>(body.data()), body.size(),
                             "application/octet-stream"));
}

Reply Client::Delete(const std::string& path) const {
  return From(Connect().Delete(path.c_str(), Headers()));
}

Reply Client::Put(const std::string& path) const {
  return From(Connect().Put(path.c_str(), Headers(), "", ""));
}

// Bytes 24 to 31, little-endian: byte 31 is shifted in first and ends up on top. For example, 01
// followed by seven 00 bytes gives seed 1. The replay must hold at least 32 bytes.
std::uint64_t SeedOf(const std::vector<std::uint8_t>& replay) {
  std::uint64_t seed = 0;
  for (int i = 7; i >= 0; --i) {
    seed = seed << 8 | replay[24 + static_cast<std::size_t>(i)];
  }
  return seed;
}

// Bytes 8 to 23 as 32 lowercase hex digits. digits has room for two digits and the terminator.
std::string IdOf(const std::vector<std::uint8_t>& replay) {
  std::string hex;
  char digits[3];
  for (std::size_t i = 8; i < 24; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", replay[i]);
    hex += digits;
  }
  return hex;
}

void HandOutOn(const std::string& url, const std::string& board, std::uint64_t seed, const std::string& expires) {
  pqxx::connection connection(url);
  pqxx::work work(connection);
  // ON CONFLICT DO NOTHING lets a test repeat the call for a board or seed that already exists.
  work.exec_params0("INSERT INTO boards (name) VALUES ($1) ON CONFLICT DO NOTHING", board);
  work.exec_params0(
      "INSERT INTO seeds (board, seed, expires) VALUES ($1, $2, now() + $3::interval) ON CONFLICT DO NOTHING", board,
      static_cast<std::int64_t>(seed), expires);
  work.commit();
}

// exec1 expects exactly one row; its first column is read as a long.
long CountOn(const std::string& url, const std::string& sql) {
  pqxx::connection connection(url);
  pqxx::nontransaction work(connection);
  return work.exec1(sql)[0].as<long>();
}
