#!/usr/bin/env bash
# Runs a command with an https server on loopback whose certificate (self-signed, made
# here) no store trusts, its address in UMBREX_UNTRUSTED_HTTPS, for the downloader's case
# that such a read fails. Usage: with_untrusted_https.sh COMMAND [ARGS...]
set -uo pipefail
command -v openssl >/dev/null || { echo "with_untrusted_https: openssl is not installed (Debian: openssl)" >&2; exit 127; }
dir=$(mktemp -d /tmp/umbrex-tls.XXXXXX)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$dir"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 1 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1 ||
  { echo "with_untrusted_https: cannot make a certificate" >&2; exit 1; }
# A free port: tried until one is taken by the server.
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  openssl s_server -accept "127.0.0.1:$port" -cert "$dir/cert.pem" -key "$dir/key.pem" -www \
    >"$dir/server.log" 2>&1 </dev/null &
  server=$!
  for _ in $(seq 100); do grep -q ACCEPT "$dir/server.log" && break; kill -0 "$server" 2>/dev/null || break; sleep 0.02; done
  grep -q ACCEPT "$dir/server.log" && kill -0 "$server" 2>/dev/null && break
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; server=""
done
[ -n "$server" ] || { echo "with_untrusted_https: no port for the server" >&2; exit 1; }
UMBREX_UNTRUSTED_HTTPS="https://127.0.0.1:$port/a.gif" "$@"
