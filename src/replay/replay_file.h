// The replay file: a flight's start, its claim and its answers, coded and
// checksummed. docs/replay-format.md describes every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bumped whenever how a flight flies changes: a replay of other rules is
// refused rather than flown to another distance.
constexpr std::uint16_t kRulesVersion = 1;
constexpr std::uint16_t kReplayFormat = 1;

constexpr std::uint32_t kMaxFlightMs = 30 * 60 * 1000;
constexpr std::uint32_t kMaxFrames = 30 * 60 * 500;  // 30 minutes at 500 frames a second
constexpr std::uint32_t kMaxAnswersPerFrame = 128;
constexpr std::size_t kMaxCodedBytes = 4u << 20;

// What the rules carry into a flight from the title or the flights before
// it; everything else a flight reads it sets up itself.
struct FlightStart {
  std::int32_t now = 0;  // the frame clock before the flight's first frame
  bool debug = false;
  std::uint8_t keySpace = 0;  // KeyPhase
  std::uint8_t keyEsc = 0;
  std::uint8_t keyD = 0;
  std::int32_t musicVolume = 0;
  bool musicFadingOut = false;
  bool musicFadingIn = false;
  std::int32_t fadeTick = -1;
  bool distanceSeen = false;  // NarratorMemory
  std::int32_t lastSeenDistance = 0;
  std::int32_t fpsTick = -1;  // FpsCounter
  std::int32_t fps = 0;
  std::int32_t flapFrame = 0;  // the wing beat's FrameAnim
  std::int32_t flapSwitch = 0;
  bool flapFinished = false;
  bool operator==(const FlightStart&) const = default;
};

struct Replay {
  std::uint16_t rulesVersion = kRulesVersion;
  std::uint8_t id[16] = {};
  std::uint64_t seed = 0;
  std::int32_t distance = 0;  // claimed, whole metres
  std::uint32_t frames = 0;
  std::uint32_t answers = 0;  // frame marks included
  std::uint32_t durationMs = 0;
  FlightStart start;
  std::vector<std::uint8_t> coded;
};

constexpr std::size_t kReplayFixedBytes = 96;  // all but the coded answers

std::vector<std::uint8_t> WriteReplay(const Replay& replay);
// False, with a one-line reason, for anything but a well-formed replay of
// these rules within the limits above.
bool ReadReplay(const std::uint8_t* bytes, std::size_t size, Replay& replay, std::string& reason);

// CRC-32 (IEEE 802.3, as zlib's crc32).
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size);
