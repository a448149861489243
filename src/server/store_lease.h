// What the store's files share: a connection leased from the pool for one
// operation, and the SQL fragments and parameter forms they all use. Not
// for use outside the store.
#pragma once

#include <cstdint>
#include <memory>
#include <pqxx/pqxx>
#include <string>

#include "server/database.h"

// A connection from the pool for one operation; back into the pool after,
// unless it broke. Throws pqxx::broken_connection when none comes free in
// time or the database does not answer.
struct Lease {
  Store& store;
  std::unique_ptr<pqxx::connection> connection;
  bool done = false;

  explicit Lease(Store& owner);
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease();
  void Done() { done = true; }
  pqxx::connection& operator*() { return *connection; }
};

// The column as RFC 3339 UTC text.
std::string Utc(const std::string& column);
// 64-bit unsigned seeds are kept as the same bits signed.
std::int64_t SeedBits(std::uint64_t seed);
pqxx::binarystring Bytes(const std::uint8_t* bytes, std::size_t size);
