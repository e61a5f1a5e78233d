#!/bin/sh
# Restarts the Quorvex service that runs from this folder: through systemd
# when it is the installed service, else by stopping it and leaving a mark
# for scripts/run-service.sh, which then starts it again.
dir=$(cd "$(dirname "$0")" && pwd -P)
main=$(systemctl show --property=MainPID --value QuorvexService.service 2>/dev/null || true)
for p in /proc/[0-9]*; do
  [ "$(readlink "$p/exe" 2>/dev/null)" = "$dir/QuorvexSrv" ] || continue
  pid=${p#/proc/}
  if [ "$pid" = "$main" ]; then
    exec systemctl --no-block restart QuorvexService.service
  fi
  touch "$dir/.restart"
  kill -TERM "$pid"
done
