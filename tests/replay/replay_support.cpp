/*
 * Drives a fresh game through its real frame loop with a scripted visitor and collects what each
 * flight left behind, then offers byte-level tools for building altered replays. RecordFlights
 * steps the title, releases Space, and plays each flight with Visitor's keys; the game's
 * keepFlight hook fills one RecordedFlight per kept replay. DecodeAnswers and ReplaceAnswers form
 * a round trip: the first decodes a replay's answers, the second re-codes an edited list with the
 * same id, seed and start. PadReplay grows the coded part in place and rewrites the length and
 * trailing checksum so only a re-flight can tell.
 */
#include "replay/replay_support.h"

#include <memory>
#include <string>

#include "app/game.h"
#include "app/state/game_context.h"
#include "pigeon/pigeon.h"
#include "replay/answer_coder.h"
#include "replay/flight_digest.h"
#include "replay/flight_tape.h"
#include "replay/replay_file.h"
#include "support/test_support.h"

namespace {

// Holds the script by reference, so the script must outlive the visitor; state seeds the generator
// and frame counts calls to Keys.
struct Visitor {
  const VisitorScript& script;
  std::uint32_t state;
  int holdLeft = 0;
  int frame = 0;

  // Linear congruential step; the low bits of such a generator repeat quickly, so only the upper
  // 24 bits are returned.
  std::uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // One frame's keys: a frame that starts a hold returns no key, so the press begins on the
  // following frame and lasts holdLeft frames.
  FrameKeys Keys() {
    FrameKeys keys;
    ++frame;
    if (script.escAfter >= 0 && frame >= script.escAfter) {
      // From escAfter on, Esc is down on even frames only, so it is pressed and released in turn
      // and the game sees a release.
      keys.esc = frame % 2 == 0;
      return keys;
    }
    if (holdLeft > 0) {
      --holdLeft;
      keys.space = true;
      return keys;
    }
    // With diveEvery at 0 the dive draw is skipped, so a script without dives uses one random
    // number per idle frame instead of two; a dive holds Space for 15 to 54 frames.
    if (script.diveEvery > 0 && Next() % static_cast<std::uint32_t>(script.diveEvery) == 0) {
      holdLeft = 15 + static_cast<int>(Next() % 40);
    } else if (Next() % static_cast<std::uint32_t>(script.tapEvery) == 0) {
      holdLeft = script.holdFrames;
    }
    return keys;
  }
};

}  // namespace

std::vector<RecordedFlight> RecordFlights(const VisitorScript& script, int retries, bool record) {
  FreshProcess();
  Game game;
  StartUp(game);
  // Free play: the result screen offers a retry whatever the count.
  gameContext.exhibition = 0;
  if (record) {
    game.recorder = std::make_unique<FlightRecorder>();
  }
  std::vector<RecordedFlight> flights;
  int flightFrames = 0;
  // Runs when the game keeps a replay; it reads distance and digest at that moment, so they
  // describe the flight as it ended.
  game.keepFlight = [&](std::vector<std::uint8_t>&& bytes) {
    RecordedFlight flight;
    flight.bytes = std::move(bytes);
    flight.distance = gameContext.lastDistance;
    flight.digest = DigestFlight(*game.pigeon);
    flight.frames = flightFrames;
    flights.push_back(std::move(flight));
  };
  FrameStepper stepper(game);
  stepper.Steps(30);
  stepper.Steps(5, 16, {.space = true});
  Visitor visitor{script, script.seed};
  for (int flight = 0; flight <= retries; ++flight) {
    const std::size_t kept = flights.size();
    stepper.Step(16);  // the release: the flight starts with the next frame
    flightFrames = 0;
    // The flightFrames == 0 test lets the first frame run even if the scene has not yet switched
    // to play; maxFrames caps a flight that never lands.
    while (gameContext.scene == ScenePlay || flightFrames == 0) {
      if (++flightFrames > script.maxFrames) {
        break;
      }
      stepper.StepAtOwnPace(visitor.Keys());
      if (gameContext.scene == SceneTitle) {
        break;
      }
    }
    // A flight that kept no replay (Esc, frame cap) or ran with no recorder still adds one entry
    // with its frame count and empty bytes.
    if (flights.size() == kept || !record) {
      RecordedFlight none;
      none.frames = flightFrames;
      flights.push_back(none);
    }
    // Esc to the title or the frame cap ends the series; only the result screen can retry.
    if (gameContext.scene != SceneResult) {
      break;
    }
    // The result screen's lines come one by one; then Space retries.
    stepper.Steps(200);
    stepper.Steps(3, 16, {.space = true});
  }
  return flights;
}

std::vector<TapeAnswer> DecodeAnswers(const std::vector<std::uint8_t>& bytes) {
  Replay replay;
  std::string reason;
  std::vector<TapeAnswer> list;
  // An unreadable replay gives an empty list rather than a partial one.
  if (!ReadReplay(bytes.data(), bytes.size(), replay, reason)) {
    return list;
  }
  // The model is built from the recorded start time, as when recording, so the same coded bytes
  // decode to the same answers.
  AnswerModel model(replay.start.now);
  RangeDecoder decoder(replay.coded.data(), replay.coded.size());
  for (std::uint32_t i = 0; i < replay.answers; ++i) {
    TapeAnswer answer{AnswerFrame, 0};
    // A failed decode stops the list early, so a damaged stream yields fewer than replay.answers
    // entries.
    if (!DecodeAnswer(decoder, model, answer.kind, answer.value)) {
      break;
    }
    list.push_back(answer);
  }
  return list;
}

std::vector<std::uint8_t> ReplaceAnswers(const std::vector<std::uint8_t>& bytes, const std::vector<TapeAnswer>& list,
                                         std::int32_t distance) {
  Replay replay;
  std::string reason;
  if (!ReadReplay(bytes.data(), bytes.size(), replay, reason)) {
    // An unreadable input yields an empty vector, which callers check before using it.
    return {};
  }
  FlightRecorder recorder;
  // Same id, seed and start as the original, so only the answers and distance can differ.
  recorder.Begin(replay.id, replay.seed, replay.start);
  for (const TapeAnswer& answer : list) {
    recorder.Put(answer.kind, answer.value);
  }
  return recorder.Finish(distance);
}

std::vector<std::uint8_t> PadReplay(const std::vector<std::uint8_t>& replay, std::size_t extra) {
  // Too short to hold the fixed part: there is no length field or checksum to patch, so the bytes
  // come back unchanged.
  if (replay.size() < kReplayFixedBytes) {
    return replay;
  }
  constexpr std::size_t kLengthAt = 88;
  const std::string page = "<!doctype html><p>not a flight</p>\n";
  // Drops the trailing 4-byte checksum; padding goes where it was.
  std::vector<std::uint8_t> padded(replay.begin(), replay.end() - 4);
  for (std::size_t i = 0; i < extra; ++i) {
    padded.push_back(static_cast<std::uint8_t>(page[i % page.size()]));
  }
  // Everything past the fixed part except the checksum counts as coded: 40 coded bytes plus extra
  // 10 gives 50.
  const std::size_t coded = padded.size() - (kReplayFixedBytes - 4);
  // Writes v little-endian, lowest byte first.
  const auto putU32 = [&padded](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      padded[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  };
  putU32(kLengthAt, static_cast<std::uint32_t>(coded));
  // The checksum covers every byte before it, the new length included, so it is computed after the
  // length is written.
  padded.resize(padded.size() + 4);
  putU32(padded.size() - 4, Crc32(padded.data(), padded.size() - 4));
  return padded;
}
