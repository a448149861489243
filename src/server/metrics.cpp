/*
 * Counts requests, re-flights, flights and seeds into the maps of Metrics and writes them out as
 * Prometheus text. Each Count function takes the mutex, passes its label through BoundedLabel so a
 * map holds at most its kMost labels plus "other", finds or makes the slot, and raises it.
 * RenderMetrics writes the counted families under that lock and the gauges after it. Histograms
 * are stored as per-bucket counts and made cumulative only while they are written.
 */
#include "server/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

namespace {

// Returns the view of the static literal, not of the caller's text, so the label outlives the
// request; the method label takes at most eight values, "other" included.
std::string_view MethodLabel(std::string_view method) {
  for (std::string_view known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    if (method == known) {
      return known;
    }
  }
  return "other";
}

// label as it is counted: itself while the map has room for it, "other" after.
template <class Map>
std::string_view BoundedLabel(const Map& map, std::string_view label, std::size_t most) {
  // With most 64 and 64 routes already counted, a new route is counted under "other" while a route
  // already present keeps its own count; "other" itself can then become a 65th key.
  return map.size() < most || map.find(label) != map.end() ? label : std::string_view("other");
}

template <class Map>
typename Map::mapped_type& Slot(Map& map, std::string_view label) {
  // Looks up by view through the map's transparent comparator, so a string is built and a zeroed
  // value made only the first time a label is seen.
  auto found = map.find(label);
  return found != map.end() ? found->second : map.try_emplace(std::string(label)).first->second;
}

template <std::size_t kBounds>
void Observe(Histogram<kBounds>& histogram, const std::array<double, kBounds>& bounds, double seconds) {
  if (!(seconds >= 0)) {
    seconds = 0;  // a clock that stepped back (or NaN): counted as instant rather than lost
  }
  // With kRequestBuckets, 0.001 s lands in index 3 (bound 0.001), 0.0011 s in index 4, and 31 s
  // past every bound in index 17, the extra +Inf slot.
  auto bucket = std::lower_bound(bounds.begin(), bounds.end(), seconds) - bounds.begin();  // le is inclusive
  ++histogram.buckets[static_cast<std::size_t>(bucket)];
  histogram.sum += seconds;
  ++histogram.count;
}

void AppendNumber(std::string& out, double value, std::chars_format format = std::chars_format::general) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  char text[32];
  // Shortest form that reads back as the same double; 32 bytes fit any such text.
  auto end = std::to_chars(text, text + sizeof text, value, format).ptr;
  out.append(text, end);
}

void AppendCount(std::string& out, std::uint64_t value) {
  // 24 bytes hold the 20 digits of the largest uint64.
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

// The text format's escapes: in label values \, " and newline; in help
// text \ and newline.
void AppendEscaped(std::string& out, std::string_view text, bool quotes) {
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quotes) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

// Writes name="value" with no separator; callers put the commas between labels.
void AppendLabel(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += "=\"";
  AppendEscaped(out, value, true);
  out += '"';
}

void AppendFamily(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  AppendEscaped(out, help, false);
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

void AppendGauge(std::string& out, std::string_view name, std::string_view help, double value) {
  AppendFamily(out, name, "gauge", help);
  out += name;
  out += ' ';
  AppendNumber(out, value);
  out += '\n';
}

// One histogram's samples; labels is "" or its labels, written, with a
// trailing comma.
template <std::size_t kBounds>
void AppendHistogram(std::string& out, std::string_view name, const std::string& labels,
                     const Histogram<kBounds>& histogram, const std::array<double, kBounds>& bounds) {
  // below adds each bucket to those before it, so every le line is cumulative; buckets {2, 0, 3}
  // over bounds {0.1, 1} give 2, 2 and 5, the +Inf line equalling count.
  std::uint64_t below = 0;
  for (std::size_t i = 0; i <= kBounds; ++i) {
    below += histogram.buckets[i];
    out += name;
    out += "_bucket{";
    out += labels;
    out += "le=\"";
    if (i < kBounds) {
      // Fixed notation keeps the smallest bound as 0.0001, where the general form would give
      // 1e-04.
      AppendNumber(out, bounds[i], std::chars_format::fixed);
    } else {
      out += "+Inf";
    }
    out += "\"} ";
    AppendCount(out, below);
    out += '\n';
  }
  // Drops the trailing comma and wraps the rest in braces: route="/a", becomes {route="/a"}; with
  // no labels the sum and count lines get none.
  std::string tail = labels.empty() ? std::string() : "{" + labels.substr(0, labels.size() - 1) + "}";
  out += name;
  out += "_sum" + tail + ' ';
  AppendNumber(out, histogram.sum);
  out += '\n';
  out += name;
  out += "_count" + tail + ' ';
  AppendCount(out, histogram.count);
  out += '\n';
}

void AppendRequests(std::string& out, const Metrics& metrics) {
  AppendFamily(out, "myupo_http_requests_total", "counter", "Requests answered, by route template, method and status.");
  // The map's order makes the lines come sorted by route, then method, then status.
  for (const auto& [key, count] : metrics.requests) {
    const auto& [route, method, status] = key;
    out += "myupo_http_requests_total{";
    AppendLabel(out, "route", route);
    out += ',';
    AppendLabel(out, "method", method);
    out += ',';
    AppendLabel(out, "status", std::to_string(status));
    out += "} ";
    AppendCount(out, count);
    out += '\n';
  }
  AppendFamily(out, "myupo_http_request_duration_seconds", "histogram",
               "Time from a request's head to its answer, by route template.");
  // One histogram per route, its labels written with the trailing comma AppendHistogram expects.
  for (const auto& [route, histogram] : metrics.requestSeconds) {
    std::string labels;
    AppendLabel(labels, "route", route);
    labels += ',';
    AppendHistogram(out, "myupo_http_request_duration_seconds", labels, histogram, kRequestBuckets);
  }
}

void AppendFlights(std::string& out, const Metrics& metrics) {
  AppendFamily(out, "myupo_refly_duration_seconds", "histogram", "Wall time of re-flying one flight.");
  AppendHistogram(out, "myupo_refly_duration_seconds", "", metrics.reflySeconds, kReflyBuckets);
  AppendFamily(out, "myupo_flights_total", "counter",
               "Flights sent, by outcome: kept, copy, or the class of their refusal.");
  for (const auto& [outcome, count] : metrics.flights) {
    out += "myupo_flights_total{";
    AppendLabel(out, "outcome", outcome);
    out += "} ";
    AppendCount(out, count);
    out += '\n';
  }
  AppendFamily(out, "myupo_seeds_total", "counter", "Seeds handed out.");
  out += "myupo_seeds_total ";
  AppendCount(out, metrics.seeds);
  out += '\n';
}

}  // namespace

void CountRequest(Metrics& metrics, std::string_view route, std::string_view method, int status, double seconds) {
  std::lock_guard lock(metrics.mutex);
  // The route's bound is checked against the histogram map, and the same label is used for the
  // request count, so both families carry the same set of routes.
  std::string_view routeLabel = BoundedLabel(metrics.requestSeconds, route, kMostRoutes);
  Observe(Slot(metrics.requestSeconds, routeLabel), kRequestBuckets, seconds);
  RequestLabelsView labels{routeLabel, MethodLabel(method), status};
  // Found with views alone; the three-part key is built from strings only on a miss.
  auto found = metrics.requests.find(labels);
  if (found == metrics.requests.end()) {
    found = metrics.requests.try_emplace({std::string(labels.route), std::string(labels.method), status}).first;
  }
  ++found->second;
}

void CountRefly(Metrics& metrics, double seconds) {
  std::lock_guard lock(metrics.mutex);
  Observe(metrics.reflySeconds, kReflyBuckets, seconds);
}

void CountFlight(Metrics& metrics, std::string_view outcome) {
  std::lock_guard lock(metrics.mutex);
  ++Slot(metrics.flights, BoundedLabel(metrics.flights, outcome, kMostOutcomes));
}

void CountSeed(Metrics& metrics) {
  std::lock_guard lock(metrics.mutex);
  ++metrics.seeds;
}

std::string RenderMetrics(const Metrics& metrics, const MetricGauges& gauges) {
  std::string out;
  {
    // Only the counted families need the lock; the gauges are plain values the caller read off
    // beforehand.
    std::lock_guard lock(metrics.mutex);
    AppendRequests(out, metrics);
    AppendFlights(out, metrics);
  }
  AppendGauge(out, "myupo_refly_queue", "Flights waiting to be re-flown.", static_cast<double>(gauges.reflyQueue));
  AppendGauge(out, "myupo_refly_workers_busy", "Re-flight workers re-flying now.",
              static_cast<double>(gauges.workersBusy));
  AppendGauge(out, "myupo_database_connections_in_use", "Database connections taken from the pool.",
              static_cast<double>(gauges.databaseConnections));
  AppendGauge(out, "myupo_database_up", "1 when the server reaches its database, else 0.", gauges.databaseUp ? 1 : 0);
  AppendGauge(out, "myupo_connections_open", "HTTP connections open now.", static_cast<double>(gauges.connectionsOpen));
  AppendGauge(out, "myupo_boards", "Boards the server knows.", static_cast<double>(gauges.boards));
  return out;
}
