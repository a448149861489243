// The names and numbers the API carries: board names, flight ids and seeds
// as lowercase hex. Each is checked whole before anything uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// 1 to 32 of a-z, 0-9 and '-'.
bool IsBoardName(std::string_view name);

std::string Hex(const std::uint8_t* bytes, std::size_t size);
std::string SeedHex(std::uint64_t seed);  // 16 digits
// Exactly 2 × size lowercase hex digits.
bool ParseHex(std::string_view text, std::uint8_t* bytes, std::size_t size);
