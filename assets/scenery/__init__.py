"""Procedural scenery: each module keeps its numbers at the top and has a
make(pal) that returns RGBA arrays (height, width, 4) of uint8."""
