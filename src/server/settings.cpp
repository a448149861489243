/*
 * Builds the server's Settings from flag-value argument pairs, an environment lookup and the
 * struct's defaults. Two tables drive the work: one maps integer options, the other list options,
 * each to a Settings member through a pointer to member. Each table serves both to reject unknown
 * flags and to read values. All options are checked for being known before any value is parsed.
 * Numbers come next, then lists, board names, address and token, and last the required database.
 */
#include "server/settings.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "server/names.h"

namespace {

// Accepts only a whole decimal string within low..high inclusive. "+5", " 5" or "8080x" fail, and
// value is then left as it was.
bool ParseNumber(const std::string& text, int low, int high, int& value) {
  int parsed = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (failure != std::errc{} || end != text.data() + text.size() || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

// Blank items are dropped, so " a, ,b" gives {"a", "b"}.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    if (first != std::string::npos) {
      items.push_back(item.substr(first, last - first + 1));
    }
  }
  return items;
}

// Only the first line counts. Trailing carriage returns and spaces are cut, so CRLF files work,
// but a blank first line is an error.
bool ReadToken(const std::string& path, std::string& token, std::string& error) {
  std::ifstream file(path);
  if (!file || !std::getline(file, token)) {
    error = "cannot read the token file " + path;
    return false;
  }
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) {
    token.pop_back();
  }
  if (token.empty()) {
    error = "the token file " + path + " holds no token";
    return false;
  }
  return true;
}

// One integer option: its flag, its environment variable, the member it sets, and its inclusive
// range. The what field is the text that opens the error message.
struct NumberSetting {
  const char* option;
  const char* variable;
  int Settings::*field;
  int low;
  int high;
  const char* what;
};

// Both the known-option check and the parsing walk this table, so adding a number setting takes a
// row here and a member in Settings.
const NumberSetting kNumbers[] = {
    {"--port", "RANKING_PORT", &Settings::port, 0, 65535, "the port is a number 0..65535"},
    {"--rate-limit", "RANKING_RATE_LIMIT", &Settings::requestsPerMinute, 1, 1000000,
     "the rate limit is a number of requests a minute, 1..1000000"},
    {"--read-limit", "RANKING_READ_LIMIT", &Settings::readsPerMinute, 1, 1000000,
     "the read limit is a number of reads a minute, 1..1000000"},
    {"--refly-budget", "RANKING_REFLY_BUDGET", &Settings::reflySecondsPerMinute, 1, 3600,
     "the re-flight budget is CPU seconds a minute, 1..3600"},
    {"--workers", "RANKING_WORKERS", &Settings::workers, 1, 64, "the workers are a number 1..64"},
    {"--connections", "RANKING_CONNECTIONS", &Settings::connections, 1, 100000,
     "the connections are a number 1..100000"},
    {"--address-connections", "RANKING_ADDRESS_CONNECTIONS", &Settings::addressConnections, 1, 100000,
     "the connections per address are a number 1..100000"},
};

struct ListSetting {
  const char* option;
  const char* variable;
  std::vector<std::string> Settings::*field;
};

const ListSetting kLists[] = {
    {"--board", "RANKING_BOARDS", &Settings::boards},
    {"--cors-origin", "RANKING_CORS_ORIGINS", &Settings::corsOrigins},
    {"--trusted-proxy", "RANKING_TRUSTED_PROXIES", &Settings::trustedProxies},
    {"--metrics-from", "RANKING_METRICS_FROM", &Settings::metricsFrom},
};

}  // namespace

bool ReadSettings(const std::vector<std::string>& args, const Environment& environment, Settings& settings,
                  std::string& error) {
  const auto env = [&](const char* name) -> std::string {
    const char* value = environment(name);
    return value != nullptr ? value : "";
  };
  // Options given on the command line; a list option may repeat.
  std::map<std::string, std::vector<std::string>> given;
  // Arguments come in pairs. An odd count fails on the last one, so a lone "--port" is reported
  // here before any known-option check.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) {
      error = "unknown option or missing value: " + args[i];
      return false;
    }
    // A repeated option keeps every value; single-value settings take the last one.
    given[args[i]].push_back(args[i + 1]);
  }
  const auto value = [&](const char* option, const char* variable) {
    const auto found = given.find(option);
    // A null variable means the option has no environment fallback.
    return found != given.end() ? found->second.back() : (variable != nullptr ? env(variable) : "");
  };
  // The map is sorted, so with several unknown options the alphabetically first is reported.
  for (const auto& [option, values] : given) {
    bool known = option == "--address" || option == "--database" || option == "--token-file";
    for (const NumberSetting& number : kNumbers) {
      known = known || option == number.option;
    }
    for (const ListSetting& list : kLists) {
      known = known || option == list.option;
    }
    if (!known) {
      error = "unknown option: " + option;
      return false;
    }
  }
  for (const NumberSetting& number : kNumbers) {
    const std::string text = value(number.option, number.variable);
    // Empty text, whether unset or given as an empty value, keeps the default.
    if (!text.empty() && !ParseNumber(text, number.low, number.high, settings.*number.field)) {
      error = std::string(number.what) + ", not " + text;
      return false;
    }
  }
  for (const ListSetting& list : kLists) {
    const auto found = given.find(list.option);
    // Command-line values replace the environment's list wholly. They are taken one per flag,
    // neither split on commas nor trimmed.
    settings.*list.field = found != given.end() ? found->second : SplitList(env(list.variable));
  }
  // Checked after merging, so names from either source must pass.
  for (const std::string& board : settings.boards) {
    if (!IsBoardName(board)) {
      error = "a board name is 1 to 32 of a-z, 0-9 and -, not " + board;
      return false;
    }
  }
  const std::string address = value("--address", "RANKING_ADDRESS");
  if (!address.empty()) {
    settings.address = address;
  }
  // The environment's token comes first; a token file, which has no variable of its own, overrides
  // it.
  settings.operatorToken = env("RANKING_OPERATOR_TOKEN");
  const std::string tokenFile = value("--token-file", nullptr);
  if (!tokenFile.empty() && !ReadToken(tokenFile, settings.operatorToken, error)) {
    return false;
  }
  settings.database = value("--database", "RANKING_DATABASE");
  if (settings.database.empty()) {
    error = "no database: give --database URL or RANKING_DATABASE";
    return false;
  }
  return true;
}
