#!/usr/bin/env bash
# Benchmark: the start of `quorin-cli version` (load the shared libraries, run the static
# initialisers, print one line, exit) against a plain C program that prints one line, compiled here
# with the system compiler. Prints both means, the ratios quorin-cli / C of wall and CPU time (on a
# loaded machine the CPU time is the steadier one) and how many shared libraries quorin-cli loads (of
# them wxWidgets' own).
#
#   bench/start.sh                          builds build/release (quorin-cli) unless QUORIN_CLI is set
#   QUORIN_CLI=path RUNS=200 WORK=/tmp/dir bench/start.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh" --bench  # hyperfine

runs="${RUNS:-200}"
bench_cli
QUORIN_CLI="$(cd "$(dirname "$QUORIN_CLI")" && pwd)/$(basename "$QUORIN_CLI")"
bench_need hyperfine cc ldd python3

bench_enter_work
# A private home, so the program's start never reads or writes the user's own settings.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"

printf '#include <stdio.h>\nint main(void) { puts("1.00"); return 0; }\n' > hello.c
cc -O2 -o hello hello.c

libs="$(ldd "$QUORIN_CLI" | grep -c '=>')"
wxlibs="$(ldd "$QUORIN_CLI" | grep -c 'libwx_')"
echo "quorin-cli loads $libs shared libraries ($wxlibs of wxWidgets): $(ldd "$QUORIN_CLI" | grep -o 'libwx_[a-z0-9_]*' | sort -u | tr '\n' ' ')"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

hyperfine --runs "$runs" --warmup 10 -N --export-json start.json \
    -n quorin-cli "$QUORIN_CLI version" -n c "$work/hello" >/dev/null
python3 - start.json <<'EOF'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
q, c = r["quorin-cli"], r["c"]
ms = lambda x: f'{x["mean"] * 1000:.2f} ms (sd {x["stddev"] * 1000:.2f}, user {x["user"] * 1000:.2f}, system {x["system"] * 1000:.2f})'
print(f'quorin-cli version: {ms(q)}')
print(f'C hello:            {ms(c)}')
cpu = lambda x: x["user"] + x["system"]
print(f'ratio quorin-cli / C: {q["mean"] / c["mean"]:.1f} wall, {cpu(q) / cpu(c):.1f} CPU (user + system)')
EOF
