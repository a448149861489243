// The data files in a browser. A page has no folder of its own to write
// to: the files the game saves live in the page's local storage, one entry
// per file and per page location, and "__config.dat" is the one the host
// may put beside index.html (the page fetches it before the game starts,
// see web/host_files.js). A file saved here shadows the host's copy; the
// game never saves the settings, so those always come from the host.
//
// Local storage is read and written synchronously and a tab runs one
// script at a time, so an update is one step within a tab. Between two
// tabs there is no lock: a save in one reaches the other's view of the
// storage after the browser passes it on (milliseconds), and two saves
// closer together than that may keep only the later one's new entries.
#include "app/plat/files.h"

#include <emscripten.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace {

// clang-format off
// Bytes travel as a string of char codes 0-255 ("latin1"), which local
// storage keeps as it is whatever the bytes are.

// The file's first maxBytes bytes copied to out; how many, or -1 when
// there is no such file.
EM_JS(int, WebFileCopy, (const char* path, char* out, int maxBytes), {
  const text = Module.myupoFiles.read(UTF8ToString(path));
  if (text === null) return -1;
  const n = Math.min(text.length, maxBytes);
  for (let i = 0; i < n; ++i) HEAPU8[out + i] = text.charCodeAt(i) & 0xff;
  return n;
});

EM_JS(int, WebFileStore, (const char* path, const char* bytes, int length), {
  let text = "";
  for (let i = 0; i < length; i += 8192) {
    text += String.fromCharCode.apply(null, HEAPU8.subarray(bytes + i, bytes + Math.min(length, i + 8192)));
  }
  return Module.myupoFiles.store(UTF8ToString(path), text) ? 1 : 0;
});
// clang-format on

}  // namespace

// As the desktop does, room for maxBytes is made first (the game's files
// are read with small limits).
bool PlatReadFile(const char* path, std::string& out, std::size_t maxBytes) {
  out.resize(std::min<std::size_t>(maxBytes, INT_MAX));
  const int got = WebFileCopy(path, out.data(), static_cast<int>(out.size()));
  out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return got >= 0;
}

PlatUpdateResult PlatUpdateFile(const char* path, const PlatUpdate& update) {
  std::string old;
  PlatReadFile(path, old, update.maxBytes);
  const std::string text = update.change(old);
  PlatUpdateResult result;
  result.saved = WebFileStore(path, text.data(), static_cast<int>(text.size())) != 0;
  if (!result.saved) {
    result.why = "the browser's storage for this page is full or switched off";
  }
  return result;
}

// The browser's console.
void PlatReport(const char* line) {
  std::fprintf(stderr, "myupo: %s\n", line);
}
