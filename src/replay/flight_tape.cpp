/*
 * Records and plays back a flight's answers through the answer coder. The recorder's Begin resets
 * the replay, model and encoder; Put counts and encodes each answer until a limit is crossed;
 * Finish flushes and writes the file. FlightPlayer decodes one answer per Take, checks its kind
 * against the kind asked for and its counts against the replay's header, and Leftover reports
 * whether the whole tape was used. BytesAfterLastAnswer decodes a replay without flying it to find
 * trailing bytes.
 */
#include "replay/flight_tape.h"

#include <algorithm>

#include "app/state/ticks.h"

namespace {

// A five-minute flight codes to a few kilobytes; this covers far longer.
constexpr std::size_t kReserveBytes = 64 * 1024;

}  // namespace

std::uint32_t FlightSpan(std::int32_t startClock, std::int32_t lastClock) {
  // A last clock behind the start gives a span of 0 instead of a negative number.
  return static_cast<std::uint32_t>(std::max<std::int32_t>(0, TicksSince(lastClock, startClock)));
}

void FlightRecorder::Begin(const std::uint8_t (&id)[16], std::uint64_t seed, const FlightStart& start) {
  replay = Replay{};
  std::copy(std::begin(id), std::end(id), replay.id);
  replay.seed = seed;
  replay.start = start;
  replay.coded.clear();
  replay.coded.reserve(kReserveBytes);
  // The model is allocated once and reused by assignment. Finish releases it, so Put and Finish do
  // nothing after it until the next Begin.
  if (!model) {
    model = std::make_unique<AnswerModel>(start.now);
  } else {
    *model = AnswerModel(start.now);
  }
  encoder = RangeEncoder{};
  // The encoder appends straight into replay.coded, which was reserved above.
  encoder.out = &replay.coded;
  lastClock = start.now;
  overflowed = false;
}

void FlightRecorder::Put(AnswerKind kind, std::int32_t value) {
  if (overflowed || !model) {
    return;
  }
  replay.answers++;
  if (kind == AnswerFrame) {
    replay.frames++;
  } else if (kind == AnswerClock) {
    lastClock = value;
  }
  // Limits are checked after counting but before coding. The answer that crosses a limit is not
  // coded, and every later answer is dropped because overflowed stays set.
  if (replay.frames > kMaxFrames || replay.answers / kMaxAnswersPerFrame > replay.frames ||
      FlightSpan(replay.start.now, lastClock) > kMaxFlightMs || replay.coded.size() > kMaxCodedBytes - 16) {
    overflowed = true;
    return;
  }
  EncodeAnswer(encoder, *model, kind, value);
}

std::vector<std::uint8_t> FlightRecorder::Finish(std::int32_t distance) {
  if (overflowed || !model || replay.frames == 0) {
    return {};
  }
  encoder.Flush();
  replay.distance = distance;
  replay.durationMs = FlightSpan(replay.start.now, lastClock);
  std::vector<std::uint8_t> bytes = WriteReplay(replay);
  model.reset();
  return bytes;
}

std::int64_t BytesAfterLastAnswer(const Replay& replay) {
  AnswerModel model(replay.start.now);
  RangeDecoder decoder(replay.coded.data(), replay.coded.size());
  // The loop condition reads overrun itself, so DecodeAnswer's return value is not checked here.
  for (std::uint32_t i = 0; i < replay.answers && !decoder.overrun; ++i) {
    AnswerKind kind = AnswerFrame;
    std::int32_t value = 0;
    DecodeAnswer(decoder, model, kind, value);
  }
  if (decoder.overrun) {
    return -1;
  }
  // These are the coded bytes the decoder never consumed.
  return static_cast<std::int64_t>(decoder.size - decoder.next);
}

FlightPlayer::FlightPlayer(const Replay& flight)
    : replay(&flight),
      model(std::make_unique<AnswerModel>(flight.start.now)),
      decoder(std::make_unique<RangeDecoder>(flight.coded.data(), flight.coded.size())),
      lastClock(flight.start.now) {
  if (decoder->overrun) {
    problem = "answers cut short";
  }
}

bool FlightPlayer::Take(AnswerKind kind, std::int32_t& value) {
  if (!problem.empty()) {
    return false;
  }
  if (taken >= replay->answers) {
    problem = "answers run out before the flight ends";
    return false;
  }
  AnswerKind got = AnswerFrame;
  if (!DecodeAnswer(*decoder, *model, got, value)) {
    problem = "answers cut short";
    return false;
  }
  taken++;
  // A kind other than the one the re-flight asked for means the two flights have diverged. Because
  // problem is now set, every later Take returns false at once.
  if (got != kind) {
    problem = "out of step";
    return false;
  }
  if (kind == AnswerFrame && ++frames > replay->frames) {
    problem = "more frames than the replay holds";
    return false;
  }
  if (kind == AnswerClock) {
    lastClock = value;
    // Each clock is checked against the header's durationMs as it arrives. Leftover then requires
    // the final span to equal it exactly.
    if (FlightSpan(replay->start.now, lastClock) > replay->durationMs) {
      problem = "clock runs past the replay's length";
      return false;
    }
  }
  return true;
}

std::string FlightPlayer::Leftover() const {
  if (!problem.empty()) {
    return problem;
  }
  if (taken != replay->answers || frames != replay->frames) {
    return "answers left over";
  }
  if (decoder->next != decoder->size) {
    return kBytesAfterLastAnswer;
  }
  if (FlightSpan(replay->start.now, lastClock) != replay->durationMs) {
    return "length differs from the replay's";
  }
  return "";
}
