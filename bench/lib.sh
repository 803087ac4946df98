# Helpers shared by the benchmark scripts; sourced, not run.

nginx_pid=

# Serves the folder WWW at https://localhost:PORT/ through Debian's nginx with
# the test certificates in FIXTURES; nginx keeps its own files in WORK/nginx.
# Returns once URL answers (or after five seconds of trying).
start_nginx() {
  local work=$1 port=$2 www=$3 fixtures=$4 url=$5
  mkdir -p "$work/nginx/logs"
  cat > "$work/nginx/nginx.conf" <<CONF
user root;
worker_processes 1;
error_log $work/nginx/logs/error.log warn;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $fixtures/server.pem;
    ssl_certificate_key $fixtures/server-key.pem;
    root $www;
  }
}
CONF
  /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -sSf --cacert "$fixtures/ca.pem" -I "$url" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
}

stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}

# The median of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
