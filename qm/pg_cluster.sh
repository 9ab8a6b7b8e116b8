#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests of libvxic32.so: initdb and
# pg_ctl on a Unix socket only (no TCP port), in a private directory.
#
#   pg_cluster.sh start DIR SOCKETDIR   # a fresh cluster (an old one in DIR is stopped and removed)
#   pg_cluster.sh stop DIR              # a fast shutdown; then DIR and SOCKETDIR are removed
#   pg_cluster.sh crash DIR             # an immediate shutdown, as a killed server (no checkpoint)
#   pg_cluster.sh restart DIR           # starts the cluster in DIR again after a crash
#
# The server refuses to run as root, so under root it runs as the `postgres`
# user (or `nobody`), which owns the data directory and SOCKETDIR. The data
# lie in DIR/data, or in SOCKETDIR/data when that user cannot reach DIR (a
# build tree under a private home directory); DIR/datadir names the place. The superuser role of the
# cluster is `vxtest`, trusted on the socket: the tests connect with
# "host=SOCKETDIR user=vxtest dbname=postgres".
set -euo pipefail

cmd=${1:?usage: pg_cluster.sh start|stop|crash|restart DIR [SOCKETDIR]}
dir=${2:?no cluster directory}

bindir=""
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do bindir=$d; done
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "pg_cluster.sh: no PostgreSQL server binaries under /usr/lib/postgresql/*/bin" >&2
  exit 1
fi

as_owner() { # runs the server tools as an unprivileged user when root
  if [ "$(id -u)" -eq 0 ]; then
    local user=postgres
    getent passwd postgres >/dev/null || user=nobody
    runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}
owner_user() {
  if [ "$(id -u)" -ne 0 ]; then id -un; elif getent passwd postgres >/dev/null; then echo postgres; else echo nobody; fi
}

data=$dir/data
[ -f "$dir/datadir" ] && data=$(cat "$dir/datadir")
log=$data/server.log

case $cmd in
  start)
    sock=${3:?no socket directory}
    if [ -f "$data/postmaster.pid" ]; then as_owner "$bindir/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true; fi
    rm -rf "$data" "$dir"
    mkdir -p "$dir" "$sock"
    [ -d "$sock/data" ] && rm -rf "$sock/data"
    user=$(owner_user)
    data=$dir/data
    if [ "$(id -u)" -eq 0 ]; then
      chown "$user" "$sock"
      # The server's user must reach its data through every directory above them.
      if ! runuser -u "$user" -- test -x "$dir"; then data=$sock/data; fi
      mkdir -p "$data"
      chown "$user" "$data"
    fi
    mkdir -p "$data"
    chmod 0700 "$data"
    chmod 0755 "$sock"
    echo "$data" >"$dir/datadir"
    echo "$sock" >"$dir/socketdir"
    log=$data/server.log
    as_owner "$bindir/initdb" -D "$data" -U vxtest --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    cat >>"$data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$sock'
unix_socket_permissions = 0777
max_connections = 200
shared_buffers = 64MB
fsync = on
synchronous_commit = on
log_min_messages = warning
EOF
    as_owner "$bindir/pg_ctl" -D "$data" -l "$log" -w -t 60 start >/dev/null || { cat "$log" >&2; exit 1; }
    ;;
  stop)
    if [ -f "$data/postmaster.pid" ]; then as_owner "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true; fi
    sock=""
    [ -f "$dir/socketdir" ] && sock=$(cat "$dir/socketdir")
    rm -rf "$data" "$dir"
    # The socket directory goes too (the server removed its socket).
    if [ -n "$sock" ]; then rm -rf "$sock"; fi
    ;;
  crash)
    as_owner "$bindir/pg_ctl" -D "$data" -m immediate -w stop >/dev/null
    ;;
  restart)
    as_owner "$bindir/pg_ctl" -D "$data" -l "$log" -w -t 60 start >/dev/null || { cat "$log" >&2; exit 1; }
    ;;
  *)
    echo "pg_cluster.sh: unknown command $cmd" >&2
    exit 2
    ;;
esac
