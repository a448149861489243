#include "app/posix/outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/plat/files.h"
#include "app/posix/open_regular.h"
#include "app/posix/whole_file.h"
#include "replay/replay_file.h"

namespace {

constexpr const char* kTemporary = ".tmp-outbox-";

bool OutboxNameOk(const std::string& name) {
  if (name.size() != 13 + 1 + 32 + 4 || name[13] != '-' || !name.ends_with(".myr")) {
    return false;
  }
  return std::all_of(name.begin(), name.begin() + 13, [](char c) { return c >= '0' && c <= '9'; }) &&
         std::all_of(name.begin() + 14, name.begin() + 46,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Written whole under a name of its own, made durable, then renamed into
// place: a crash leaves the flight, whole, under one of the two names, or
// nothing.
bool WriteWhole(const std::string& folder, const OutboxFlight& flight) {
  return WriteFileWhole(folder, kTemporary + flight.name, flight.name, flight.bytes);
}

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const int fd = OpenRegularForReading(path.c_str(), true);
  if (fd < 0) {
    return false;
  }
  std::uint8_t chunk[16384];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0 || bytes.size() + static_cast<std::size_t>(n) > Outbox::kMostFileBytes) {
      ok = n == 0;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return ok && !bytes.empty();
}

}  // namespace

std::string OutboxName(std::int64_t msSince1970, const std::uint8_t (&id)[16]) {
  char name[64];
  int at = std::snprintf(name, sizeof name, "%013lld-", static_cast<long long>(msSince1970 % 10000000000000LL));
  for (const std::uint8_t byte : id) {
    at += std::snprintf(name + at, sizeof name - static_cast<std::size_t>(at), "%02x", byte);
  }
  return std::string(name) + ".myr";
}

Outbox::Outbox(std::string folderPath) : folder(std::move(folderPath)) {
  struct stat own {};
  // A link in the folder's place is not the game's folder: nothing in it is
  // read, sent or removed.
  if (::lstat(folder.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) {
    return;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  std::vector<std::string> names;
  std::vector<std::string> temporaries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (name.starts_with(kTemporary)) {
      temporaries.push_back(name);
    } else if (OutboxNameOk(name)) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  // A temporary that reads as a whole replay was written and synced, and only
  // its rename was lost: it goes where the rename would have put it (or stays
  // for the next start when it cannot). Any other is a write cut short.
  for (const std::string& temporary : temporaries) {
    const std::string path = folder + "/" + temporary;
    const std::string name = temporary.substr(std::string_view(kTemporary).size());
    std::vector<std::uint8_t> bytes;
    Replay replay;
    std::string reason;
    if (!OutboxNameOk(name) || !ReadWhole(path, bytes) || !ReadReplay(bytes.data(), bytes.size(), replay, reason)) {
      ::unlink(path.c_str());
    } else if (std::rename(path.c_str(), (folder + "/" + name).c_str()) == 0) {
      names.push_back(name);
    }
  }
  if (!temporaries.empty()) {
    SyncFolder(folder);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (std::string& name : names) {
    OutboxFlight flight;
    if (ReadWhole(folder + "/" + name, flight.bytes)) {
      flight.name = std::move(name);
      flight.onDisk = true;
      flights.push_back(std::move(flight));
    }
  }
  // A folder filled by hand beyond the bounds is cut down as Add would.
  while (flights.size() > kMostFlights || Bytes() > kMostBytes) {
    Remove(flights.front().name);
  }
}

std::size_t Outbox::Bytes() const {
  std::size_t total = 0;
  for (const OutboxFlight& flight : flights) {
    total += flight.bytes.size();
  }
  return total;
}

void Outbox::Add(std::string name, std::vector<std::uint8_t>&& bytes) {
  OutboxFlight flight;
  flight.name = std::move(name);
  flight.bytes = std::move(bytes);
  flight.onDisk = HaveFolder(folder) && WriteWhole(folder, flight);
  flights.push_back(std::move(flight));
  while (flights.size() > kMostFlights || Bytes() > kMostBytes) {
    const std::string line =
        "the outbox is full; the oldest flight not yet sent to the shared board is dropped: " + flights.front().name;
    PlatReport(line.c_str());
    Remove(flights.front().name);
  }
}

void Outbox::Remove(const std::string& name) {
  const auto found =
      std::find_if(flights.begin(), flights.end(), [&](const OutboxFlight& flight) { return flight.name == name; });
  if (found == flights.end()) {
    return;
  }
  if (found->onDisk) {
    ::unlink((folder + "/" + name).c_str());
  }
  flights.erase(found);
}

bool Outbox::WriteWaiting() {
  bool all = true;
  for (OutboxFlight& flight : flights) {
    if (!flight.onDisk) {
      flight.onDisk = HaveFolder(folder) && WriteWhole(folder, flight);
      all = all && flight.onDisk;
    }
  }
  return all;
}
