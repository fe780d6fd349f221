#!/usr/bin/env bash
# The official openai npm client against the local relay, which talks to a
# local fake of the Messages endpoint. Installs the locked npm packages when
# they are missing. Usage: run.sh <relay_host binary>
set -euo pipefail
cd "$(dirname "$0")"
[ -x "${1:-}" ] || { echo "usage: e2e/relay/run.sh <relay_host binary>" >&2; exit 2; }
locked_matches() {
  node -e "const l=require('./package-lock.json').packages['node_modules/openai'].version;
           const p=require('fs').readFileSync('./node_modules/openai/package.json','utf8');
           process.exit(JSON.parse(p).version === l ? 0 : 1)" 2>/dev/null
}
locked_matches || npm ci --no-audit --no-fund --loglevel=error
RELAY_HOST="$(realpath "$1")" exec node --test --test-concurrency=1 relay.test.js
