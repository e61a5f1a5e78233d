#!/bin/sh
# Restarts the Quorvex service of this folder whose process id is given; the
# service passes its own when it restarts itself. Several services may run
# from one folder with data folders of their own: the others go on.
#
# The service is stopped as systemd stops it. Having asked for the restart,
# it ends with exit code 3, on which the installed unit and
# scripts/run-service.sh start it again.
dir=$(cd "$(dirname "$0")" && pwd -P)
if [ $# -ne 1 ]; then
  echo "usage: $0 PID (of a QuorvexSrv of $dir)" >&2
  exit 2
fi
pid=$1
case $pid in
'' | *[!0-9]* | 0*)
  echo "$0: not a process id: $pid" >&2
  exit 2
  ;;
esac
# Only a process of this folder's program: the id may be stale and taken by
# another process meanwhile.
if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$dir/QuorvexSrv" ]; then
  echo "$0: process $pid is no QuorvexSrv of $dir" >&2
  exit 1
fi
kill -TERM "$pid"
