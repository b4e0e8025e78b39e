# The no-googletest stage of .ci/run, run inside a mount namespace of its own
# (unshare -m): binds the empty folder EMPTY over each of GoogleTest's places
# given, then configures in OUT four ways, each with its log and status:
# default (tests on: must stop with the message), -DBUILD_TESTING=OFF (then
# builds the tools and runs the sample), the older -DSORAK_BUILD_TESTS=OFF,
# and as a subproject of a project that has its own tests on. A bind that
# fails leaves OUT/mount-failed naming the folder.
#   bash .ci/without-googletest.sh EMPTY OUT PLACE...   (JOBS: the build's jobs)
set -u
cd "$(dirname "$0")/.."
empty=$1 out=$2; shift 2
for d in "$@"; do
  if ! mount --bind "$empty" "$d"; then echo "$d" >"$out/mount-failed"; exit 0; fi
done
cmake -S . -B "$out/default" >"$out/default.log" 2>&1
echo $? >"$out/default.rc"
cmake -S . -B "$out/off" -DBUILD_TESTING=OFF >"$out/off.log" 2>&1 &&
  cmake --build "$out/off" -j"$JOBS" --target sorak d88info run-sample >>"$out/off.log" 2>&1
echo $? >"$out/off.rc"
cmake -S . -B "$out/alias" -DSORAK_BUILD_TESTS=OFF >"$out/alias.log" 2>&1
echo $? >"$out/alias.rc"
# Inside a project that has its own tests on, sorak's stay off.
mkdir -p "$out/parent"
printf '%s\n' 'cmake_minimum_required(VERSION 3.21)' 'project(parent C CXX)' 'include(CTest)' \
  "add_subdirectory(\"$PWD\" sorak)" >"$out/parent/CMakeLists.txt"
cmake -S "$out/parent" -B "$out/parent/build" >"$out/sub.log" 2>&1
echo $? >"$out/sub.rc"
