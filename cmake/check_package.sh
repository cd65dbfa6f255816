#!/bin/sh
# Checks a built Debian package of sinkmark: the files it installs, its
# control fields, and that the tool and the manual page inside it carry the
# project version, and that the tool finds GDAL's module where the package
# puts it.
# Usage: check_package.sh PACKAGE.deb [VERSION]
# VERSION defaults to the project version in the top-level CMakeLists.txt.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 PACKAGE.deb [VERSION]" >&2
  exit 2
fi
deb=$1
if [ ! -f "$deb" ]; then
  echo "check_package: $deb: no such file" >&2
  exit 1
fi
if [ $# -eq 2 ]; then
  version=$2
else
  root=$(cd "$(dirname "$0")/.." && pwd)
  version=$(sed -n 's/^project(sinkmark VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  if [ -z "$version" ]; then
    echo "check_package: no project version found in $root/CMakeLists.txt" >&2
    exit 1
  fi
fi

failures=0
fail() {
  echo "check_package: $deb: $*" >&2
  failures=$((failures + 1))
}

# The file list: the sixth column of dpkg-deb -c is the path.
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
module=./usr/lib/sinkmark/sinkmark_gdal.so
for path in ./usr/bin/sinkmark "$module" ./usr/share/man/man1/sinkmark.1.gz; do
  printf '%s\n' "$files" | grep -qxF "$path" || fail "does not install $path"
done

package=$(dpkg-deb -f "$deb" Package)
[ "$package" = sinkmark ] || fail "Package is '$package', not 'sinkmark'"
package_version=$(dpkg-deb -f "$deb" Version)
[ "$package_version" = "$version" ] || fail "Version is '$package_version', not '$version'"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libc6*) ;;
  *) fail "Depends '$depends' does not name libc6" ;;
esac
case "$depends" in
  *libgdal*) ;;
  *) fail "Depends '$depends' does not name GDAL's library" ;;
esac

# The payload: the tool reports the version, and the page is whole and shows it.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
if [ -x "$unpacked/usr/bin/sinkmark" ]; then
  reported=$("$unpacked/usr/bin/sinkmark" --version) || fail "sinkmark --version failed"
  [ "$reported" = "sinkmark $version" ] ||
    fail "sinkmark --version prints '$reported', not 'sinkmark $version'"
fi
# A raster grid loads the module: the tool finds it from its own folder.
if [ -x "$unpacked/usr/bin/sinkmark" ]; then
  # One cell of 7.0 as a 32-bit real, little-endian, and its EHdr header.
  printf '\000\000\340\100' >"$unpacked/dem.bil"
  printf 'NROWS 1\nNCOLS 1\nNBANDS 1\nNBITS 32\nPIXELTYPE FLOAT\nBYTEORDER I\n' >"$unpacked/dem.hdr"
  printf '0 0 1 0 0 0 0\n' >"$unpacked/roads.txt"
  : >"$unpacked/streams.txt"
  (cd "$unpacked" && ./usr/bin/sinkmark dem.bil streams.txt roads.txt tagged.txt 0 0 2>err.txt) ||
    fail "the packaged tool does not read a raster: $(cat "$unpacked/err.txt")"
  grep -q SINK "$unpacked/tagged.txt" 2>/dev/null || fail "the packaged tool tagged no sink on a raster"
fi
page=$unpacked/usr/share/man/man1/sinkmark.1.gz
if [ -f "$page" ]; then
  if ! gzip -t "$page" 2>/dev/null; then
    fail "sinkmark.1.gz is not a whole gzip file"
  elif ! gzip -dc "$page" | grep -q "^\.TH SINKMARK 1 .*\"sinkmark $version\""; then
    fail "the manual page does not show version $version"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "check_package: $deb: $failures check(s) failed" >&2
  exit 1
fi
echo "check_package: $deb: sinkmark $version, binary, GDAL's module and manual page in place"
