#include "server/store_lease.h"

#include <chrono>
#include <mutex>

namespace {

// Past this, a request or statement is the database's fault, not the
// client's: the pool's connection is dropped and the client gets 503.
constexpr const char* kStatementTimeout = "SET statement_timeout = 10000";
constexpr std::size_t kMostIdle = kMostConnections;
constexpr const char* kUtc = "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'";

}  // namespace

std::string Utc(const std::string& column) {
  return "to_char(" + column + " AT TIME ZONE 'UTC', " + kUtc + ")";
}

Lease::Lease(Store& owner) : store(owner) {
  if (!store.leases.try_acquire_for(std::chrono::milliseconds(store.leaseWaitMs))) {
    throw pqxx::broken_connection("no database connection came free in time");
  }
  ++store.leased;
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.idle.empty()) {
      connection = std::move(store.idle.back());
      store.idle.pop_back();
    }
  }
  if (connection == nullptr) {
    try {
      connection = std::make_unique<pqxx::connection>(store.url);
      pqxx::nontransaction setup(*connection);
      setup.exec0(kStatementTimeout);
    } catch (...) {
      --store.leased;
      store.leases.release();
      throw;
    }
  }
}

// Only a lease that finished its work gives the connection back: one left
// by an exception may be broken or mid-transaction. The work on it is
// declared after the lease, so it is over when the lease ends.
// A lease that failed drops the idle ones too: when the database went away
// they are all broken, and the next operation should open a new one.
Lease::~Lease() {
  {
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!done || !connection->is_open()) {
      store.idle.clear();
    } else if (store.idle.size() < kMostIdle) {
      store.idle.push_back(std::move(connection));
    }
  }
  --store.leased;
  store.leases.release();
}

std::int64_t SeedBits(std::uint64_t seed) {
  return static_cast<std::int64_t>(seed);
}

pqxx::binarystring Bytes(const std::uint8_t* bytes, std::size_t size) {
  return pqxx::binarystring(bytes, size);
}
