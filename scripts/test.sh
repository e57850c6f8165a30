#!/usr/bin/env bash
# Installs what is missing, builds Quorin twice (release, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test; GUI tests run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

scripts/build.sh release
echo "== release tests" >&2
# -noreset: Xvfb would otherwise reset when its last client leaves, and a test starting then fails
# to connect.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 600

scripts/build.sh asan
echo "== sanitizer tests" >&2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 900

# Every reader of outside data under libFuzzer (clang, AddressSanitizer and UBSan), briefly and with
# fixed seeds so the result depends only on the tree; scripts/fuzz.sh SECONDS explores for longer.
echo "== fuzz targets" >&2
scripts/fuzz.sh --ci

# The threads of the device controller and the pipelines under ThreadSanitizer: the device and
# pipeline tests, the long strip run and quorin-cli's series (a frame processed while the device
# scans the next one). scripts/tsan.supp lists what is suppressed and why.
echo "== ThreadSanitizer tests" >&2
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_TSAN=ON -DQUORIN_BUILD_GUI=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target test_device test_pipeline test_integration
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900 -L '^test_(device|pipeline)$'
ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900 -R '^(LoadStrip\.|ScanCli\.ASeries)'

# The window code (quorin_ui and its tests) under AddressSanitizer + UBSan with leak detection, in
# one process under Xvfb. scripts/lsan-ui.supp lists the toolkit's and system libraries' own leaks.
echo "== window tests under AddressSanitizer" >&2
cmake -S . -B build/asan-ui -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_SANITIZE=ON -DQUORIN_BUILD_GUI=ON >/dev/null
cmake --build build/asan-ui -j "$jobs" --target test_ui
# NO_AT_BRIDGE: GTK's accessibility bridge (a D-Bus connection kept to the end) is not under test.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-ui.supp print_suppressions=0"
(cd build/asan-ui/bin &&
  NO_AT_BRIDGE=1 QUORIN_PROGRAM_DIR="$PWD" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ./test_ui)
