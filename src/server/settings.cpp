#include "server/settings.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

bool ParseNumber(const std::string& text, int low, int high, int& value) {
  int parsed = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (failure != std::errc{} || end != text.data() + text.size() || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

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

}  // namespace

bool ReadSettings(const std::vector<std::string>& args, const Environment& environment, Settings& settings,
                  std::string& error) {
  const auto env = [&](const char* name) -> std::string {
    const char* value = environment(name);
    return value != nullptr ? value : "";
  };
  std::string address = env("RANKING_ADDRESS");
  std::string port = env("RANKING_PORT");
  std::string database = env("RANKING_DATABASE");
  std::string tokenFile;
  std::string rate = env("RANKING_RATE_LIMIT");
  std::string workers = env("RANKING_WORKERS");
  settings.operatorToken = env("RANKING_OPERATOR_TOKEN");
  std::vector<std::string> origins = SplitList(env("RANKING_CORS_ORIGINS"));
  std::vector<std::string> proxies = SplitList(env("RANKING_TRUSTED_PROXIES"));
  bool originsGiven = false;
  bool proxiesGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) {
      error = "unknown option or missing value: " + option;
      return false;
    }
    const std::string& value = args[++i];
    if (option == "--address") {
      address = value;
    } else if (option == "--port") {
      port = value;
    } else if (option == "--database") {
      database = value;
    } else if (option == "--token-file") {
      tokenFile = value;
    } else if (option == "--cors-origin") {
      origins = originsGiven ? origins : std::vector<std::string>{};
      origins.push_back(value);
      originsGiven = true;
    } else if (option == "--trusted-proxy") {
      proxies = proxiesGiven ? proxies : std::vector<std::string>{};
      proxies.push_back(value);
      proxiesGiven = true;
    } else if (option == "--rate-limit") {
      rate = value;
    } else if (option == "--workers") {
      workers = value;
    } else {
      error = "unknown option: " + option;
      return false;
    }
  }
  if (!address.empty()) {
    settings.address = address;
  }
  if (!port.empty() && !ParseNumber(port, 0, 65535, settings.port)) {
    error = "the port is a number 0..65535, not " + port;
    return false;
  }
  if (!rate.empty() && !ParseNumber(rate, 1, 1000000, settings.requestsPerMinute)) {
    error = "the rate limit is a number of requests a minute, 1..1000000, not " + rate;
    return false;
  }
  if (!workers.empty() && !ParseNumber(workers, 1, 64, settings.workers)) {
    error = "the workers are a number 1..64, not " + workers;
    return false;
  }
  if (!tokenFile.empty() && !ReadToken(tokenFile, settings.operatorToken, error)) {
    return false;
  }
  if (database.empty()) {
    error = "no database: give --database URL or RANKING_DATABASE";
    return false;
  }
  settings.database = database;
  settings.corsOrigins = origins;
  settings.trustedProxies = proxies;
  return true;
}
