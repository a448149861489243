// The server's metrics page, read back by Prometheus' own parser (Debian's
// python3-prometheus-client), so the page is checked against what a scraper
// accepts, not against this file's idea of the format.
#include "server/metrics.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

namespace {

// Prints one JSON object per line: a family line with its name and type, then one line per sample
// with name, labels and value. The reader below tells the two kinds apart by the "family" key.
constexpr const char* kParseScript = R"(import json, sys
from prometheus_client.parser import text_string_to_metric_families
for family in text_string_to_metric_families(open(sys.argv[1]).read()):
    print(json.dumps({"family": family.name, "type": family.type}))
    for sample in family.samples:
        print(json.dumps({"sample": sample.name, "labels": sample.labels, "value": sample.value}))
)";

// What the parser read: each family's type by the family's name, and each
// sample's value by its name and labels ("name{a=x,b=y}", values unescaped,
// labels in name order).
struct ParsedPage {
  // True only when python3 exited with 0 and every line it printed was JSON.
  bool parsed = false;
  std::string output;  // the parser's own words, for a failure's message
  std::map<std::string, std::string> types;
  std::map<std::string, double> samples;
};

// Writes the page and the script into a scratch directory and runs python3 with stderr folded into
// stdout. The whole output is read before pclose. The paths are put in single quotes for the
// shell.
ParsedPage ParseWithPrometheusClient(const std::string& page) {
  ScratchDir dir("myupo_metrics");
  std::ofstream(dir.File("page.txt"), std::ios::binary) << page;
  std::ofstream(dir.File("parse.py")) << kParseScript;
  std::string command = "/usr/bin/python3 '" + dir.File("parse.py") + "' '" + dir.File("page.txt") + "' 2>&1";
  ParsedPage result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    result.output.append(chunk, n);
  }
  int status = pclose(pipe);
  // A parser traceback exits nonzero, so parsed is false and the traceback is left in output for
  // the failure message. The loop below then reads nothing, because it checks parsed first.
  result.parsed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::size_t start = 0;
  // Takes each newline-ended line and ignores a trailing piece with no newline. Reading stops at
  // the first line that is not JSON, because parsed turns false.
  for (std::size_t end; result.parsed && (end = result.output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    auto line = nlohmann::json::parse(result.output.substr(start, end - start), nullptr, false);
    if (line.is_discarded()) {
      result.parsed = false;
    } else if (line.contains("family")) {
      result.types[line["family"]] = line["type"];
    } else {
      // Copying the labels into a std::map sorts them by name. For example, labels route=r,
      // method=GET and status=200 give "name{method=GET,route=r,status=200}", and a sample with no
      // labels gives "name{}".
      std::string key = line["sample"].get<std::string>() + "{";
      for (const auto& [name, value] : std::map<std::string, std::string>(line["labels"])) {
        key += (key.back() == '{' ? "" : ",") + name + "=" + value;
      }
      result.samples[key + "}"] = line["value"].get<double>();
    }
  }
  return result;
}

// The families every page has, by the names the parser gives them
// (a counter's without its _total).
const std::map<std::string, std::string> kFamilies = {
    {"myupo_http_requests", "counter"},
    {"myupo_http_request_duration_seconds", "histogram"},
    {"myupo_refly_duration_seconds", "histogram"},
    {"myupo_flights", "counter"},
    {"myupo_seeds", "counter"},
    {"myupo_refly_queue", "gauge"},
    {"myupo_refly_workers_busy", "gauge"},
    {"myupo_database_connections_in_use", "gauge"},
    {"myupo_database_up", "gauge"},
    {"myupo_connections_open", "gauge"},
    {"myupo_boards", "gauge"},
};

// Route templates whose braces end up inside label values. The keys below show them without any
// escaping.
const char* const kTop = "/api/v1/boards/{board}/top";
const char* const kFlights = "/api/v1/boards/{board}/flights";

TEST(MetricsTest, PrometheusReadsEveryCountAndGauge) {
  Metrics metrics;
  CountRequest(metrics, kTop, "GET", 200, 0.0003);
  CountRequest(metrics, kTop, "GET", 200, 0.02);
  CountRequest(metrics, kTop, "HEAD", 200, 0.0001);
  CountRequest(metrics, kFlights, "POST", 422, 1.5);
  CountRefly(metrics, 0.7);
  CountFlight(metrics, "kept");
  CountFlight(metrics, "kept");
  CountFlight(metrics, "seed_used");
  for (int i = 0; i < 3; ++i) {
    CountSeed(metrics);
  }
  // Going by the expected values: refly queue 4, workers busy 2, database connections in use 3,
  // open connections 17, database up true, boards 5.
  MetricGauges gauges{4, 2, 3, 17, true, 5};

  ParsedPage page = ParseWithPrometheusClient(RenderMetrics(metrics, gauges));
  ASSERT_TRUE(page.parsed) << page.output;
  // The parser names counter families without _total, which is why kFamilies does too.
  EXPECT_EQ(page.types, kFamilies);
  // Top's sum is 0.0003 + 0.02 + 0.0001 = 0.0204. le=0.0001 holds only the HEAD request, since a
  // value on a bound counts in that bucket, and le=0.025 holds all three. The POST at 1.5 s is in
  // le=2.5 but not le=1. The duration histogram is labelled by route only.
  const struct {
    std::string sample;
    double value;
  } expected[] = {
      {"myupo_http_requests_total{method=GET,route=/api/v1/boards/{board}/top,status=200}", 2},
      {"myupo_http_requests_total{method=HEAD,route=/api/v1/boards/{board}/top,status=200}", 1},
      {"myupo_http_requests_total{method=POST,route=/api/v1/boards/{board}/flights,status=422}", 1},
      {"myupo_http_request_duration_seconds_count{route=/api/v1/boards/{board}/top}", 3},
      {"myupo_http_request_duration_seconds_sum{route=/api/v1/boards/{board}/top}", 0.0204},
      {"myupo_http_request_duration_seconds_bucket{le=0.0001,route=/api/v1/boards/{board}/top}", 1},
      {"myupo_http_request_duration_seconds_bucket{le=0.025,route=/api/v1/boards/{board}/top}", 3},
      {"myupo_http_request_duration_seconds_bucket{le=1,route=/api/v1/boards/{board}/flights}", 0},
      {"myupo_http_request_duration_seconds_bucket{le=2.5,route=/api/v1/boards/{board}/flights}", 1},
      {"myupo_refly_duration_seconds_count{}", 1},
      {"myupo_refly_duration_seconds_sum{}", 0.7},
      {"myupo_flights_total{outcome=kept}", 2},
      {"myupo_flights_total{outcome=seed_used}", 1},
      {"myupo_seeds_total{}", 3},
      {"myupo_refly_queue{}", 4},
      {"myupo_refly_workers_busy{}", 2},
      {"myupo_database_connections_in_use{}", 3},
      {"myupo_database_up{}", 1},
      {"myupo_connections_open{}", 17},
      {"myupo_boards{}", 5},
  };
  for (const auto& e : expected) {
    // ASSERT stops at the first missing sample and prints the parser's whole output.
    ASSERT_TRUE(page.samples.count(e.sample)) << e.sample << "\n" << page.output;
    EXPECT_NEAR(page.samples[e.sample], e.value, 1e-12) << e.sample;
  }
}

TEST(MetricsTest, AnEmptyPageHasEveryFamily) {
  Metrics metrics;
  std::string text = RenderMetrics(metrics, MetricGauges{});
  ParsedPage page = ParseWithPrometheusClient(text);
  ASSERT_TRUE(page.parsed) << page.output;
  EXPECT_EQ(page.types, kFamilies);
  EXPECT_EQ(page.samples["myupo_seeds_total{}"], 0);
  EXPECT_EQ(page.samples["myupo_database_up{}"], 0);
  // The refly histogram carries no label but le, so even an empty page shows its +Inf bucket.
  EXPECT_EQ(page.samples["myupo_refly_duration_seconds_bucket{le=+Inf}"], 0);
  for (const auto& [family, type] : kFamilies) {
    // HELP and TYPE lines use the exposed name. For example, "myupo_flights" is looked up as "#
    // TYPE myupo_flights_total counter\n".
    std::string name = type == "counter" ? family + "_total" : family;
    EXPECT_NE(text.find("# HELP " + name + " "), std::string::npos) << name;
    EXPECT_NE(text.find("# TYPE " + name + " " + type + "\n"), std::string::npos) << name;
  }
}

TEST(MetricsTest, HistogramBucketsCountEverythingAtOrBelowThem) {
  Metrics metrics;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // On a bound counts in that bucket; a time that went back (or is no
  // number) counts as instant; past the last bound only in +Inf.
  for (double seconds : {0.0005, 0.001, -1.0, nan, 0.003, 31.0}) {
    CountRefly(metrics, seconds);
  }
  std::string text = RenderMetrics(metrics, MetricGauges{});
  ParsedPage page = ParseWithPrometheusClient(text);
  ASSERT_TRUE(page.parsed) << page.output;
  auto bucket = [&](const std::string& le) {
    std::string key = "myupo_refly_duration_seconds_bucket{le=" + le + "}";
    EXPECT_TRUE(page.samples.count(key)) << key;
    return page.samples[key];
  };
  // Worked through: 0.0005, 0.001, -1 and NaN all fall in le=0.001, which makes 4. Adding 0.003
  // fills le=0.005 up to 5. The value 31 lies past the 30 bound, so only +Inf reaches 6.
  EXPECT_EQ(bucket("0.001"), 4);
  EXPECT_EQ(bucket("0.0025"), 4);
  EXPECT_EQ(bucket("0.005"), 5);
  EXPECT_EQ(bucket("30"), 5);
  EXPECT_EQ(bucket("+Inf"), 6);
  EXPECT_EQ(page.samples["myupo_refly_duration_seconds_count{}"], 6);
  // 0.0005 + 0.001 + 0.003 + 31 = 31.0045, so the negative time and the NaN add nothing to the
  // sum.
  EXPECT_NEAR(page.samples["myupo_refly_duration_seconds_sum{}"], 31.0045, 1e-9);
  // In the page's order, each bucket holds at least the one before it.
  std::istringstream lines(text);
  std::vector<double> cumulative;
  // Reads the bucket lines straight from the text, in the page's order, because the parsed map is
  // sorted by key string rather than by bound. The value is whatever follows the last space.
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("myupo_refly_duration_seconds_bucket{", 0) == 0) {
      cumulative.push_back(std::stod(line.substr(line.rfind(' ') + 1)));
    }
  }
  // One line for each bound in kReflyBuckets, plus one for +Inf.
  ASSERT_EQ(cumulative.size(), kReflyBuckets.size() + 1);
  EXPECT_TRUE(std::is_sorted(cumulative.begin(), cumulative.end()));
  EXPECT_EQ(cumulative.back(), 6);
}

TEST(MetricsTest, OddLabelValuesAreEscaped) {
  Metrics metrics;
  // Holds a quote, a backslash and a newline, which the text format escapes, and also the
  // characters the test's keys use as separators.
  const std::string odd = "a\"b\\c\nd}{,=";
  CountRequest(metrics, odd, "GET", 404, 0.001);
  CountFlight(metrics, odd);
  std::string text = RenderMetrics(metrics, MetricGauges{});
  EXPECT_NE(text.find("{outcome=\"a\\\"b\\\\c\\nd}{,=\"}"), std::string::npos) << text;
  ParsedPage page = ParseWithPrometheusClient(text);
  ASSERT_TRUE(page.parsed) << page.output;
  // The parser unescapes values, so the key holds the raw string. The lookup matches the whole
  // string, so the commas and braces inside it do no harm.
  EXPECT_EQ(page.samples["myupo_flights_total{outcome=" + odd + "}"], 1) << page.output;
  EXPECT_EQ(page.samples["myupo_http_requests_total{method=GET,route=" + odd + ",status=404}"], 1) << page.output;
  EXPECT_EQ(page.samples["myupo_http_request_duration_seconds_count{route=" + odd + "}"], 1) << page.output;
}

TEST(MetricsTest, LabelsStayBounded) {
  Metrics metrics;
  // The first kMostRoutes routes keep their names, and the 6 after them fold into "other". That
  // gives kMostRoutes + 1 histogram entries, with a count of 6 under "other".
  const std::size_t routes = kMostRoutes + 6;
  for (std::size_t i = 0; i < routes; ++i) {
    CountRequest(metrics, "/route/" + std::to_string(i), "GET", 200, 0.001);
  }
  CountRequest(metrics, "/route/0", "BREW", 200, 0.001);  // a route counted before stays itself
  CountRequest(metrics, "/route/0", "get", 200, 0.001);   // methods are case-sensitive
  for (std::size_t i = 0; i < kMostOutcomes + 10; ++i) {
    CountFlight(metrics, "outcome_" + std::to_string(i));
  }
  // outcome_0 is already known, so it counts under its own name and reaches 2. The 10 outcomes
  // past the limit went to "other".
  CountFlight(metrics, "outcome_0");

  EXPECT_EQ(metrics.requestSeconds.size(), kMostRoutes + 1);
  EXPECT_EQ(metrics.requestSeconds.at("other").count, 6u);
  EXPECT_EQ((metrics.requests.at({"other", "GET", 200})), 6u);
  EXPECT_EQ((metrics.requests.at({"/route/0", "other", 200})), 2u);
  EXPECT_EQ(metrics.flights.size(), kMostOutcomes + 1);
  EXPECT_EQ(metrics.flights.at("other"), 10u);
  EXPECT_EQ(metrics.flights.at("outcome_0"), 2u);
  ParsedPage page = ParseWithPrometheusClient(RenderMetrics(metrics, MetricGauges{}));
  ASSERT_TRUE(page.parsed) << page.output;
  EXPECT_EQ(page.samples["myupo_http_requests_total{method=other,route=/route/0,status=200}"], 2);
}

TEST(MetricsTest, CountsFromManyThreadsAddUp) {
  Metrics metrics;
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&metrics, t] {
      for (int i = 0; i < kEach; ++i) {
        // Threads 1 and 3 count 200, threads 0 and 2 count 503, so each status ends at 2 × 2000 =
        // 4000.
        CountRequest(metrics, kTop, "GET", t % 2 ? 200 : 503, 0.001);
        CountFlight(metrics, "kept");
        CountRefly(metrics, 0.1);
        CountSeed(metrics);
      }
    });
  }
  // Pages read while they count show the seeds only ever growing.
  std::vector<std::uint64_t> seedsSeen;
  // Renders while the threads are still counting, so the reads overlap their writes.
  for (int i = 0; i < 20; ++i) {
    std::string text = RenderMetrics(metrics, MetricGauges{});
    std::size_t at = text.find("\nmyupo_seeds_total ");
    if (at == std::string::npos) {
      ADD_FAILURE() << text;  // not ASSERT: the threads are joined below
      continue;
    }
    // Skips the 19 characters of "\nmyupo_seeds_total "; stoull stops at the newline that follows
    // the number.
    seedsSeen.push_back(std::stoull(text.substr(at + 19)));
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_TRUE(std::is_sorted(seedsSeen.begin(), seedsSeen.end()));
  // The last page may be read before every thread is done, so only an upper bound holds. The exact
  // totals are checked after the join.
  EXPECT_LE(seedsSeen.back(), std::uint64_t{kThreads * kEach});
  EXPECT_EQ((metrics.requests.at({kTop, "GET", 200})), std::uint64_t{kThreads / 2 * kEach});
  EXPECT_EQ((metrics.requests.at({kTop, "GET", 503})), std::uint64_t{kThreads / 2 * kEach});
  EXPECT_EQ(metrics.requestSeconds.at(kTop).count, std::uint64_t{kThreads * kEach});
  EXPECT_EQ(metrics.flights.at("kept"), std::uint64_t{kThreads * kEach});
  EXPECT_EQ(metrics.reflySeconds.count, std::uint64_t{kThreads * kEach});
  EXPECT_EQ(metrics.seeds, std::uint64_t{kThreads * kEach});
}

}  // namespace
