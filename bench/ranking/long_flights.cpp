// Records flights of at least a given length with the game on the null
// platform, for the ranking server's load benchmark: a scripted visitor
// plays until its flights last long enough, and each kept one is written as
// the game writes it, NNNN.myr, with its seed's 16 hex digits on a line of
// seeds.txt, so a board can be told it handed them out. Every fresh game on
// the null platform gives the same ids and seeds in the same order, so the
// k-th flight of each run shares them: the sender gives each flight an id of
// its own and sends flights of one seed to different boards.
//
//   myupo_long_flights FOLDER COUNT MIN_FRAMES [TAP_EVERY HOLD DIVE_EVERY]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "replay/replay_support.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 7) {
    std::fprintf(stderr, "usage: %s FOLDER COUNT MIN_FRAMES [TAP_EVERY HOLD DIVE_EVERY]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int minFrames = std::atoi(argv[3]);
  VisitorScript script;
  if (argc == 7) {
    script.tapEvery = std::atoi(argv[4]);
    script.holdFrames = std::atoi(argv[5]);
    script.diveEvery = std::atoi(argv[6]);
  }
  std::ofstream seeds(folder + "/seeds.txt");
  int kept = 0;
  long tried = 0;
  long frames = 0;
  // Each run a fresh game: a new visitor, ten flights from its result screen.
  for (script.seed = 1; kept < count && script.seed < 100000; ++script.seed) {
    for (const RecordedFlight& flight : RecordFlights(script, 9)) {
      ++tried;
      if (flight.bytes.empty() || flight.frames < minFrames || kept >= count) {
        continue;
      }
      char name[32];
      std::snprintf(name, sizeof name, "/%04d.myr", kept++);
      std::ofstream(folder + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(flight.bytes.data()), static_cast<std::streamsize>(flight.bytes.size()));
      std::uint64_t seed = 0;
      for (int i = 7; i >= 0; --i) {
        seed = seed << 8 | flight.bytes[24 + static_cast<std::size_t>(i)];
      }
      char hex[20];
      std::snprintf(hex, sizeof hex, "%016llx\n", static_cast<unsigned long long>(seed));
      seeds << hex;
      frames += flight.frames;
    }
  }
  std::printf("%d flights of %d frames or more (%.0f on average) out of %ld flown\n", kept, minFrames,
              kept > 0 ? static_cast<double>(frames) / kept : 0.0, tried);
  return kept == count ? 0 : 1;
}
