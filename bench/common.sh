# Start shared by the bench scripts (sourced, not run): the repository root, the release build of the
# targets a bench runs, the tools it needs and its work folder.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# bench_build TARGET...: configures build/release when it has no build files yet, builds the targets
# there and sets bench_bin to its bin folder.
bench_build() {
    local build="$root/build/release"
    if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$build" --target "$@" -j2 >/dev/null
    bench_bin="$build/bin"
}

# bench_cli: sets QUORIN_CLI to the release build's quorin-cli (built first) unless it is set.
bench_cli() {
    if [[ -z "${QUORIN_CLI:-}" ]]; then
        bench_build quorin-cli
        QUORIN_CLI="$bench_bin/quorin-cli"
    fi
}

# bench_need TOOL...: stops with "<script>: TOOL is missing" when a tool is not on the PATH.
# bench_scanner: sets QUORIN_BIN (absolute) to the folder of quorin-cli and the simulated scanner,
# building both in the release tree first unless it is set, and cli to its quorin-cli.
bench_scanner() {
    if [[ -z "${QUORIN_BIN:-}" ]]; then
        bench_build quorin-cli KV10
        QUORIN_BIN="$bench_bin"
    fi
    QUORIN_BIN="$(cd "$QUORIN_BIN" && pwd)"
    cli="$QUORIN_BIN/quorin-cli"
}
bench_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is missing" >&2; exit 1; }
    done
}

# bench_enter_work: enters $WORK (made when missing, kept) or a new temporary folder (removed on
# exit); `work` holds its absolute path.
bench_enter_work() {
    work="${WORK:-$(mktemp -d)}"
    mkdir -p "$work"
    [[ -n "${WORK:-}" ]] || trap 'rm -rf "$work"' EXIT
    work="$(cd "$work" && pwd)"
    cd "$work"
}
