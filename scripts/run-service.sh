#!/usr/bin/env bash
# Installs what is missing, builds the programs (release) and runs the transfer
# service in the foreground on the loopback address, as systemd would start it;
# Ctrl+C stops it. What the program folder lacks is made first: a TLS set of
# the site's own, the restart script and an ini file that puts both servers on
# 127.0.0.1. Files that are there already are left as they are.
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
program=$(cd "$(dirname "$service")" && pwd)

# The TLS set both socket servers present: an authority of the site's own and
# the server's certificate signed by it.
scripts/make-tls-set.sh "$program"

# The service restarts itself once a day (and on an operator's request) by
# running this script, which has to stop and start it.
if [ ! -f "$program/Restart.cmd" ]; then
  install -m 755 scripts/Restart.cmd "$program/"
fi

# The desktop client built beside it checks the service's certificate against
# the authorities of its own program folder: give it the site's authority. A
# partner's authority is appended to this file as well as to the service's,
# for the connection test that the client runs itself (see the README).
client="$build/client/main"
if [ -d "$client" ] && [ ! -f "$client/cacert.pem" ]; then
  install -m 644 "$program/cacert.pem" "$client/"
fi

if [ ! -f "$program/QuorvexSrv.ini" ]; then
  printf '[ServiceSocket]\nIP=127.0.0.1\nPort=15091\n\n[WebSocket]\nIP=127.0.0.1\nPort=15092\n' \
    >"$program/QuorvexSrv.ini"
fi

# As the systemd unit does: the tables load into a heap of large pages.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"

# A restart the service asked for ends it with exit code 3: start it again.
while :; do
  status=0
  "$service" "$@" || status=$?
  [ "$status" -eq 3 ] || exit "$status"
  echo "Restarting the service..."
done
