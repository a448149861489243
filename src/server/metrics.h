// What the ranking server counts for its operators, and the page it shows
// them in Prometheus' text format (0.0.4), written here without a client
// library. Counting takes a lock and a map look-up that allocates only for
// a label set seen the first time. The page is written under the same lock:
// a few hundred lines, once a scrape.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

// Upper bounds of the buckets, in seconds. A request is answered in 0.1 ms
// from the kept top, or waits up to 30 s for a re-flight or the database.
constexpr std::array<double, 17> kRequestBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                    0.1,    0.25,    0.5,    1,     2.5,    5,     10,   30};
// A re-flight takes milliseconds for a short flight, seconds for a long one.
constexpr std::array<double, 14> kReflyBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                  0.25,  0.5,    1,     2.5,  5,     10,   30};
// Distinct routes, and distinct flight outcomes, counted apart; past these
// a new one is counted as "other", so no caller's slip (a path where a
// route template belongs) can grow the page without end.
constexpr std::size_t kMostRoutes = 64;
constexpr std::size_t kMostOutcomes = 64;

// Observations of one histogram: counts per bucket, not yet cumulative
// (the last one past every bound), their sum, and how many in all.
template <std::size_t kBounds>
struct Histogram {
  std::array<std::uint64_t, kBounds + 1> buckets{};
  double sum = 0;
  std::uint64_t count = 0;
};

// The labels of one request count, and their order; an existing count is
// found with views of the labels, without building strings.
struct RequestLabels {
  std::string route;
  std::string method;
  int status = 0;
};
struct RequestLabelsView {
  std::string_view route;
  std::string_view method;
  int status = 0;
};
struct RequestLabelsLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return std::tuple<std::string_view, std::string_view, int>(a.route, a.method, a.status) <
           std::tuple<std::string_view, std::string_view, int>(b.route, b.method, b.status);
  }
};

struct Metrics {
  mutable std::mutex mutex;  // guards the rest
  std::map<RequestLabels, std::uint64_t, RequestLabelsLess> requests;
  std::map<std::string, Histogram<kRequestBuckets.size()>, std::less<>> requestSeconds;  // by route
  Histogram<kReflyBuckets.size()> reflySeconds;
  std::map<std::string, std::uint64_t, std::less<>> flights;  // by outcome
  std::uint64_t seeds = 0;
};

// What the server reads off its parts when the page is asked for.
struct MetricGauges {
  long reflyQueue = 0;
  long workersBusy = 0;
  long databaseConnections = 0;
  long connectionsOpen = 0;
  bool databaseUp = false;
  long boards = 0;
};

// One answered request. route is the template the request matched
// ("/api/v1/boards/{board}/top"), never the path itself; a method other
// than HTTP's usual ones is counted as "other".
void CountRequest(Metrics& metrics, std::string_view route, std::string_view method, int status, double seconds);
// One re-flight's wall time.
void CountRefly(Metrics& metrics, double seconds);
// One flight's outcome: "kept", "copy", or the class of its refusal
// ("invalid", "seed_used", "busy", "rate_limited", ...).
void CountFlight(Metrics& metrics, std::string_view outcome);
// One seed handed out.
void CountSeed(Metrics& metrics);

// The whole page, every family with its # HELP and # TYPE lines.
std::string RenderMetrics(const Metrics& metrics, const MetricGauges& gauges);
