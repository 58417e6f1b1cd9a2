#!/usr/bin/env bash
# Runs the launcher in the foreground from a demo bundle whose runtime.json
# points at the example worker. Ctrl-C ends it (and the worker) in order.
# Without a desktop session bus it starts a private one for the demo, so that
# `make menu` can show the menu; the bus's address is kept in $demo/bus-address.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
demo="$top/$build/demo"
bundle="$demo/Messages Verrin.app"

mkdir -p "$bundle/Contents/MacOS" "$bundle/Contents/Resources" "$demo/data/messages-wendle"
# The tray icon beside it: an X11 desktop whose panel draws no status items shows the item through it.
cp -f "$top/$build/Messages Verrin.app/Contents/MacOS/Messages Verrin" \
  "$top/$build/Messages Verrin.app/Contents/MacOS/messages-verrin-tray" "$bundle/Contents/MacOS/"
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

address_file="$demo/bus-address"
# One demo at a time owns the address file: a second `make run` while the first
# runs starts a launcher that gives way, and must leave the first one's bus be.
exec 9>"$demo/.running"
if ! flock -n 9; then
  exec 9>&-
  exec "$bundle/Contents/MacOS/Messages Verrin"
fi
rm -f "$address_file"
if [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  echo "$DBUS_SESSION_BUS_ADDRESS" >"$address_file"
  echo "Session bus: the desktop's; \`make menu\` shows the menu, so does the panel."
  echo "Ctrl-C to stop."
  exec "$bundle/Contents/MacOS/Messages Verrin"
fi

# Started in the background, the bus ignores the terminal's Ctrl-C; it is stopped by its pid.
dbus-daemon --session --nofork --print-address=3 3>"$address_file.new" 2>/dev/null &
bus_pid=$!
trap 'kill "$bus_pid" 2>/dev/null; wait "$bus_pid" 2>/dev/null; rm -f "$address_file" "$address_file.new"' EXIT
for _ in $(seq 100); do
  [[ -s "$address_file.new" ]] && break
  sleep 0.05
done
if [[ -s "$address_file.new" ]]; then
  mv "$address_file.new" "$address_file"
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address_file")
  echo "Session bus: a private one for the demo; \`make menu\` shows the menu."
else
  echo "No session bus could be started; the launcher runs without a status item."
fi
echo "Ctrl-C to stop."
"$bundle/Contents/MacOS/Messages Verrin"
