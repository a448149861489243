// A backdrop layer of equal tiles repeating sideways, scrolling with the
// camera divided by its depth (1.0 moves with the world, larger is farther).
// Created on the heap and owned by one of the pigeon's layer lists, which
// destroys it through this interface.
#pragma once

class Scenery {
 public:
  Scenery(int picture, int tile, double originX, double originY, double parallax)
      : image(picture), tileWidth(tile), x(originX), y(originY), depth(parallax) {}
  virtual ~Scenery() = default;
  virtual void Draw(double camX, double camY);

  int image;
  int tileWidth;
  double x;
  double y;
  double depth;
};
