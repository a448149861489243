// The desktop's face: IPAGothic by name, else whatever Japanese gothic
// fontconfig offers.
#include <fontconfig/fontconfig.h>

#include <filesystem>

#include "app/sdl/open_file.h"
#include "app/sdl/seams.h"

namespace platsdl {
namespace {

bool fontconfigUp = false;

bool Offer(const char* query, const std::function<bool(const std::string&, long)>& accept) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(query));
  if (!pattern) {
    return false;
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) {
    return false;
  }
  FcChar8* file = nullptr;
  int index = 0;
  std::string path;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    // Resolve links: the Debian alternatives link may point elsewhere later.
    std::error_code error;
    const auto resolved = std::filesystem::canonical(reinterpret_cast<const char*>(file), error);
    path = error ? reinterpret_cast<const char*>(file) : resolved.string();
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternDestroy(match);
  // fontconfig answers with DejaVu (no kana, no error) when nothing fits,
  // so the caller's glyph check decides. Its cache may name a file that has
  // since become a pipe, which the font renderer would wait on for good.
  return !path.empty() && IsRegularFile(path) && accept(path, index);
}

}  // namespace

bool FindFace(const std::function<bool(const std::string& path, long index)>& accept) {
  if (!fontconfigUp && !FcInit()) {
    return false;
  }
  fontconfigUp = true;
  return Offer("IPAGothic", accept) || Offer("sans-serif:lang=ja", accept);
}

void EndFaceSearch() {
  if (fontconfigUp) {
    FcFini();
    fontconfigUp = false;
  }
}

}  // namespace platsdl
