#!/usr/bin/env bash
# The web page's test: builds the page with Emscripten (build-web/sorak.html,
# one file) and the native tools, makes the test images, and drives the page
# in headless Chromium, opened from disk and served, to compare its listing,
# files, ZIP and put-back image with what d88info, sorak and sorak --put
# print and write, by plan and by each disk's own files (--files), and its
# blank, raw-made and header-edited images with d88make's. Exits
# non-zero on any failure.
# Screenshots go to $ARTIFACT_DIR (default build-web/artifacts).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=2

. .ci/need-packages.sh
need emscripten; need node-acorn; need chromium; need cmake; need g++; need python3
# Any Node.js with its npm will do (a Node.js from elsewhere carries its own).
command -v npm >/dev/null 2>&1 || { need nodejs; need npm; }
install_needed
# Emscripten's optimizer needs acorn, which Debian installs where only its
# own Node.js looks.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

echo "== web: the page, built with Emscripten"
emcmake cmake -S . -B build-web >/dev/null
cmake --build build-web -j"$jobs" --target web
test -s build-web/sorak.html || { echo "build-web/sorak.html is missing"; exit 1; }
echo "build-web/sorak.html: $(stat -c %s build-web/sorak.html) bytes"

echo "== web: the native tools and the test images"
# The tools and the image builder only: the tests are not this stage's.
cmake -S . -B build-web-native -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-web-native -j"$jobs" --target sorak d88info d88make make_sample_image d88_builder
images=build-web-native/web-test-images
rm -rf "$images"
mkdir -p "$images"
g++ -std=c++17 -O1 -Wall -Wextra -Wshadow -Wconversion -Wpedantic -Werror \
  -I tests/support web/test/make_web_test_images.cpp build-web-native/tests/libd88_builder.a \
  -o build-web-native/make_web_test_images
build-web-native/make_web_test_images "$images"
build-web-native/tests/make_sample_image "$images/sample.d88"
# Empty file systems, as d88make lays them out, to put files into; and the
# FAT12 showcase write-protected, which only --force writes.
d88make=build-web-native/programs/d88make/d88make
"$d88make" --blank=2hd --fs=fat12 "$images/blank-fat12.d88" >/dev/null
"$d88make" --blank=2d --fs=hu-basic "$images/blank-hu-basic.d88" >/dev/null
"$d88make" --from="$images/fat12.d88" -d 0 --protect=on "$images/fat12-protected.d88" >/dev/null
# Not an image: a text file longer than a disk header, as a README dropped by
# mistake would be.
for _ in $(seq 40); do echo "This is a text file, not a disk image: it has no D88 header."; done \
  >"$images/not-an-image.d88"
# Too short to hold a disk header at all.
echo "no disk here" >"$images/short.d88"

echo "== web: headless Chromium"
(cd web/test && npm ci --no-audit --no-fund --loglevel=error)
artifacts=${ARTIFACT_DIR:-$root/build-web/artifacts}
mkdir -p "$artifacts"
PAGE="$root/build-web/sorak.html" SORAK="$root/build-web-native/programs/sorak/sorak" \
  D88INFO="$root/build-web-native/programs/d88info/d88info" \
  D88MAKE="$root/build-web-native/programs/d88make/d88make" \
  IMAGES="$root/$images" \
  ARTIFACT_DIR="$artifacts" CHROMIUM=/usr/bin/chromium \
  node web/test/browser_test.js
echo "screenshots in $artifacts"
