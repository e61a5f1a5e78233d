#!/usr/bin/env bash
# Installs what is missing, builds the programs (release) and runs the transfer
# service in the foreground, as systemd would start it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${QUORVEX_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

service="$build/service/main/QuorvexSrv"
if [ ! -x "$service" ]; then
  echo "Built every library; the service program is not part of this build yet."
  exit 0
fi
exec "$service" "$@"
