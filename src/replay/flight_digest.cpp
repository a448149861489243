/*
 * Hashes a flight's state into one 64-bit value with FNV-1a, one byte at a time. Digest feeds each
 * integer as the eight bytes of its 64-bit form, lowest byte first, and each double as its raw bit
 * pattern, so the result does not depend on the host's byte order. DigestFlight walks the shared
 * records first, then the pigeon, its narrator and its crows. Two digests only agree if both sides
 * walk the same fields in the same order.
 */
#include "replay/flight_digest.h"

#include <cstring>

#include "app/records.h"
#include "world/crow.h"

namespace {

struct Digest {
  // This is the 64-bit FNV-1a offset basis, and Byte multiplies by the FNV prime after the xor,
  // which is the FNV-1a order.
  std::uint64_t value = 0xcbf29ce484222325u;
  void Byte(std::uint8_t b) {
    value ^= b;
    value *= 0x100000001b3u;
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      Byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  void I(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }
  void D(double v) {
    std::uint64_t bits = 0;
    // memcpy reads the bits directly, so 0.0 and -0.0 hash differently.
    std::memcpy(&bits, &v, sizeof bits);
    U64(bits);
  }
  void Anim(const FrameAnim& a) {
    I(a.current);
    I(a.count);
    I(a.interval);
    I(a.lastSwitch);
    // Bools go in as 0 or 1 widened to eight bytes.
    I(a.loop);
    I(a.finished);
  }
};

}  // namespace

std::uint64_t DigestFlight(const Pigeon& p) {
  Digest d;
  const GameContext& g = gameContext;
  for (std::int64_t v :
       {std::int64_t{g.scene}, std::int64_t{g.now}, std::int64_t{g.frameMs}, std::int64_t{g.lastDistance},
        std::int64_t{g.debug}, std::int64_t{keySpace}, std::int64_t{keyEsc}, std::int64_t{keyD}}) {
    d.I(v);
  }
  for (std::int32_t v : soundBank.volumes) {
    d.I(v);
  }
  d.I(soundBank.musicFadingOut);
  d.I(soundBank.musicFadingIn);
  d.I(soundBank.fadeTick);
  d.I(narratorMemory.seen);
  d.I(narratorMemory.prevDistance);
  d.I(fpsCounter.fpsTick);
  d.I(fpsCounter.fps);
  d.I(animTest.loaded);
  d.Anim(animTest.one);
  d.Anim(animTest.two);

  d.I(p.mode);
  d.I(p.heldMs);
  d.I(p.lives);
  d.I(p.flashTick);
  d.I(p.hurtTick);
  d.I(p.visible);
  d.I(p.falling);
  for (double v : {p.x, p.y, p.vx, p.vy, p.camX, p.camY}) {
    d.D(v);
  }
  for (int i = 0; i < 10; ++i) {
    d.I(p.trailX[i]);
    d.I(p.trailY[i]);
  }
  d.I(p.trailNext);
  d.I(p.trailTick);
  d.I(p.cameraFrozen);
  d.I(p.gameOver);
  d.I(p.gameOverTick);
  d.Anim(p.flapAnim);
  const Narrator& n = p.narrator;
  d.I(n.active);
  d.I(n.startTick);
  d.I(n.durationMs);
  d.I(n.priority);
  d.I(n.lastLives);
  // The text is hashed only up to its first zero byte or the array's end, so bytes after the
  // terminator do not count.
  for (const char* c = n.text; c < n.text + sizeof n.text && *c != 0; ++c) {
    d.Byte(static_cast<std::uint8_t>(*c));
  }
  for (bool step : n.steps) {
    d.I(step);
  }
  d.D(p.entities.lastSpawnAt);
  d.D(p.entities.CrowSpawnInterval);
  d.I(p.entities.Count());
  for (const auto& entity : p.entities.list) {
    // Only entities that are Crows add fields of their own; any other entity shows up only through
    // Count() above.
    if (const auto* crow = dynamic_cast<const Crow*>(entity.get())) {
      for (double v : {crow->x, crow->y, crow->vx, crow->vy}) {
        d.D(v);
      }
      d.I(crow->isAlive);
      d.I(crow->trailNext);
      d.I(crow->trailTick);
      d.Anim(crow->anim);
    }
  }
  return d.value;
}
