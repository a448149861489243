// Who is asking, and whether they asked too often. The count lives in the
// database (table rate_limits), not in the process: every server behind
// one load balancer counts the same minute for the same address.
#pragma once

#include <string>
#include <vector>

struct Store;

// The client's address: the peer's, or, when the peer is one of the
// trusted proxies, the last address in X-Forwarded-For that is not one of
// them (the ones before it the client could have written itself). A
// forwarded entry that is no address is ignored, and the peer's kept.
std::string ClientAddress(const std::string& peer, const std::string& forwardedFor,
                          const std::vector<std::string>& trustedProxies);

// Counts one request of address in the current minute; false when it is
// over the limit.
bool AllowRequest(Store& store, const std::string& address, int requestsPerMinute);
