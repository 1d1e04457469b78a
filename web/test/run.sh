#!/usr/bin/env bash
# The page's test in a real browser (browser_test.mjs): builds the
# WebAssembly library and the page (preset wasm), installs puppeteer-core,
# and runs the test against the release build's kpx, which must be built.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH=/usr/share/nodejs
cmake --preset wasm >/dev/null
cmake --build --preset wasm >/dev/null
(cd web/test && { npm ci --no-audit --no-fund --silent || npm install --no-audit --no-fund --silent; })
node web/test/browser_test.mjs --kpx build/release/kpx --fixtures build/release/make_web_fixtures \
  --site build/wasm/web --sample samples/scene.bmp
