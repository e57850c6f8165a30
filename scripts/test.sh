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
