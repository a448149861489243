#!/bin/bash
# Builds the C libraries the browser build links (SDL2, its image, mixer and
# font companions and what they need) as static WebAssembly libraries from
# Debian's source packages. Emscripten's own "ports" would download from
# elsewhere and Debian's emscripten freezes their cache, so this is the way.
#
# The result lands in a cache outside the clone, keyed on this script's
# content, so a second build reuses it. The last line printed is the prefix.
set -euo pipefail

SELF="$(readlink -f "$0")"
KEY="$(sha256sum "$SELF" | cut -c1-16)"
ROOT="${MYUPO_WEB_CACHE:-$HOME/.cache/myupo-web}"
CACHE="$ROOT/$KEY"
PREFIX="$CACHE/prefix"
STAMP="$CACHE/stamp"
JOBS="${JOBS:-2}"

if [ -f "$STAMP" ]; then
  echo "web libs: cached in $CACHE" >&2
  echo "$PREFIX"
  exit 0
fi

need_packages() { sh "$(dirname "$SELF")/../lib/need-packages.sh" "web libs" "$@"; }

# Source packages need deb-src lines; Debian's default install has only deb.
enable_sources() {
  apt-cache showsrc --only-source zlib 2>/dev/null | grep -q '^Version:' && return 0
  local list=/etc/apt/sources.list.d/debian.sources
  [ -f "$list" ] || { echo "web libs: no $list to take deb-src lines from" >&2; exit 1; }
  sed 's/^Types:.*/Types: deb-src/' "$list" > /etc/apt/sources.list.d/myupo-deb-src.sources
  apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# Versions of a source package, newest first.
versions_of() {
  local sorted=() v i
  for v in $(apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u); do
    i=${#sorted[@]}
    sorted+=("$v")
    while [ "$i" -gt 0 ] && dpkg --compare-versions "${sorted[$((i - 1))]}" lt "$v"; do
      sorted[$i]="${sorted[$((i - 1))]}"
      i=$((i - 1))
    done
    sorted[$i]="$v"
  done
  printf '%s\n' "${sorted[@]}"
}

# Unpacks a source package into $SRC/<package> and prints the tree's path. The
# newest listed version may already be gone from the mirror after a point
# release, so older listed ones are tried in turn. One package per call:
# a single failed download stops a whole apt-get source call.
fetch() {
  local pkg="$1" dir="$ROOT/sources/$1" v
  if [ -f "$dir/.done" ]; then
    cat "$dir/.done"
    return 0
  fi
  for v in $(versions_of "$pkg"); do
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && apt-get source -qq --only-source "$pkg=$v" >"$dir.log" 2>&1); then
      local tree
      tree="$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1)"
      echo "$tree" >"$dir/.done"
      echo "web libs: $pkg $v" >&2
      echo "$tree"
      return 0
    fi
    echo "web libs: $pkg $v did not download, trying an older one" >&2
  done
  echo "web libs: no version of $pkg downloaded (see $dir.log)" >&2
  exit 1
}

# The libraries are compiled the way emscripten's own ports build them:
# their C sources straight through emcc with the configuration the page
# needs written down here, so no configure script or CMake project probes
# the compiler hundreds of times (SDL2's CMake checks alone took minutes).
# Only the sources behind what the game calls are compiled; a source left
# out that is needed after all fails the game's link, which lists the
# missing symbol.
BUILD="$CACHE/build"
# For size: see cmake/Web.cmake.
CFLAGS_ALL=(-Oz -DNDEBUG -w)
# SDL's companions: SDL's headers and the others in the prefix, and SDL's
# own build markers.
SDL_FLAGS=(-DBUILD_SDL -I"$PREFIX/include/SDL2" -I"$PREFIX/include")

# Compiles sources (paths relative to the current folder) JOBS at a time
# and archives them as lib<name>.a in the prefix.
#   archive NAME [FLAG...] -- SOURCE...
archive() {
  local name="$1" flags=()
  shift
  while [ "$1" != -- ]; do
    flags+=("$1")
    shift
  done
  shift
  local objects="$BUILD/objects/$name"
  rm -rf "$objects" && mkdir -p "$objects"
  printf '%s\n' "$@" | xargs -P "$JOBS" -I{} "$BUILD/cc" "$objects" {} "${CFLAGS_ALL[@]}" "${flags[@]}"
  rm -f "$PREFIX/lib/lib$name.a"
  emar rcs "$PREFIX/lib/lib$name.a" "$objects"/*.o
}

# Goes to a package's unpacked source tree.
enter() {
  local tree
  tree="$(fetch "$1")"
  cd "$tree"
}

# Goes to a copy of a package's listed folders in the build folder, for the
# libraries whose configuration headers are edited.
enter_copy() {
  local tree to="$BUILD/$1" part
  tree="$(fetch "$1")"
  shift
  rm -rf "$to" && mkdir -p "$to"
  for part in "$@"; do cp -a "$tree/$part" "$to/"; done
  cd "$to"
}

# Turns `#define NAME` lines of a header off, failing if one is not there
# (a newer source whose header moved on).
undefine() {
  local header="$1" name
  shift
  for name in "$@"; do
    grep -q "^#define $name\b" "$header" || { echo "no #define $name in $header" >&2; return 1; }
    sed -i "s|^#define $name\b.*|#undef $name /* off for the page */|" "$header"
  done
}

step() {
  local name="$1" t0=$SECONDS
  shift
  echo "web libs: building $name" >&2
  # In the background rather than under `if`, where bash would ignore set -e.
  (
    set -e
    "$@"
  ) >"$CACHE/logs/$name.log" 2>&1 &
  if ! wait $!; then
    tail -n 40 "$CACHE/logs/$name.log" >&2
    echo "web libs: $name failed (log: $CACHE/logs/$name.log)" >&2
    exit 1
  fi
  echo "web libs: $name built in $((SECONDS - t0)) s" >&2
}

# zlib: inflating only, for libpng (nothing in the page compresses).
build_zlib() {
  enter zlib
  archive z -- adler32.c crc32.c inffast.c inflate.c inftrees.c zutil.c
  install -m 644 zlib.h zconf.h "$PREFIX/include/"
}

# libpng: reading only (the game loads PNG pictures and saves none), its
# shipped configuration, told the zlib it is built with.
build_libpng() {
  enter libpng1.6
  local vernum
  vernum="$(sed -n 's/^#define ZLIB_VERNUM //p' "$PREFIX/include/zlib.h")"
  sed "s/^#define PNG_ZLIB_VERNUM .*/#define PNG_ZLIB_VERNUM $vernum/" scripts/pnglibconf.h.prebuilt >"$PREFIX/include/pnglibconf.h"
  archive png16 -I"$PREFIX/include" -- png.c pngerror.c pngget.c pngmem.c pngread.c pngrio.c pngrtran.c pngrutil.c \
    pngset.c pngtrans.c
  install -m 644 png.h pngconf.h "$PREFIX/include/"
}

# FreeType: TrueType outlines (sfnt and truetype), the anti-aliased
# rasteriser SDL_ttf's blended text uses, and the auto-hinter, which hints
# the game's face as the desktop's FreeType does. No compressed or
# resource-fork fonts, no colour SVG glyphs, so no zlib either.
build_freetype() {
  enter_copy freetype include src
  cat >include/freetype/config/ftmodule.h <<'MODULES'
FT_USE_MODULE( FT_Module_Class, autofit_module_class )
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
MODULES
  undefine include/freetype/config/ftoption.h FT_CONFIG_OPTION_USE_LZW FT_CONFIG_OPTION_USE_ZLIB \
    FT_CONFIG_OPTION_MAC_FONTS FT_CONFIG_OPTION_GUESSING_EMBEDDED_RFORK FT_CONFIG_OPTION_SVG
  archive freetype -DFT2_BUILD_LIBRARY -Iinclude -- src/base/ftbase.c src/base/ftbitmap.c src/base/ftdebug.c \
    src/base/ftglyph.c src/base/ftinit.c src/base/ftstroke.c src/base/ftsynth.c src/base/ftsystem.c \
    src/autofit/autofit.c src/sfnt/sfnt.c src/smooth/smooth.c src/truetype/truetype.c
  mkdir -p "$PREFIX/include/freetype2"
  cp -a include/ft2build.h include/freetype "$PREFIX/include/freetype2/"
}

# libogg: the Ogg container, with the integer types its configure script
# would find for wasm32.
build_libogg() {
  enter libogg
  mkdir -p "$PREFIX/include/ogg"
  cat >"$PREFIX/include/ogg/config_types.h" <<'TYPES'
#ifndef __CONFIG_TYPES_H__
#define __CONFIG_TYPES_H__
#include <stdint.h>
typedef int16_t ogg_int16_t;
typedef uint16_t ogg_uint16_t;
typedef int32_t ogg_int32_t;
typedef uint32_t ogg_uint32_t;
typedef int64_t ogg_int64_t;
typedef uint64_t ogg_uint64_t;
#endif
TYPES
  install -m 644 include/ogg/ogg.h include/ogg/os_types.h "$PREFIX/include/ogg/"
  archive ogg -I"$PREFIX/include" -- src/bitwise.c src/framing.c
}

# libvorbis and vorbisfile: decoding the tune; no encoder (vorbisenc) and
# none of the tools.
build_libvorbis() {
  enter libvorbis
  mkdir -p "$PREFIX/include/vorbis"
  install -m 644 include/vorbis/codec.h include/vorbis/vorbisfile.h "$PREFIX/include/vorbis/"
  archive vorbis -Ilib -I"$PREFIX/include" -- lib/analysis.c lib/bitrate.c lib/block.c lib/codebook.c \
    lib/envelope.c lib/floor0.c lib/floor1.c lib/info.c lib/lookup.c lib/lpc.c lib/lsp.c lib/mapping0.c lib/mdct.c \
    lib/psy.c lib/registry.c lib/res0.c lib/sharedbook.c lib/smallft.c lib/synthesis.c lib/window.c
  archive vorbisfile -I"$PREFIX/include" -- lib/vorbisfile.c
}

# SDL2 with the configuration SDL ships for emscripten (no threads, no
# CPU feature probing, haptics or HIDAPI), less what the page never uses:
# the disk and silent sound drivers and the battery state. Video through
# the canvas with the WebGL (GLES2) and software renderers, sound, events,
# timers, keyboard, mouse and touch, joysticks and game controllers stay.
# Locales and opening URLs take SDL's stand-ins; shared objects cannot be
# loaded, as in SDL's own emscripten build.
build_sdl2() {
  enter_copy libsdl2 include src
  local config=include/SDL_config_emscripten.h
  undefine "$config" SDL_AUDIO_DRIVER_DISK SDL_AUDIO_DRIVER_DUMMY SDL_POWER_EMSCRIPTEN SDL_LOADSO_DLOPEN
  # The page's own lines go before the header's closing #endif.
  grep -q '^#endif /\* _SDL_config_emscripten_h_ \*/' "$config"
  sed -i 's|^#endif /\* _SDL_config_emscripten_h_ \*/|#define SDL_POWER_DISABLED 1\
#define SDL_LOADSO_DISABLED 1\
#define SDL_LOADSO_DUMMY 1\
\n&|' "$config"
  local sources=() dir
  for dir in src src/atomic src/audio src/cpuinfo src/dynapi src/events src/file src/haptic src/joystick src/locale \
    src/misc src/power src/render src/render/opengles2 src/render/software src/sensor src/stdlib src/thread \
    src/timer src/video src/video/yuv2rgb src/audio/emscripten src/video/emscripten src/joystick/emscripten \
    src/filesystem/emscripten src/timer/unix src/thread/generic src/haptic/dummy src/sensor/dummy \
    src/loadso/dummy src/locale/dummy src/misc/dummy; do
    sources+=("$dir"/*.c)
  done
  archive SDL2 -Iinclude -idirafter src/video/khronos -fno-strict-aliasing -- "${sources[@]}"
  mkdir -p "$PREFIX/include/SDL2"
  install -m 644 include/*.h "$PREFIX/include/SDL2/"
}

# SDL2_image: PNG through libpng, loading only.
build_sdl2_image() {
  enter libsdl2-image
  # IMG.c asks every format's file whether a picture is theirs: those of
  # formats left out answer no.
  archive SDL2_image "${SDL_FLAGS[@]}" -DLOAD_PNG -DSDL_IMAGE_SAVE_PNG=0 -DSDL_IMAGE_USE_COMMON_BACKEND -- IMG.c \
    IMG_avif.c IMG_bmp.c IMG_gif.c IMG_jpg.c IMG_jxl.c IMG_lbm.c IMG_pcx.c IMG_png.c IMG_pnm.c IMG_qoi.c IMG_svg.c \
    IMG_tga.c IMG_tif.c IMG_webp.c IMG_xcf.c IMG_xpm.c IMG_xv.c
  install -m 644 SDL_image.h "$PREFIX/include/SDL2/"
}

# SDL2_mixer: WAV sounds and the Ogg Vorbis tune (through vorbisfile).
build_sdl2_mixer() {
  enter libsdl2-mixer
  archive SDL2_mixer "${SDL_FLAGS[@]}" -DMUSIC_WAV -DMUSIC_OGG -Iinclude -Isrc -Isrc/codecs -- src/mixer.c \
    src/music.c src/utils.c src/effect_position.c src/effect_stereoreverse.c src/effects_internal.c \
    src/codecs/load_aiff.c src/codecs/load_voc.c src/codecs/mp3utils.c src/codecs/music_wav.c src/codecs/music_ogg.c
  install -m 644 include/SDL_mixer.h "$PREFIX/include/SDL2/"
}

# SDL2_ttf: FreeType alone (no HarfBuzz shaping).
build_sdl2_ttf() {
  enter libsdl2-ttf
  archive SDL2_ttf "${SDL_FLAGS[@]}" -DTTF_USE_HARFBUZZ=0 -I"$PREFIX/include/freetype2" -- SDL_ttf.c
  install -m 644 SDL_ttf.h "$PREFIX/include/SDL2/"
}

T0=$SECONDS
need_packages emscripten dpkg-dev cmake make
enable_sources
export NODE_PATH=/usr/share/nodejs # emcc's JS optimizer needs acorn from there

rm -rf "$CACHE"
mkdir -p "$PREFIX/lib" "$PREFIX/include" "$BUILD" "$CACHE/logs"
# One object per source, named after the source's path (several libraries
# have files of the same name in different folders).
cat >"$BUILD/cc" <<'CC'
#!/bin/sh
# cc FOLDER SOURCE FLAG...
folder="$1" source="$2"
shift 2
exec emcc -c "$source" -o "$folder/$(printf %s "$source" | tr / _).o" "$@"
CC
chmod +x "$BUILD/cc"
step zlib build_zlib
step sdl2 build_sdl2
step libpng build_libpng
step freetype build_freetype
step libogg build_libogg
step libvorbis build_libvorbis
step sdl2_image build_sdl2_image
step sdl2_mixer build_sdl2_mixer
step sdl2_ttf build_sdl2_ttf
rm -rf "$BUILD"
date -u >"$STAMP"
echo "web libs: all built in $((SECONDS - T0)) s into $PREFIX" >&2
echo "$PREFIX"
