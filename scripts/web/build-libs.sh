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

CMAKE_COMMON=()
cmake_build() {
  local name="$1" src="$2"
  shift 2
  [ -d "$src" ] || return 1 # its download failed
  local build="$CACHE/build/$name"
  rm -rf "$build"
  emcmake cmake -S "$src" -B "$build" "${CMAKE_COMMON[@]}" "$@"
  cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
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

build_zlib() {
  # Its CMake build wants win32/ files the Debian tarball drops.
  local src
  src="$(fetch zlib)"
  rm -rf "$CACHE/build/zlib" && cp -a "$src" "$CACHE/build/zlib"
  cd "$CACHE/build/zlib"
  CHOST=wasm32 emconfigure ./configure --static --prefix="$PREFIX"
  emmake make -j "$JOBS" libz.a
  install -m 644 libz.a "$PREFIX/lib/"
  install -m 644 zlib.h zconf.h "$PREFIX/include/"
}

build_libpng() {
  cmake_build libpng "$(fetch libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -Dld-version-script=OFF -DSKIP_INSTALL_PROGRAMS=ON
}

build_freetype() {
  # zlib required so freetype does not compile its own copy, which clashes
  # with libz.a when the game links both.
  cmake_build freetype "$(fetch freetype)" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

# libogg and libvorbis by their configure scripts: their CMake builds size
# types by reading compiled test programs, which fails on WebAssembly output.
autotools_build() {
  local name="$1" src="$2"
  shift 2
  [ -d "$src" ] || return 1 # its download failed
  rm -rf "$CACHE/build/$name" && cp -a "$src" "$CACHE/build/$name"
  cd "$CACHE/build/$name"
  emconfigure ./configure --host=wasm32 --prefix="$PREFIX" --disable-shared --enable-static "$@"
  emmake make -j "$JOBS"
  emmake make install
}

build_libogg() {
  autotools_build libogg "$(fetch libogg)"
}

build_libvorbis() {
  autotools_build libvorbis "$(fetch libvorbis)" --disable-docs --disable-examples --disable-oggtest
}

build_sdl2() {
  cmake_build sdl2 "$(fetch libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF
}

build_sdl2_image() {
  local off="" f
  for f in AVIF BMP GIF JPG JXL LBM PCX PNM QOI SVG TGA TIF WEBP XCF XPM XV; do off="$off -DSDL2IMAGE_$f=OFF"; done
  # shellcheck disable=SC2086
  cmake_build sdl2_image "$(fetch libsdl2-image)" -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_BACKEND_STB=OFF $off \
    -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF
}

build_sdl2_mixer() {
  local off="" f
  for f in CMD FLAC MOD MIDI MP3 OPUS; do off="$off -DSDL2MIXER_$f=OFF"; done
  # shellcheck disable=SC2086
  cmake_build sdl2_mixer "$(fetch libsdl2-mixer)" -DSDL2MIXER_WAVE=ON -DSDL2MIXER_VORBIS=VORBISFILE \
    -DSDL2MIXER_VORBIS_VORBISFILE_SHARED=OFF $off -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_SAMPLES=OFF -Dvorbisfile_LINK_LIBRARIES="$PREFIX/lib/libvorbis.a;$PREFIX/lib/libogg.a"
}

build_sdl2_ttf() {
  cmake_build sdl2_ttf "$(fetch libsdl2-ttf)" -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_SAMPLES=OFF
}

T0=$SECONDS
need_packages emscripten dpkg-dev cmake make
enable_sources
export NODE_PATH=/usr/share/nodejs # emcc's JS optimizer needs acorn from there
# Everything is found in the prefix and nowhere else.
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig"
export PKG_CONFIG_PATH="$PKG_CONFIG_LIBDIR"
CMAKE_COMMON=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$PREFIX"
  -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" -DZLIB_LIBRARY="$PREFIX/lib/libz.a"
  -DZLIB_INCLUDE_DIR="$PREFIX/include")
export CMAKE_BUILD_PARALLEL_LEVEL="$JOBS"

rm -rf "$CACHE"
mkdir -p "$PREFIX/lib" "$PREFIX/include" "$CACHE/build" "$CACHE/logs"
step zlib build_zlib
step sdl2 build_sdl2
step libpng build_libpng
step freetype build_freetype
step libogg build_libogg
step libvorbis build_libvorbis
step sdl2_image build_sdl2_image
step sdl2_mixer build_sdl2_mixer
step sdl2_ttf build_sdl2_ttf
rm -rf "$CACHE/build"
date -u >"$STAMP"
echo "web libs: all built in $((SECONDS - T0)) s into $PREFIX" >&2
echo "$PREFIX"
