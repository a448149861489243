// Flights waiting for a shared board's answer: the folder "outbox" beside
// the ranking holds each one's replay as it was sent, so a flight survives
// the game's end and a restart until the board has answered it. Each file
// is written whole under a new name and renamed into place, never through a
// link; a flight that cannot be written stays in memory and is tried again.
// Bounded: the oldest flights go first, with a line on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct OutboxFlight {
  std::string name;  // "<ms since 1970, 13 digits>-<32 hex digits of the id>.myr"
  std::vector<std::uint8_t> bytes;
  bool onDisk = false;
  int failures = 0;        // tries in a row the board did not answer
  std::int64_t dueMs = 0;  // the next try, on the sender's clock
};

struct Outbox {
  static constexpr int kMostFlights = 200;
  static constexpr std::size_t kMostBytes = 5u << 20;
  static constexpr std::size_t kMostFileBytes = 256u << 10;  // what the board takes

  // Reads the flights a run before left in folder, oldest first, with any
  // whose rename a power cut lost.
  explicit Outbox(std::string folder);

  // A flight to send, written to the folder; the oldest go when there are
  // too many.
  void Add(std::string name, std::vector<std::uint8_t>&& bytes);
  // The flight is answered: its file goes.
  void Remove(const std::string& name);
  // Writes the flights that are only in memory; false when some still are.
  bool WriteWaiting();
  std::size_t Bytes() const;

  std::string folder;
  std::deque<OutboxFlight> flights;
};

// The name of a flight's file: its time and the replay's id.
std::string OutboxName(std::int64_t msSince1970, const std::uint8_t (&id)[16]);
