#!/usr/bin/env bash
# The launcher in a real X11 tray that hosts no status items (lxpanel, i3bar, tint2, icewm,
# stalonetray, trayer or jwm under Xvfb: the XEmbed rig in DIR), where its tray-icon program
# shows the item: docked, drawn, the badge after a needs_attention report and gone after the next
# running one, the tooltip with the title and both lines, the menu on a left and on a right click,
# Pause (the icon dimmed) and Start / Restart from that menu, the badge after a crash, a panel's
# watcher coming (the icon undocks, the item registers) and going (the icon docks again), one with
# no host (the icon stays), the launcher's SIGTERM (the icon goes with it), and the X server going
# away under a tray-icon program (it ends, status 1, nothing on its standard error).
#
#   tests/desktop/xembed-check.sh --host lxpanel|i3bar|tint2|icewm|stalonetray|trayer|jwm
#                                 [--rig DIR] [--build DIR] [--out DIR] [--by-hand] [--footprint S]
#
# --footprint S then measures the idle tray icon for S seconds beside the anchor, a
# libayatana-appindicator item with the same menu docked by that library's own fallback
# (bench/TrayAnchor.c, built here): private dirty memory, CPU time and voluntary context
# switches (wake-ups), each summed over the program's threads; and the launcher's, whose
# 2-second pass is a known 30 wake-ups a minute.
#
# --by-hand starts the tray-icon program beside the launcher as the launcher would (for a
# launcher that does not start it itself); the watcher's coming and going is then not checked.
# The worker is tests/desktop/worker (steered through a mode file). Not part of `make test`:
# it needs the rig (its install-deps.sh). Ends only what it started. Pictures go to --out
# (default build/xembed-check/HOST). Prints "ok"/"FAIL" lines and "N passed, N failed".
set -uo pipefail
REPO="$(cd "$(dirname "$0")/../.." && pwd)"
RIG="$REPO/../shared/tray-host-xembed" HOST="" OUT="" BUILD="$REPO/build" BY_HAND="" FOOTPRINT=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rig) RIG="$2"; shift 2 ;;
    --host) HOST="$2"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --by-hand) BY_HAND=1; shift ;;
    --footprint) FOOTPRINT="$2"; shift 2 ;;
    *) echo "xembed-check.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$HOST" in lxpanel|i3bar|tint2|icewm|stalonetray|trayer|jwm) ;;
  *) echo "xembed-check.sh: --host lxpanel|i3bar|tint2|icewm|stalonetray|trayer|jwm" >&2; exit 2 ;; esac
RIG="$(cd "$RIG" 2>/dev/null && pwd)"
[ -x "$RIG/start-host.sh" ] || { echo "xembed-check.sh: --rig DIR with start-host.sh needed" >&2; exit 2; }
OUT="${OUT:-$BUILD/xembed-check/$HOST}"
mkdir -p "$OUT"
BUNDLE="$BUILD/Messages Verrin.app"
[ -x "$BUNDLE/Contents/MacOS/messages-verrin-tray" ] || { echo "xembed-check.sh: no tray icon in $BUNDLE (make build)" >&2; exit 2; }

PASS=0 FAIL=0
ok()  { PASS=$((PASS+1)); echo "ok   - $HOST: $*"; }
bad() { FAIL=$((FAIL+1)); echo "FAIL - $HOST: $*"; }
check() {  # TRIES WHAT CMD...: retries CMD every 0.1 s
  local tries="$1" what="$2" start; shift 2; start="$(date +%s.%N)"
  for _ in $(seq 1 "$tries"); do
    if "$@"; then ok "$what ($(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.1f s", b-a}'))"; return 0; fi
    sleep 0.1
  done
  bad "$what"; return 1
}
LOC="/usr/bin/python3 $RIG/locate.py"
shot() { "$RIG/screenshot.sh" "$@" > /dev/null; }
park() { xdotool mousemove 5 400; }

ENVTXT="$("$RIG/start-host.sh" --host "$HOST")" || { bad "the rig did not start"; echo "$PASS passed, $FAIL failed"; exit 1; }
eval "$ENVTXT"
T="$(mktemp -d /tmp/verrin-xembed-check.XXXXXX)"
PROD="" BYHAND="" WATCHER=""
stop() { [ -n "$1" ] && { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; }; }
cleanup() {
  stop "$WATCHER"; stop "$BYHAND"; stop "$PROD"
  "$RIG/stop-host.sh" "$TRAY_RIG_DIR" > /dev/null 2>&1
  rm -rf "$T"
}
trap cleanup EXIT
park

APP="$T/Messages Verrin.app"
cp -r "$BUNDLE" "$APP"
DATA="$T/data/messages-wendle"
mkdir -p "$DATA"
printf '{"python":"/usr/bin/python3","root":"%s","messages":"%s","data":"%s/data"}\n' \
  "$REPO/tests/desktop/worker" "$DATA" "$T" > "$APP/Contents/Resources/runtime.json"
export VERRIN_DESKTOP_MODE="$T/mode"
echo running > "$VERRIN_DESKTOP_MODE"
"$APP/Contents/MacOS/Messages Verrin" > "$T/launcher.log" 2>&1 & PROD=$!
ITEM="org.kde.StatusNotifierItem-$PROD-1"
ITEM_PATH=/org/ayatana/NotificationItem/messages_verrin
# --by-hand: the tray icon started by the check, as the launcher would start it.
if [ -n "$BY_HAND" ]; then
  for _ in $(seq 1 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
      "string:$ITEM" > /dev/null 2>&1 && break
    sleep 0.1
  done
  "$APP/Contents/MacOS/messages-verrin-tray" --item "$ITEM" --path "$ITEM_PATH" > "$T/byhand.out" 2>&1 & BYHAND=$!
  echo "     (the tray icon started by hand, PID $BYHAND)"
fi

# The docked icon: "cx cy x y w h xid pid class".
icon() { $LOC tray-icons 2>/dev/null | awk '$9 ~ /messages-verrin/' | tail -n1; }
docked() { [ -n "$(icon)" ]; }
undocked() { [ -z "$(icon)" ]; }
# Pixel counts in the icon's window: light (the icon's light tone at full opacity), orange (the badge).
counts() {
  local g x y w h; g="$(icon)"; [ -n "$g" ] || { echo "0 0 0"; return; }
  read -r _ _ x y w h _ <<<"$g"
  /usr/bin/python3 - "$RIG" "$x" "$y" "$w" "$h" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import locate
x, y, w, h = map(int, sys.argv[2:6])
raw = locate.grab(x, y, w, h)
light = orange = 0
for i in range(0, len(raw), 3):
    r, g, b = raw[i], raw[i + 1], raw[i + 2]
    light += min(r, g, b) > 232
    orange += r > 215 and 100 < g < 180 and b < 60
print(light, orange, w * h)
EOF
}
RUNNING_LIGHT=0
# Each is false while no icon is docked.
drawn() { read -r l o a <<<"$(counts)"; [ "$a" -gt 0 ] && [ "$o" = 0 ] && [ "$l" -ge $(( a / 12 )) ] && RUNNING_LIGHT=$l; }
badge() { read -r _ o a <<<"$(counts)"; [ "$a" -gt 0 ] && [ "$o" -ge 8 ]; }
plain() { read -r l o a <<<"$(counts)"; [ "$a" -gt 0 ] && [ "$o" = 0 ] && [ "$l" -ge $(( RUNNING_LIGHT * 2 / 3 )) ] && [ "$l" -gt 0 ]; }
dimmed() { read -r l o a <<<"$(counts)"; [ "$a" -gt 0 ] && [ "$o" = 0 ] && [ "$l" -le $(( RUNNING_LIGHT / 4 )) ]; }
lines() { /usr/bin/python3 "$REPO/scripts/verrin-menu.py" --build "$T" 2>/dev/null | sed -n 2,3p | sed "s/^ *//" | paste -sd '|'; }
says() { lines | grep -q "$1"; }
not_paused() { ! says paused; }

check 250 "docked in the tray" docked
"$RIG/tray-window.sh" > "$T/tray-window.txt" 2>&1
grep -E "docked icons|messages-verrin" "$T/tray-window.txt" | sed 's/^/     /'
TRAY_PID="$(icon | awk '{print $8}')"
[ -n "$TRAY_PID" ] && echo "     the icon's program: $(tr '\0' ' ' < "/proc/$TRAY_PID/cmdline" 2>/dev/null)"
check 50 "drawn: the icon's light shape, no badge" drawn
echo "     light, orange, all pixels: $(counts)"
shot --park --panel "$OUT/1-panel.png"
shot --tray --scale 4 "$OUT/2-running-x4.png"

tooltip_shown() {  # FILE: hovers, and pictures a tooltip of three lines
  local g
  "$RIG/click.sh" --hover > /dev/null
  for _ in $(seq 1 50); do g="$($LOC tooltip 2>/dev/null)" && [ -n "$g" ] && break; sleep 0.1; done
  [ -n "$g" ] || { park; return 1; }
  sleep 0.2; shot --tooltip "$1"; park
  echo "     tooltip at x y w h: $g"
  # Three lines of text (the title, the status line, the detail line) are at least 3 x 13 px high.
  [ "$(awk '{print $4}' <<<"$g")" -ge 45 ]
}
if tooltip_shown "$OUT/3-tooltip.png"; then ok "tooltip on hover: three lines high"; else bad "tooltip on hover"; fi

menu_open() { $LOC menu > /dev/null 2>&1; }
menu_closed() { ! menu_open; }
menu_rows() { $LOC menu-rows 2>/dev/null | awk -v k="$1" '$3==k' | wc -l; }
# BUTTON NAME: the click opens the menu of the two lines and the four commands.
menu_on() {
  "$RIG/click.sh" --tray -1 "$1" > /dev/null
  if check 30 "$2 click: the menu opens" menu_open; then
    local items separators
    for _ in $(seq 1 10); do
      sleep 0.3; items="$(menu_rows item)" separators="$(menu_rows separator)"
      [ "$items" = 6 ] && [ "$separators" = 1 ] && break
    done
    shot --menu "$OUT/4-menu-$2.png"
    if [ "$items" = 6 ] && [ "$separators" = 1 ]; then ok "$2 click: the two lines, a separator, the four commands"
    else bad "$2 click: $items entries and $separators separators in the menu"; fi
  fi
}
menu_on 3 right
"$RIG/click.sh" --key Escape > /dev/null; check 30 "Escape closes the menu" menu_closed
menu_on 1 left
"$RIG/click.sh" --key Escape > /dev/null; park; sleep 0.3

echo "needs_attention disk <full> & more" > "$VERRIN_DESKTOP_MODE"
check 60 "the badge after a needs_attention report" badge
shot --tray --scale 4 "$OUT/5-attention-x4.png"
if tooltip_shown "$OUT/6-tooltip-attention.png"; then ok "the tooltip of the attention: three lines high"; else bad "the tooltip of the attention"; fi
echo running > "$VERRIN_DESKTOP_MODE"
check 60 "the badge gone after the next running report" plain

# A command from the menu: BUTTON ROW (0 and 1 are the two lines).
choose() {
  "$RIG/click.sh" --tray -1 "$1" > /dev/null
  for _ in $(seq 1 30); do menu_open && break; sleep 0.1; done
  # The menu may still be taking the lines' new width: the row is found again until it is there.
  for _ in $(seq 1 10); do sleep 0.3; "$RIG/click.sh" --menu-row "$2" > /dev/null 2>&1 && break; done
  park
}
choose 3 3
check 60 "Pause from the right click's menu: the lines say paused" says "paused"
check 60 "and the icon is dimmed" dimmed
echo "     light, orange, all pixels: $(counts) (running: $RUNNING_LIGHT light)"
shot --tray --scale 4 "$OUT/7-paused-x4.png"
choose 1 2
check 60 "Start / Restart from the left click's menu: the lines leave paused" not_paused
check 60 "and the icon is plain again" plain
shot --tray --scale 4 "$OUT/8-resumed-x4.png"
sleep 2
echo crash > "$VERRIN_DESKTOP_MODE"
check 60 "the badge after a crash" badge
shot --tray --scale 4 "$OUT/9-crashed-x4.png"
echo running > "$VERRIN_DESKTOP_MODE"
check 200 "the badge gone once a worker runs again" plain

# A panel that hosts status items appears: the item registers, the tray icon goes; and back.
if [ -z "$BYHAND" ]; then
  /usr/bin/python3 "$RIG/watcher_standin.py" --host-registered true --log "$T/watcher.log" > /dev/null 2>&1 & WATCHER=$!
  check 100 "a watcher with a host: the item registers" grep -qs "RegisterStatusNotifierItem" "$T/watcher.log"
  check 100 "and the tray icon undocks" undocked
  stop "$WATCHER"; WATCHER=""
  check 250 "the watcher gone: the icon docks again" docked
  check 50 "and is drawn" plain
  /usr/bin/python3 "$RIG/watcher_standin.py" --host-registered false --log "$T/hostless.log" > /dev/null 2>&1 & WATCHER=$!
  check 100 "a watcher with no host: the item registers" grep -qs "RegisterStatusNotifierItem" "$T/hostless.log"
  sleep 3
  if docked; then ok "and the tray icon stays, since nothing draws the item"; else bad "a watcher with no host: the tray icon went"; fi
  stop "$WATCHER"; WATCHER=""
else
  echo "     (the watcher's coming and going is the launcher's to follow: not checked by hand)"
fi
shot --park --panel "$OUT/10-panel-end.png"

if [ -n "$FOOTPRINT" ]; then
  cmake --build "$BUILD" --target verrin_tray_anchor > "$T/anchor-build.log" 2>&1 || { bad "the anchor did not build"; cat "$T/anchor-build.log"; }
  "$BUILD/bench/verrin_tray_anchor" "$REPO/resources/MenuBarTemplate.png" > /dev/null 2>&1 & ANCHOR=$!
  TRAY_PID="$(icon | awk '{print $8}')"
  sleep 5
  echo "     footprint over $FOOTPRINT s, idle (the worker steady, nothing sent on the bus):"
  /usr/bin/python3 - "$FOOTPRINT" "tray icon:$TRAY_PID" "anchor:$ANCHOR" "launcher:$PROD" <<'EOF'
import glob, os, sys, time

# Per thread: CPU time (ns) and voluntary context switches. Threads come and go (GLib's
# pool ends an idle worker), so each is sampled every second and counted from when it was
# first seen (from 0 when it started within the window) to when it was last seen.
def threads(pid):
    found = {}
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(f"{task}/schedstat") as f:
                cpu = int(f.read().split()[0])
            with open(f"{task}/status") as f:
                switches = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
        except OSError:
            continue
        found[os.path.basename(task)] = (cpu, switches)
    return found

def dirty(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return sum(int(line.split()[1]) for line in f if line.startswith("Private_Dirty"))

seconds = int(float(sys.argv[1]))
programs = [argument.split(":") for argument in sys.argv[2:]]
first = {pid: threads(pid) for _, pid in programs}
last = {pid: dict(first[pid]) for _, pid in programs}
dirty0 = {pid: dirty(pid) for _, pid in programs}
for _ in range(seconds):
    time.sleep(1)
    for _, pid in programs:
        last[pid].update(threads(pid))
per_minute = 60 / seconds
for name, pid in programs:
    cpu = sum(value[0] - first[pid].get(tid, (0, 0))[0] for tid, value in last[pid].items())
    switches = sum(value[1] - first[pid].get(tid, (0, 0))[1] for tid, value in last[pid].items())
    print(f"     {name:10} Private_Dirty {dirty0[pid]} -> {dirty(pid)} KiB, CPU {cpu / 1e6 * per_minute:.2f} ms/min, "
          f"wake-ups {switches * per_minute:.1f}/min, threads {len(first[pid])} -> {len(threads(pid))}")
EOF
  stop "$ANCHOR"
fi

# The launcher ends: the icon goes with it.
TRAY_PID="$(icon | awk '{print $8}')"
kill -TERM "$PROD"; wait "$PROD" 2>/dev/null; status=$?; PROD=""
check 50 "SIGTERM to the launcher (status $status): the icon goes" undocked
if [ -n "$BYHAND" ]; then wait "$BYHAND"; status=$?; BYHAND=""; [ "$status" = 0 ] && ok "the tray icon ended, status 0" || bad "the tray icon ended, status $status"; fi
if [ -n "$TRAY_PID" ] && [ -d "/proc/$TRAY_PID" ] && ! grep -q '^State:.*Z' "/proc/$TRAY_PID/status"; then bad "the tray icon $TRAY_PID still runs"; fi

# The X server goes away under a tray icon (by hand, beside a name it follows): it ends by itself.
dbus-monitor --session "type=signal,interface=org.freedesktop.DBus" > /dev/null 2>&1 & HOLDER=$!
sleep 0.3
HOLDER_NAME="$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames \
  | grep -o '":[0-9.]*"' | tr -d '"' | tail -n1)"
"$APP/Contents/MacOS/messages-verrin-tray" --item "$HOLDER_NAME" --path /none > "$T/x-gone.out" 2> "$T/x-gone.err" & BYHAND=$!
sleep 1
"$RIG/stop-host.sh" "$TRAY_RIG_DIR" > /dev/null 2>&1
for _ in $(seq 1 50); do [ -d "/proc/$BYHAND" ] && ! grep -q '^State:.*Z' "/proc/$BYHAND/status" || break; sleep 0.1; done
if [ -d "/proc/$BYHAND" ] && ! grep -q '^State:.*Z' "/proc/$BYHAND/status"; then bad "the X server gone: the tray icon still runs"
else
  wait "$BYHAND"; status=$?
  if [ -s "$T/x-gone.out" ] || [ -s "$T/x-gone.err" ]; then bad "the X server gone: it wrote: $(cat "$T/x-gone.out" "$T/x-gone.err")"
  else ok "the X server gone: the tray icon ended by itself (status $status), nothing on its output"; fi
fi
BYHAND=""
stop "$HOLDER"
echo "     pictures in $OUT"
echo "$PASS passed, $FAIL failed"
[ "$FAIL" = 0 ]
