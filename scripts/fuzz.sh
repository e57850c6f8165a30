#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz, the whole tree instrumented) and runs each from
# a copy of its seed corpus in a temporary folder, so nothing is written into the repository. Prints
# one line per target; exits non-zero when any target crashes.
#   scripts/fuzz.sh [SECONDS]  explores: each target for SECONDS (default 10) with a random seed.
#   scripts/fuzz.sh --ci       the test run's short stage: a fixed seed and a fixed number of runs per
#                              target (about 10-20 s each on two cores) instead of a time limit, so
#                              the inputs tried depend neither on the clock nor on the machine's speed.
# After a crash the run's temporary folder (named in the summary) keeps the logs and crash inputs;
# once the fault is fixed, copy the crash input into fuzz/corpus/<target>/ so the ordinary tests
# replay it from then on (fuzz_replay.<target>).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=explore
seconds=10
if [ "${1:-}" = "--ci" ]; then
  mode=ci
elif [ -n "${1:-}" ]; then
  seconds=$1
fi
build=build/fuzz
targets=(film_term lang ini settings update raw_geometry firmware sim_config cli_options)
# Runs per target in the fixed-seed stage (inputs executed, the corpus replay included), sized to
# 10-20 s each: the targets differ a hundredfold in the cost of one input.
declare -A ci_runs=(
  [film_term]=8000 [lang]=50000 [ini]=25000 [settings]=15000 [update]=800000
  [raw_geometry]=30000 [firmware]=60000 [sim_config]=15000 [cli_options]=400000
)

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
  if [ "$mode" = ci ]; then
    # -timeout: an input that takes this long is a hang, reported as a failure.
    limit=(-seed=1 -runs="${ci_runs[$t]}" -timeout=30)
  else
    limit=(-max_total_time="$seconds")
  fi
  # close_fd_mask=1: the readers' own reports on standard output would drown the log.
  # The targets' own temporary folders go under the run's folder too, so a crash leaves nothing
  # behind in /tmp but the run's folder it names.
  start=$SECONDS
  if TMPDIR="$work/$t" "$build/fuzz/${t}_fuzz" "${limit[@]}" -close_fd_mask=1 -rss_limit_mb=2048 \
       -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" >"$work/$t/log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$work/$t/log" | tail -1 | grep -o '[0-9]*' || echo "?")
    summary+=("$(printf '%-14s ok     %s runs in %ss' "$t" "$runs" "$((SECONDS - start))")")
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
