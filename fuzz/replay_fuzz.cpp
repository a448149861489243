// Fuzzes the replay reader and the re-flight with arbitrary bytes, each
// input tried as it is and again with its checksum made right, so the
// fuzzer gets past the checksum to the header, the start and the coded
// answers. A re-flight never crashes, hangs or reads out of bounds, always
// gives a one-line reason when it refuses, flies to the claimed distance
// when it accepts, and leaves the game's records as it found them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/records.h"
#include "replay/refly.h"
#include "replay/replay_file.h"

namespace {

void Check(const std::uint8_t* data, size_t size) {
  const GameRecords before = SaveGameRecords();
  const ReflyResult result = Refly(data, size);
  if (result.valid == result.reason.empty() && result.reason.find('\n') == std::string::npos &&
      SaveGameRecords() == before) {
    if (!result.valid) {
      return;
    }
    Replay replay;
    std::string reason;
    if (ReadReplay(data, size, replay, reason) && replay.distance == result.distance) {
      return;
    }
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Check(data, size);
  if (size >= kReplayFixedBytes) {
    std::vector<std::uint8_t> fixed(data, data + size);
    const std::uint32_t crc = Crc32(fixed.data(), size - 4);
    for (int i = 0; i < 4; ++i) {
      fixed[size - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    Check(fixed.data(), fixed.size());
  }
  return 0;
}
