// Who is asking, and whether they asked too often. What writes (seeds,
// flights, archiving) is counted in the database (table rate_limits), not
// in the process: every server behind one load balancer counts the same
// minute for the same address. Reads are counted by each server in memory:
// a read costs little more than the count would, and counting it in the
// database would put a write, and a wait for a locked row, on every read.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct Store;

// The client's address: the peer's, or, when the peer is one of the
// trusted proxies, the last address in X-Forwarded-For that is not one of
// them (the ones before it the client could have written itself). A
// forwarded entry that is no address is ignored, and the peer's kept.
std::string ClientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies);

// Whose count a request is: an IPv4 address whole (written as IPv6, too);
// an IPv6 address by its /64, the block one subscriber gets (a client can
// pick any address in it).
std::string RateKey(const std::string& address);

// Counts one request of address in the current minute; false when it is
// over the limit.
bool AllowRequest(Store& store, const std::string& address, int requestsPerMinute);

// Addresses whose reads are counted at once, each server: past this,
// counts of minutes gone are dropped (once a minute: a full table is not
// walked again on every read), and an address that finds no room is not
// counted (a read is cheap; the writes' count is unbounded).
constexpr std::size_t kMostCountedReaders = 65536;

struct ReadCounts {
  struct Count {
    std::int64_t minute = 0;
    int hits = 0;
  };
  std::mutex mutex;  // guards the rest
  std::unordered_map<std::string, Count> counts;
  std::int64_t purgedMinute = -1;  // counts of minutes gone are dropped once a minute at most
};

// Counts one read of address in the given minute (any steadily rising
// count of minutes); false when it is over the limit.
bool AllowRead(ReadCounts& reads, const std::string& address, std::int64_t minute, int requestsPerMinute);
