// Replays' costs: recording's share of a play frame (the same scripted
// flights through the real loop on the null platform, recorded and not),
// what coding a frame's answers takes, and how fast the corpus of flights
// recorded by the real game (tests/fixtures/replays/) flies again, against
// the time it took to fly. Also the corpus's sizes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "replay/flight_tape.h"
#include "replay/refly.h"
#include "replay/replay_file.h"
#include "replay/replay_support.h"
#include "support/heap_counter.h"

namespace {

const VisitorScript kVisitor{.seed = 11, .tapEvery = 9, .holdFrames = 4, .diveEvery = 120};

std::vector<std::vector<std::uint8_t>> Corpus() {
  std::vector<std::vector<std::uint8_t>> corpus;
  const std::filesystem::path folder = std::filesystem::path(MYUPO_SOURCE_DIR) / "tests/fixtures/replays";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".myr") {
      std::ifstream file(entry.path(), std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  return corpus;
}

// Whole flights through the loop, from the title to the result screen, so
// the share is of the game's own frames.
void FlightFrames(benchmark::State& state) {
  const bool record = state.range(0) != 0;
  long frames = 0;
  for (auto _ : state) {
    const std::vector<RecordedFlight> flights = RecordFlights(kVisitor, 0, record);
    frames += flights.empty() ? 0 : flights[0].frames + 241;  // the title's and the result screen's too
  }
  state.counters["s_per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FlightFrames)->Arg(0)->Arg(1)->ArgNames({"recorded"})->Unit(benchmark::kMillisecond);

// Coding alone: every answer of a recorded flight put on a recorder's tape,
// with the heap counted once the flight has begun.
void RecordAnswers(benchmark::State& state) {
  const std::vector<RecordedFlight> flights = RecordFlights(kVisitor);
  const std::vector<TapeAnswer> answers = DecodeAnswers(flights.at(0).bytes);
  Replay replay;
  std::string reason;
  ReadReplay(flights[0].bytes.data(), flights[0].bytes.size(), replay, reason);
  long frames = 0;
  long allocations = 0;
  FlightRecorder recorder;
  for (auto _ : state) {
    recorder.Begin(replay.id, replay.seed, replay.start);
    StartHeapCount();
    for (const TapeAnswer& a : answers) {
      recorder.Put(a.kind, a.value);
    }
    allocations += StopHeapCount().thisThread;
    frames += replay.frames;
    benchmark::DoNotOptimize(recorder.Finish(replay.distance));
  }
  state.counters["frames"] = static_cast<double>(replay.frames);
  state.counters["answers_per_frame"] = static_cast<double>(answers.size()) / replay.frames;
  state.counters["s_per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["heap_allocations"] = static_cast<double>(allocations);
}
BENCHMARK(RecordAnswers)->Unit(benchmark::kMicrosecond);

// The corpus flown again on the null platform: flight time over the time
// the re-flights took.
void ReflyCorpus(benchmark::State& state) {
  const std::vector<std::vector<std::uint8_t>> corpus = Corpus();
  double flownMs = 0;
  long bytes = 0;
  for (const auto& file : corpus) {
    Replay replay;
    std::string reason;
    if (ReadReplay(file.data(), file.size(), replay, reason)) {
      flownMs += replay.durationMs;
      bytes += static_cast<long>(file.size());
    }
  }
  for (auto _ : state) {
    for (const auto& file : corpus) {
      benchmark::DoNotOptimize(Refly(file.data(), file.size()));
    }
  }
  state.counters["flights"] = static_cast<double>(corpus.size());
  state.counters["flown_s"] = flownMs / 1000;
  state.counters["bytes_per_5_min"] = bytes * 300000.0 / flownMs;
  state.counters["times_real_time"] = benchmark::Counter(flownMs / 1000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ReflyCorpus)->Unit(benchmark::kMillisecond);

}  // namespace
