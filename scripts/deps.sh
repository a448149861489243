#!/bin/sh
# Installs the Debian packages a set of work needs; only what is missing is
# installed, and nothing happens when all are there.
#   sh scripts/deps.sh run      building and playing the game
#   sh scripts/deps.sh install  that, and making the icons for installing and packaging
#   sh scripts/deps.sh server   building and running the ranking server
#   sh scripts/deps.sh test     all that, and every test, benchmark and asset tool
set -e
RUN="build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev
libfontconfig-dev fonts-ipafont-gothic libcurl4-openssl-dev"
# GoogleTest and Benchmark; clang for the sanitizer build and libFuzzer;
# Xvfb, xdotool, ImageMagick, x11-utils and python3-xlib (which counts the
# frames drawn) for the real-window tests; the sound font and the tools
# that render the tune for the asset check; a window manager for the
# full-screen tests; the desktop entry and metadata validators; node for
# the page's unit tests; fonttools and vorbis-tools for the page's asset
# tools; lintian for the Debian package; GNU time for the start-up
# benchmark; python3-xlib also drives the key-to-screen benchmark; Mesa's
# OpenGL, as most desktops have it, for the test that the game keeps it out
# where no GPU draws; an HTTP client library and a Prometheus text parser
# for the ranking server's tests; a compiler cache that every clone on the
# machine shares.
TEST="libgtest-dev libbenchmark-dev clang clang-format libclang-rt-14-dev xvfb xdotool imagemagick x11-utils
python3 python3-pil python3-numpy python3-xlib sox abcmidi fluidsynth fluid-soundfont-gm openbox desktop-file-utils appstream lintian nodejs fonttools vorbis-tools time libgl1-mesa-dri
libcpp-httplib-dev python3-prometheus-client ccache"
# The ranking server's libraries and its database.
SERVER="build-essential cmake pkg-config libpqxx-dev libboost1.74-dev nlohmann-json3-dev postgresql"
# The icon maker of `make install` and `make package`.
INSTALL="python3 python3-pil"
case ${1:-test} in
  run) PACKAGES=$RUN ;;
  install) PACKAGES="$RUN $INSTALL" ;;
  server) PACKAGES=$SERVER ;;
  test) PACKAGES="$RUN $INSTALL $SERVER $TEST" ;;
  *)
    echo "usage: sh $0 run|install|server|test" >&2
    exit 2
    ;;
esac
# shellcheck disable=SC2086 # one word a package
exec sh "$(dirname "$0")/lib/need-packages.sh" deps $PACKAGES
