// The headwind band high above the start: from world y -7000 up to -508500,
// without side limits. It brakes a fast pigeon and shows staggered wind
// marks. The mark sheet is loaded once by the EntitySet and shared by every
// flight's Wind.
#pragma once

#include <cstdint>

#include "pigeon/frame_anim.h"
#include "world/entity.h"

class Wind : public Entity {
 public:
  explicit Wind(const int sheet[4]);
  bool IsAlive() const override { return true; }
  void Update(Pigeon& pigeon) override;
  void Draw(double camX, double camY) override;

  // Draws the marks; with cullRows only the rows that can show pixels are
  // visited, which gives the same picture.
  void DrawRows(double camX, double camY, bool cullRows);

  double x = 0.0;
  double y = -7000.0;
  std::int32_t height = 501500;
  int sheet[4];
  FrameAnim anim;
};
