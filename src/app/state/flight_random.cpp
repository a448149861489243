#include "app/state/flight_random.h"

namespace {

constexpr std::uint64_t kMultiplier = 6364136223846793005u;
// The stream is fixed: only the state comes from the seed.
constexpr std::uint64_t kIncrement = 1442695040888963407u;

}  // namespace

FlightRandom SeedFlightRandom(std::uint64_t seed) {
  FlightRandom random;
  random.increment = kIncrement;
  random.state = 0;
  NextFlightRandom(random);
  random.state += seed;
  NextFlightRandom(random);
  return random;
}

std::uint32_t NextFlightRandom(FlightRandom& random) {
  const std::uint64_t old = random.state;
  random.state = old * kMultiplier + random.increment;
  const auto xorShifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
  const auto rotation = static_cast<std::uint32_t>(old >> 59u);
  return (xorShifted >> rotation) | (xorShifted << ((32u - rotation) & 31u));
}

int DrawFlightRandom(FlightRandom& random, int max) {
  if (max <= 0) {
    return 0;
  }
  const std::uint32_t bound = static_cast<std::uint32_t>(max) + 1u;
  // 2^32 mod bound: the numbers below it would make the low answers likelier.
  const std::uint32_t threshold = (0u - bound) % bound;
  for (;;) {
    const std::uint32_t r = NextFlightRandom(random);
    if (r >= threshold) {
      return static_cast<int>(r % bound);
    }
  }
}
