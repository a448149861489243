// A PostgreSQL cluster of the test's own on a Unix socket in a scratch
// folder (run as the postgres user when the test runs as root), and the
// ranking server started on it as a separate process on a free loopback
// port, driven over HTTP as a client would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch.h"

struct TestCluster {
  ScratchDir scratch{"myupo_ranking_db"};
  std::string bin;  // PostgreSQL's programs
  int port = 55432;
  bool root = false;

  // initdb; false (why set) when PostgreSQL is missing or will not start.
  bool Make(std::string& why);
  bool Start();
  // mode: pg_ctl's, "immediate" for a stop as abrupt as a crash.
  void Stop(const std::string& mode = "fast");
  std::string Url() const;
};

struct TestServer {
  pid_t pid = -1;
  int port = 0;
  std::string tokenFile;
  // Starts the server with args after the database's; false when it did
  // not say where it listens.
  bool Start(const std::string& databaseUrl, const std::vector<std::string>& args);
  // Starts it without waiting: the read end of its standard output, or -1.
  int Launch(const std::string& databaseUrl, const std::vector<std::string>& args);
  // SIGTERM, and waits; the server's exit status (-1: it was not running,
  // or a signal ended it).
  int Stop();
  // SIGKILL, and waits: the server gone with no chance to finish anything.
  void Kill();
  ~TestServer() { Stop(); }
};

// A replay with its CRC made right again after a change.
void FixChecksum(std::vector<std::uint8_t>& replay);
std::vector<std::uint8_t> ReadFixture(const std::string& name);
