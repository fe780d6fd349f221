#!/usr/bin/env bash
# The Claude Code peer test: installs the npm package @anthropic-ai/claude-code
# (the version in package.json) into a cache folder of the build tree when it
# is missing, then runs the test program with it.
#   run.sh <test program> <cache folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
cache=$2
want=$(node -e "console.log(require('$here/package.json').dependencies['@anthropic-ai/claude-code'])")
have=$(node -e "try{console.log(require('$cache/node_modules/@anthropic-ai/claude-code/package.json').version)}catch{}" || true)
if [ "$have" != "$want" ]; then
  mkdir -p "$cache"
  cp "$here/package.json" "$cache/package.json"
  (cd "$cache" && npm install --no-audit --no-fund --loglevel=error)
fi
export CLAUDE_BIN=$cache/node_modules/.bin/claude
exec "$program"
