#!/bin/sh
# Installs the Debian packages that building, playing and testing need.
# Only what is missing is installed; nothing happens when all are there.
set -e
PACKAGES="build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev
libfontconfig-dev fonts-ipafont-gothic libgtest-dev libbenchmark-dev xvfb xdotool imagemagick x11-utils
clang clang-format libclang-rt-14-dev python3 python3-pil python3-numpy sox abcmidi fluidsynth fluid-soundfont-gm"
MISSING=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    MISSING="$MISSING $p"
  fi
done
[ -z "$MISSING" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "deps: missing Debian packages:$MISSING" >&2
  echo "deps: run 'sudo make deps' (or install them with apt-get) and try again" >&2
  exit 1
fi
echo "deps: installing$MISSING"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $MISSING
