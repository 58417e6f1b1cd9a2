#!/usr/bin/env bash
# Launches the built launcher again and again in GNOME Shell with the AppIndicator
# extension (the headless GNOME rig) and counts the launches in which the host
# dropped the item after registering it (StatusNotifierItemUnregistered while the
# launcher still ran) or did not draw it.
#
#   tests/desktop/gnome-launches.sh --rig DIR [--count N] [--hold S] [--build DIR]
#
# DIR is the GNOME rig (start-host.sh, stop-host.sh, tray-items.sh, rig-query.sh);
# it needs GNOME Shell and the extension installed (the rig's install-deps.sh).
# Not part of `make test`: it needs that heavy rig. Starts its own rig, ends only
# what it started (the launcher by pid, the rig through stop-host.sh).
# Prints one line per launch and "N launches, N dropped, N not drawn".
set -uo pipefail
REPO="$(cd "$(dirname "$0")/../.." && pwd)"
RIG_SCRIPTS="" COUNT=30 HOLD=3 BUILD="$REPO/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --rig) RIG_SCRIPTS="$(cd "$2" && pwd)"; shift 2 ;;
    --count) COUNT="$2"; shift 2 ;;
    --hold) HOLD="$2"; shift 2 ;;
    --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    *) echo "gnome-launches.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$RIG_SCRIPTS/start-host.sh" ] || { echo "gnome-launches.sh: --rig DIR with start-host.sh needed" >&2; exit 2; }
BUNDLE="$BUILD/Messages Verrin.app"
[ -d "$BUNDLE/Contents/MacOS" ] || { echo "gnome-launches.sh: no bundle at $BUNDLE (make build)" >&2; exit 2; }

ENVTXT="$("$RIG_SCRIPTS/start-host.sh")" || { echo "gnome-launches.sh: the rig did not start" >&2; exit 1; }
eval "$ENVTXT"
T="$(mktemp -d /tmp/verrin-gnome-launches.XXXXXX)"
PROD="" MON=""
cleanup() {
  [ -n "$PROD" ] && { kill "$PROD" 2>/dev/null; wait "$PROD" 2>/dev/null; }
  [ -n "$MON" ] && { kill "$MON" 2>/dev/null; wait "$MON" 2>/dev/null; }
  "$RIG_SCRIPTS/stop-host.sh" "$TRAY_RIG_DIR" >/dev/null 2>&1
  rm -rf "$T"
}
trap cleanup EXIT

APP="$T/Messages Verrin.app"
cp -r "$BUNDLE" "$APP"
mkdir -p "$T/data/messages-wendle"
printf '{"python":"/usr/bin/python3","root":"%s","messages":"%s/data/messages-wendle","data":"%s/data"}\n' \
  "$REPO/examples/worker" "$T" "$T" > "$APP/Contents/Resources/runtime.json"

items() { "$RIG_SCRIPTS/tray-items.sh" | grep -c . ; }
drawn() { "$RIG_SCRIPTS/rig-query.sh" indicators 2>/dev/null | /usr/bin/python3 -c '
import json, sys
print(sum(1 for i in json.load(sys.stdin) if i.get("visible")))' 2>/dev/null || echo 0; }

dropped=0 undrawn=0
for n in $(seq 1 "$COUNT"); do
  log="$T/monitor-$n.txt"
  dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" \
    "type='signal',interface='org.kde.StatusNotifierWatcher'" > "$log" 2>&1 & MON=$!
  sleep 0.2
  "$APP/Contents/MacOS/Messages Verrin" > "$T/product-$n.log" 2>&1 & PROD=$!
  "$RIG_SCRIPTS/tray-items.sh" --wait 1 --timeout 10 > /dev/null || echo "launch $n: never registered"
  sleep "$HOLD"
  drops=$(grep -c 'member=StatusNotifierItemUnregistered' "$log")
  shown=$(drawn)
  kill "$PROD"; wait "$PROD" 2>/dev/null; PROD=""
  for _ in $(seq 1 100); do [ "$(items)" = 0 ] && break; sleep 0.05; done
  kill "$MON"; wait "$MON" 2>/dev/null; MON=""
  [ "$drops" -gt 0 ] && dropped=$((dropped + 1))
  [ "$shown" -lt 1 ] && undrawn=$((undrawn + 1))
  echo "launch $n: unregistered $drops time(s) while running, drawn $shown"
done
echo "$COUNT launches, $dropped dropped, $undrawn not drawn"
[ "$dropped" = 0 ] && [ "$undrawn" = 0 ]
