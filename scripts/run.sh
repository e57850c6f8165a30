#!/usr/bin/env bash
# Installs what is missing, builds Quorin and starts it against the simulated scanner.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release
exec build/release/bin/quorin "$@"
