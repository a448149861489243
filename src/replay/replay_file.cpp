/*
 * Writes and reads the replay file: 96 fixed bytes of little-endian fields around the coded
 * answers, ending in a CRC-32 of every byte before it. WriteReplay lays the fields out in order.
 * ReadReplay checks magic, format, rules, length and checksum before it takes the claim, then
 * checks the claim's limits and the start state. WriteStart and ReadStart must keep the same
 * fields in the same order and widths.
 */
#include "replay/replay_file.h"

#include <cstring>

namespace {

constexpr std::uint8_t kMagic[4] = {'M', 'Y', 'R', 'P'};
// The coded answers begin here: 48 bytes of header and claim, 40 of start state, then the coded
// length at 88 to 91.
constexpr std::size_t kCodedAt = 92;

struct Writer {
  std::vector<std::uint8_t>& out;
  void U8(std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v & 0xff);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xffff);
    U16(v >> 16);
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
};

struct Reader {
  const std::uint8_t* at;
  // There is no bounds check; ReadReplay reads only once size is known to be at least
  // kReplayFixedBytes.
  std::uint32_t U8() { return *at++; }
  std::uint32_t U16() {
    const std::uint32_t lo = U8();
    return lo | (U8() << 8);
  }
  std::uint32_t U32() {
    const std::uint32_t lo = U16();
    return lo | (U16() << 16);
  }
  std::uint64_t U64() {
    const std::uint64_t lo = U32();
    return lo | (static_cast<std::uint64_t>(U32()) << 32);
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
};

void WriteStart(Writer& w, const FlightStart& s) {
  w.I32(s.now);
  w.U8(s.debug);
  w.U8(s.keySpace);
  w.U8(s.keyEsc);
  w.U8(s.keyD);
  w.I32(s.musicVolume);
  w.U8(s.musicFadingOut);
  w.U8(s.musicFadingIn);
  w.I32(s.fadeTick);
  w.U8(s.distanceSeen);
  w.I32(s.lastSeenDistance);
  w.I32(s.fpsTick);
  w.I32(s.fps);
  w.I32(s.flapFrame);
  w.I32(s.flapSwitch);
  w.U8(s.flapFinished);
}

// out becomes true only for 1, and the value is accepted only as 0 or 1.
bool Flag(std::uint32_t v, bool& out) {
  out = v == 1;
  return v <= 1;
}

// Accepts -1, the FlightStart default for these ticks, and anything above it.
bool Tick(std::int32_t v) {
  return v >= -1;
}

bool ReadStart(Reader& r, FlightStart& s) {
  // Every field is read even after a check fails; ok only gathers the results.
  bool ok = true;
  s.now = r.I32();
  ok &= s.now >= 0;
  ok &= Flag(r.U8(), s.debug);
  s.keySpace = static_cast<std::uint8_t>(r.U8());
  s.keyEsc = static_cast<std::uint8_t>(r.U8());
  s.keyD = static_cast<std::uint8_t>(r.U8());
  ok &= s.keySpace <= 3 && s.keyEsc <= 3 && s.keyD <= 3;
  s.musicVolume = r.I32();
  ok &= s.musicVolume >= 0 && s.musicVolume <= 255;
  ok &= Flag(r.U8(), s.musicFadingOut);
  ok &= Flag(r.U8(), s.musicFadingIn);
  s.fadeTick = r.I32();
  ok &= Tick(s.fadeTick);
  ok &= Flag(r.U8(), s.distanceSeen);
  s.lastSeenDistance = r.I32();
  s.fpsTick = r.I32();
  ok &= Tick(s.fpsTick);
  s.fps = r.I32();
  s.flapFrame = r.I32();
  ok &= s.flapFrame >= 0 && s.flapFrame < 4;  // the wing beat's four pictures
  s.flapSwitch = r.I32();
  ok &= s.flapSwitch >= 0;
  ok &= Flag(r.U8(), s.flapFinished);
  return ok;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) {
      // 0u - (crc & 1) is all ones when the low bit is set, so the polynomial is applied only
      // then, one bit per pass, lowest bit first.
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

std::vector<std::uint8_t> WriteReplay(const Replay& replay) {
  std::vector<std::uint8_t> out;
  // The header, start state and trailer take kReplayFixedBytes, and the coded answers add their
  // own size.
  out.reserve(kReplayFixedBytes + replay.coded.size());
  Writer w{out};
  for (std::uint8_t b : kMagic) {
    w.U8(b);
  }
  w.U16(kReplayFormat);
  w.U16(replay.rulesVersion);
  for (std::uint8_t b : replay.id) {
    w.U8(b);
  }
  w.U64(replay.seed);
  w.I32(replay.distance);
  w.U32(replay.frames);
  w.U32(replay.answers);
  w.U32(replay.durationMs);
  WriteStart(w, replay.start);
  w.U32(static_cast<std::uint32_t>(replay.coded.size()));
  out.insert(out.end(), replay.coded.begin(), replay.coded.end());
  // The checksum covers every byte written so far, magic included.
  w.U32(Crc32(out.data(), out.size()));
  return out;
}

bool ReadReplay(const std::uint8_t* bytes, std::size_t size, Replay& replay, std::string& reason) {
  const auto fail = [&reason](const char* why) {
    reason = why;
    return false;
  };
  // At least 96 bytes, so each fixed-offset read below stays inside the buffer.
  if (size < kReplayFixedBytes || std::memcmp(bytes, kMagic, 4) != 0) {
    return fail("not a replay");
  }
  Reader r{bytes + 4};
  if (r.U16() != kReplayFormat) {
    return fail("a replay format this game does not read");
  }
  replay.rulesVersion = static_cast<std::uint16_t>(r.U16());
  if (replay.rulesVersion != kRulesVersion) {
    return fail("flown by other rules");
  }
  // The coded length sits just before kCodedAt and is read ahead of the fields in between.
  Reader tail{bytes + kCodedAt - 4};
  const std::uint32_t codedSize = tail.U32();
  // size must be exactly 96 plus the coded length: a coded size of 1000 needs 1096 bytes.
  if (codedSize > kMaxCodedBytes || size != kReplayFixedBytes + codedSize) {
    return fail("wrong length");
  }
  Reader crc{bytes + size - 4};
  // The checksum is compared before the claim and start state are read.
  if (crc.U32() != Crc32(bytes, size - 4)) {
    return fail("checksum mismatch");
  }
  for (std::uint8_t& b : replay.id) {
    b = static_cast<std::uint8_t>(r.U8());
  }
  replay.seed = r.U64();
  replay.distance = r.I32();
  replay.frames = r.U32();
  replay.answers = r.U32();
  replay.durationMs = r.U32();
  if (replay.durationMs > kMaxFlightMs) {
    return fail("longer than 30 minutes");
  }
  if (replay.frames == 0 || replay.frames > kMaxFrames) {
    return fail("frame count out of range");
  }
  // There must be at least one answer per frame, and answers / 128 may not exceed frames. With 10
  // frames, 1407 answers pass (1407 / 128 = 10) and 1408 fail (11).
  if (replay.answers < replay.frames || replay.answers / kMaxAnswersPerFrame > replay.frames) {
    return fail("answer count out of range");
  }
  if (!ReadStart(r, replay.start)) {
    return fail("impossible start state");
  }
  // coded is filled only after every check passes; a failed read may still leave earlier fields
  // set.
  replay.coded.assign(bytes + kCodedAt, bytes + kCodedAt + codedSize);
  return true;
}
