#!/usr/bin/env bash
# Browser tests of the web interface in headless Chromium with a mock host.
# $1: the built js/app.js (built here from app-js/ when not given).
# Installs the locked npm packages when they are missing.
set -euo pipefail
cd "$(dirname "$0")"
. ../browser_deps.sh
browser_deps ui
if [ -n "${1:-}" ]; then
  export ZEVO_PAGE_JS=$1
else
  export ZEVO_PAGE_JS=$(mktemp -d)/app.js
  cmake -DSRC=../../app-js -DOUT="$ZEVO_PAGE_JS" -DDOMAIN=zevoapi.com -P ../../cmake/page_script.cmake
fi
exec node --test --test-concurrency=1 contract.test.js ui.test.js pages.test.js
