#include "server/seeds.h"

#include <sys/random.h>

bool NewSeed(std::uint64_t& seed) {
  // getrandom blocks only before the kernel's pool is first ready.
  return getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed);
}
