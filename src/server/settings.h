// The server's settings: command-line options first, then the environment,
// then these defaults. The operator's token is read from a file or the
// environment, never the command line, where every user could see it.
//
//   --address A          RANKING_ADDRESS          127.0.0.1
//   --port N             RANKING_PORT             8080 (0: any free port)
//   --database URL       RANKING_DATABASE         (required) a libpq URL or key=value string
//   --token-file F       RANKING_OPERATOR_TOKEN   none: no operator's requests
//   --board NAME         RANKING_BOARDS           boards made at start (the env: comma-separated)
//   --cors-origin O      RANKING_CORS_ORIGINS     none (the env: comma-separated)
//   --trusted-proxy A    RANKING_TRUSTED_PROXIES  none (the env: comma-separated)
//   --metrics-from A     RANKING_METRICS_FROM     loopback: who may read /metrics (the env: comma-separated)
//   --rate-limit N       RANKING_RATE_LIMIT       120 writes (seeds, flights, the operator's) a minute per address
//   --read-limit N       RANKING_READ_LIMIT       600 reads a minute per address
//   --refly-budget S     RANKING_REFLY_BUDGET     20 CPU seconds of re-flights a minute per address
//   --workers N          RANKING_WORKERS          2 re-flights at once
//   --connections N      RANKING_CONNECTIONS      2000 connections open at once
//   --address-connections N  RANKING_ADDRESS_CONNECTIONS  64 connections at once per address
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Settings {
  std::string address = "127.0.0.1";
  int port = 8080;
  std::string database;
  std::string operatorToken;
  std::vector<std::string> boards;
  std::vector<std::string> corsOrigins;
  std::vector<std::string> trustedProxies;
  std::vector<std::string> metricsFrom;  // empty: loopback addresses
  int requestsPerMinute = 120;
  int readsPerMinute = 600;
  int reflySecondsPerMinute = 20;
  int workers = 2;
  int connections = 2000;
  int addressConnections = 64;
};

// The environment as a lookup (getenv in the server, a table in tests).
using Environment = std::function<const char*(const char*)>;

// False with a one-line error for an unknown option, a missing value, a
// number out of range, a bad board name or an unreadable token file.
bool ReadSettings(const std::vector<std::string>& args, const Environment& environment, Settings& settings,
                  std::string& error);
