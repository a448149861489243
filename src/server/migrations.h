// The schema's numbered migrations (src/server/migrations/NNN_what.sql),
// built into the server in name order.
#pragma once

#include <string>
#include <vector>

struct Migration {
  std::string name;  // its file name, as recorded in schema_migrations
  std::string sql;
};

const std::vector<Migration>& Migrations();
