#!/usr/bin/env bash
# Starts or stops a private nginx RTMP server on a loopback port.
#
#   rtmp_server.sh start DIR [PORT]   writes DIR/nginx.conf, starts nginx in the background,
#                                     waits until it accepts connections, prints the port
#   rtmp_server.sh stop DIR           stops the server started in DIR
#   rtmp_server.sh tls DIR RTMP_PORT CERT...
#                                     starts a TLS terminator in DIR in front of the RTMP
#                                     server on RTMP_PORT (nginx's stream module): one
#                                     loopback port per certificate CERT.pem (its key
#                                     CERT.key beside it); prints "CERT PORT" lines.
#                                     Stopped with stop DIR like the server.
#
# With RTMP_EDGE_OF=PORT the server is an edge of the origin on that
# loopback port: a stream played from it is pulled from the origin.
# RTMP_APP_DIRECTIVES adds directives to the application (tests: an
# on_publish hook, drop_idle_publisher).
#
# The server runs without a master process and keeps its pid, logs and temporary
# files inside DIR, so several can run side by side and none touches the system nginx.
set -euo pipefail

module=/usr/lib/nginx/modules/ngx_rtmp_module.so
stream_module=/usr/lib/nginx/modules/ngx_stream_module.so

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Run in a subshell before it execs: descriptors the caller left open (a
# lock, a pipe to a test) must not stay held by a long-lived server.
close_inherited_fds() {
  local fd n
  for fd in /proc/$BASHPID/fd/*; do
    n=${fd##*/}
    [ "$n" -gt 2 ] 2>/dev/null && eval "exec $n>&-" 2>/dev/null || true
  done
}

# The part of nginx.conf every server here shares: MODULE, no master
# process, pid and error log inside DIR.
conf_head() {
  cat <<CONF
load_module $1;
daemon off;
master_process off;
worker_processes 1;
pid $2/nginx.pid;
error_log $2/error.log warn;
events { worker_connections 256; }
CONF
}

start() {
  local dir=$1 given=${2:-} port attempt
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ -f "$module" ] || { echo "rtmp_server: $module is missing (run scripts/install_deps.sh)" >&2; exit 1; }
  local pull=""
  if [ -n "${RTMP_EDGE_OF:-}" ]; then
    pull="pull rtmp://127.0.0.1:$RTMP_EDGE_OF/live;"
  fi
  for attempt in 1 2 3 4 5; do
    port=${given:-$(free_port)}
    { conf_head "$module" "$dir"; cat <<CONF
rtmp {
    # One line per session when it ends: PUBLISH or PLAY, with the stream.
    access_log $dir/access.log;
    server {
        listen 127.0.0.1:$port;
        application live {
            live on;
            record off;
            $pull
            ${RTMP_APP_DIRECTIVES:-}
        }
    }
}
CONF
    } > "$dir/nginx.conf"
    if launch "$dir"; then echo "$port"; return 0; fi
    port_taken "$dir" && [ -z "$given" ] || break
  done
  failed "$dir"
}

# Starts nginx on DIR/nginx.conf and waits until it accepts on every port of
# its "listen" lines.
launch() {
  local dir=$1
  : > "$dir/error.log"
  (close_inherited_fds; exec nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log") \
    </dev/null >"$dir/stdout.log" 2>&1 &
  local server=$!
  echo "$server" > "$dir/server.pid"
  # With RTMP_SERVER_OWNER set (a test process), the server ends with its
  # owner even when the owner dies without stopping it.
  if [ -n "${RTMP_SERVER_OWNER:-}" ]; then
    (
      close_inherited_fds
      while kill -0 "$RTMP_SERVER_OWNER" 2>/dev/null && kill -0 "$server" 2>/dev/null; do sleep 1; done
      kill -KILL "$server" 2>/dev/null || true
    ) </dev/null >/dev/null 2>&1 &
  fi
  local port
  for port in $(grep -o 'listen 127\.0\.0\.1:[0-9]*' "$dir/nginx.conf" | cut -d: -f2); do
    # Listened to by this nginx, not merely open: a port chosen free may be
    # taken by another process before nginx binds it.
    for _ in $(seq 1 100); do
      listens "$server" "$port" && continue 2
      kill -0 "$server" 2>/dev/null || return 1
      sleep 0.05
    done
    return 1
  done
}

# Whether process PID listens on loopback PORT.
listens() {
  ss -ltnpH "sport = :$2" 2>/dev/null | grep -q "pid=$1,"
}

# Whether the last launch in DIR failed because a port was taken meanwhile.
port_taken() {
  grep -q "Address already in use" "$1/error.log" 2>/dev/null
}

failed() {
  echo "rtmp_server: nginx did not start; see $1/error.log" >&2
  cat "$1/error.log" "$1/stdout.log" >&2 2>/dev/null || true
  exit 1
}

tls() {
  local dir=$1 rtmp_port=$2 cert servers ports attempt
  shift 2
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ -f "$stream_module" ] || { echo "rtmp_server: $stream_module is missing (run scripts/install_deps.sh)" >&2; exit 1; }
  for attempt in 1 2 3 4 5; do
    servers="" ports=""
    for cert in "$@"; do
      local port
      port=$(free_port)
      ports+="$(basename "$cert") $port"$'\n'
      servers+="    server { listen 127.0.0.1:$port ssl; ssl_certificate $cert.pem; ssl_certificate_key $cert.key; proxy_pass 127.0.0.1:$rtmp_port; }"$'\n'
    done
    { conf_head "$stream_module" "$dir"; printf 'stream {\n%s}\n' "$servers"; } > "$dir/nginx.conf"
    if launch "$dir"; then printf '%s' "$ports"; return 0; fi
    port_taken "$dir" || break
  done
  failed "$dir"
}

stop() {
  local dir=$1 pid
  [ -f "$dir/server.pid" ] || return 0
  pid=$(cat "$dir/server.pid")
  # nginx lingers almost two seconds after TERM; nothing it holds is worth
  # keeping, so it gets a short grace period and is then killed.
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 10); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$dir/server.pid"; return 0; }
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$dir/server.pid"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  tls) shift; tls "$@" ;;
  stop) shift; stop "$@" ;;
  *) echo "usage: $0 start DIR [PORT] | tls DIR RTMP_PORT CERT... | stop DIR" >&2; exit 2 ;;
esac
