// Fuzzes the number reader against the C library's strtoll, saturated to
// the 32-bit range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/state/parse_int.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // NUL-terminated as the readers hand their lines over; an embedded NUL
  // ends the text for both readings.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int32_t got = ParseInt32(text.c_str());
  const std::int32_t expected = ReferenceParse(text.c_str());
  if (got != expected) {
    std::fprintf(stderr, "ParseInt32 gave %d, strtoll gives %d\n", got, expected);
    std::abort();
  }
  return 0;
}
