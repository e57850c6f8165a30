#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz, the whole tree instrumented) and runs each
# for SECONDS (default 10) from a copy of its seed corpus in a temporary folder, so nothing is
# written into the repository. Prints one line per target; exits non-zero when any target crashes.
# After a crash the run's temporary folder (named in the summary) keeps the logs and crash inputs;
# once the fault is fixed, copy the crash input into fuzz/corpus/<target>/ so the ordinary tests
# replay it from then on (fuzz_replay.<target>).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=build/fuzz
targets=(film_term lang ini settings update raw_geometry firmware sim_config cli_options)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORIN_FUZZ=ON -DQUORIN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target quorin_fuzz_all -j "$(nproc)"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorin-fuzz-run-XXXXXX")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
summary=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp -r "fuzz/corpus/$t/." "$work/$t/corpus/"
  # close_fd_mask=1: the readers' own reports on standard output would drown the log.
  # The targets' own temporary folders go under the run's folder too, so a crash leaves nothing
  # behind in /tmp but the run's folder it names.
  if TMPDIR="$work/$t" "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -close_fd_mask=1 -rss_limit_mb=2048 \
       -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" >"$work/$t/log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$work/$t/log" | tail -1 | grep -o '[0-9]*' || echo "?")
    summary+=("$(printf '%-14s ok     %s runs in %ss' "$t" "$runs" "$seconds")")
  else
    failed=1
    summary+=("$(printf '%-14s CRASH  see %s' "$t" "$work/$t/log")")
    tail -40 "$work/$t/log" >&2
  fi
done
printf '%s\n' "${summary[@]}"
if [ "$failed" = 0 ]; then
  rm -rf "$work"
fi
exit "$failed"
