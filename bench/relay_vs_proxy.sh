#!/usr/bin/env bash
# bench/relay_vs_proxy.sh [repeats [road KB streams]]: the relay beside nginx as a
# pass-through proxy deployed in front of a service (a worker per core, kept
# connections to the service), measured in turns; each figure with a target
# prints it beside it (see bench/relay_bench.cpp). Installs nginx-light from
# Debian when no nginx is there; builds the benchmark in the app tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nginx=$(command -v nginx || true)
[ -z "$nginx" ] && [ -x /usr/sbin/nginx ] && nginx=/usr/sbin/nginx
if [ -z "$nginx" ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "nginx is missing: sudo apt-get install nginx-light" >&2; exit 1; fi
  apt-get install -y --no-install-recommends nginx-light >/dev/null
  nginx=/usr/sbin/nginx
fi
# The package starts a system nginx on port 80; the benchmark runs its own.
cmake --build "$root/build" -j "${ZEVO_JOBS:-$(nproc)}" --target relay_bench
"$root/build/bench/relay_bench" "$nginx" "${1:-8}" "${@:2}"
