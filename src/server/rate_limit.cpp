/*
 * Works out which client a request comes from, which key its count is kept under, and whether that
 * key is still within its per-minute limit. ClientAddress picks the address from the peer and
 * X-Forwarded-For. RateKey folds it into a key. AllowRequest counts writes through the database,
 * and AllowRead counts reads in an in-memory table held under its mutex.
 */
#include "server/rate_limit.h"

#include <arpa/inet.h>

#include <algorithm>

#include "server/database.h"

namespace {

// The buffer is sized for IPv6, so it also holds IPv4's four bytes; only the parse result is used.
bool IsAddress(const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string ClientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
  const auto trusted = [&](const std::string& address) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), address) != trustedProxies.end();
  };
  if (!trusted(peer) || forwardedFor.empty()) {
    return peer;
  }
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = forwardedFor.find(',', start);
    entries.push_back(Trim(forwardedFor.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  std::string client = peer;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (!IsAddress(*entry)) {
      break;
    }
    client = *entry;
    if (!trusted(client)) {
      break;
    }
  }
  return client;
}

std::string RateKey(const std::string& address) {
  in6_addr bytes{};
  // Anything that is not IPv6, whether an IPv4 address or unparsable text, is its own key.
  if (inet_pton(AF_INET6, address.c_str(), &bytes) != 1) {
    return address;
  }
  // An IPv4 client reaching an IPv6 socket is the same client as on IPv4.
  if (IN6_IS_ADDR_V4MAPPED(&bytes)) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, bytes.s6_addr + 12, text, sizeof text);
    return text;
  }
  // Zeroes the low 64 bits, so 2001:db8::5 and 2001:db8::9 both become "2001:db8::/64".
  std::fill(bytes.s6_addr + 8, bytes.s6_addr + 16, 0);
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &bytes, text, sizeof text);
  return std::string(text) + "/64";
}

bool AllowRequest(Store& store, const std::string& address, int requestsPerMinute) {
  return CountRequest(store, address) <= requestsPerMinute;
}

bool AllowRead(ReadCounts& reads, const std::string& address, std::int64_t minute, int requestsPerMinute) {
  const std::lock_guard<std::mutex> hold(reads.mutex);
  auto found = reads.counts.find(address);
  if (found == reads.counts.end()) {
    // Purges only when a new address finds the table full, and at most once per minute value.
    if (reads.counts.size() >= kMostCountedReaders && reads.purgedMinute != minute) {
      reads.purgedMinute = minute;
      std::erase_if(reads.counts, [minute](const auto& entry) { return entry.second.minute != minute; });
    }
    if (reads.counts.size() >= kMostCountedReaders) {
      // The table is still full after the purge, so the read is let through without being counted.
      return true;
    }
    found = reads.counts.emplace(address, ReadCounts::Count{minute, 0}).first;
  }
  ReadCounts::Count& count = found->second;
  if (count.minute != minute) {
    count = {minute, 0};
  }
  // With a limit of 2, hits go 1, 2 (allowed), then 3 (refused) and stay at 3.
  if (count.hits <= requestsPerMinute) {  // stops counting once over: no overflow
    ++count.hits;
  }
  return count.hits <= requestsPerMinute;
}
