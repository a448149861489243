/*
 * Checks a flight's frame clock one frame at a time. StartFrameTimes records the clock before the
 * first frame, and each AddFrameTime call folds one frame's clock into the running FrameTimes. The
 * first impossible frame sets problem, and every call after that returns false. FramesFitDuration
 * applies the same speed bound to a replay's totals alone.
 */
#include "server/frame_times.h"

FrameTimes StartFrameTimes(std::int32_t now) {
  FrameTimes times;
  times.lastNow = now;
  return times;
}

bool AddFrameTime(FrameTimes& times, std::int32_t now) {
  if (!times.problem.empty()) {
    return false;
  }
  // The step modulo 2^31, read as signed: a wrap is a small step forward.
  std::int64_t step = (static_cast<std::int64_t>(now) - times.lastNow) & 0x7fffffff;
  // A masked step of 2^30 or more is read as negative. For example, lastNow 2147483640 and now
  // -2147483640, after the clock wraps, mask to a step of 16.
  if (step >= (std::int64_t{1} << 30)) {
    step -= std::int64_t{1} << 31;
  }
  ++times.frames;
  times.lastNow = now;
  if (step < 0) {
    times.problem = "frame " + std::to_string(times.frames) + ": the clock runs backwards";
    return false;
  }
  if (step > kLongestFrameMs) {
    times.problem = "frame " + std::to_string(times.frames) + " lasts " + std::to_string(step) + " ms, more than " +
                    std::to_string(kLongestFrameMs);
    return false;
  }
  times.elapsedMs += step;
  // Each ms adds 61 and each frame takes 1000 away. Ten frames of 16 ms give 61×160 − 10000 =
  // −240, which passes while bestLead is 0, since only a lead below −3050 fails.
  const std::int64_t lead = kMaxRefreshHz * times.elapsedMs - 1000 * times.frames;
  if (lead < times.bestLead - kMaxRefreshHz * kJitterMs) {
    times.problem = "frame " + std::to_string(times.frames) + " comes faster than a " + std::to_string(kMaxRefreshHz) +
                    " Hz display allows";
    return false;
  }
  if (lead > times.bestLead) {
    times.bestLead = lead;
  }
  return true;
}

bool FramesFitDuration(std::uint32_t frames, std::uint32_t durationMs) {
  return kMaxRefreshHz * static_cast<std::int64_t>(durationMs) >=
         1000 * static_cast<std::int64_t>(frames) - kMaxRefreshHz * kJitterMs;
}
