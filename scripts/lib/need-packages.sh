#!/bin/sh
# The one check of which Debian packages are missing, for every script that
# needs some: as root it installs them, otherwise it names them and fails.
#
#   sh scripts/lib/need-packages.sh [--check] WHO PACKAGE[:COMMAND]...
#
# WHO starts every message. PACKAGE:COMMAND also counts as there when
# COMMAND is on PATH from elsewhere (NodeSource's nodejs brings its own npm).
# --check never installs, even as root: the tests and benchmarks say what is
# missing and leave the machine alone.
set -eu
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: sh $0 [--check] WHO PACKAGE[:COMMAND]..." >&2
  exit 2
fi
who=$1
shift
missing=""
for entry in "$@"; do
  package=${entry%%:*}
  command=${entry#"$package"}
  command=${command#:}
  if [ -n "$command" ] && command -v "$command" >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$check" = 1 ] || [ "$(id -u)" != 0 ]; then
  echo "$who: missing Debian packages:$missing" >&2
  echo "$who: install them as root (apt-get install --no-install-recommends$missing) and try again" >&2
  exit 1
fi
echo "$who: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
# shellcheck disable=SC2086 # one word a package
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing
