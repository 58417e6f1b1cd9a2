#!/usr/bin/env bash
# Runs the launcher in the foreground from a demo bundle whose runtime.json
# points at the example worker. Ctrl-C ends it (and the worker) in order.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
demo="$top/$build/demo"
bundle="$demo/Messages Verrin.app"

mkdir -p "$bundle/Contents/MacOS" "$bundle/Contents/Resources" "$demo/data/messages-wendle"
cp -f "$top/$build/Messages Verrin.app/Contents/MacOS/Messages Verrin" "$bundle/Contents/MacOS/"
cp -f "$top/resources/MenuBarTemplate.png" "$bundle/Contents/Resources/"
/usr/bin/python3 - "$bundle/Contents/Resources/runtime.json" "$top" "$demo" <<'PY'
import json, sys
out, top, demo = sys.argv[1:]
json.dump({
    "python": "/usr/bin/python3",
    "root": f"{top}/examples/worker",
    "data": f"{demo}/data",
    "messages": f"{demo}/data/messages-wendle",
}, open(out, "w"), indent=2)
PY

echo "Demo bundle: $bundle"
echo "Worker data: $demo/data/messages-wendle (health.json, paused)"
echo "Ctrl-C to stop."
exec "$bundle/Contents/MacOS/Messages Verrin"
