#!/usr/bin/env bash
# Logins, an upgrade, logouts and a removal, as a new user's systemd-run session
# (GNOME, KDE Plasma) sees them, with the package installed system-wide and a
# real panel from a tray rig. Run as root on a machine without the package:
# it installs OLD.deb, then NEW.deb, and removes the package at the end.
#
#   tests/desktop/login-check.sh --rig DIR --old OLD.deb --new NEW.deb [--out DIR]
#
# The user's service manager is `systemd --user` with a temporary HOME, in a
# mount namespace of its own whose /run says the machine runs systemd. A login
# starts a target that binds graphical-session.target and wants
# xdg-desktop-autostart.target, as GNOME's and Plasma's session targets do; a
# logout stops it. The worker records each signal it gets and takes 6 s to
# finish after SIGTERM. Prints what it saw, and "N passed, N failed".
set -uo pipefail
RIG="" OLD="" NEW="" OUT="$PWD/build/login-check"
while [ $# -gt 0 ]; do
  case "$1" in
    --rig) RIG="$2"; shift 2 ;;
    --old) OLD="$(realpath "$2")"; shift 2 ;;
    --new) NEW="$(realpath "$2")"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    *) echo "login-check.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -x "$RIG/start-host.sh" ] && [ -f "$OLD" ] && [ -f "$NEW" ] ||
  { echo "usage: login-check.sh --rig DIR --old OLD.deb --new NEW.deb [--out DIR]" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "login-check.sh: installs the package, so it runs as root" >&2; exit 2; }
dpkg-query -W messages-verrin >/dev/null 2>&1 &&
  { echo "login-check.sh: messages-verrin is installed already; this check wants a machine without it" >&2; exit 2; }
mkdir -p "$OUT"
PASS=0 FAIL=0
ok() { echo "ok   $*"; PASS=$((PASS + 1)); }
bad() { echo "FAIL $*"; FAIL=$((FAIL + 1)); }
check() { local what=$1; shift; if "$@"; then ok "$what"; else bad "$what"; fi; }

T="$(mktemp -d /tmp/login-check.XXXXXX)"
HOME_DIR="$T/home" RUN="$T/run" UNIT=io.github.messagesverrin.MessagesVerrin.service
mkdir -p "$HOME_DIR/wendle" "$HOME_DIR/.config/systemd/user" && mkdir -m 700 "$RUN"
MANAGER="" RIG_DIR=""

journal() { journalctl --directory="$(ls -d "$T"/journal/*/ | head -n1)" --no-pager "$@"; }
cleanup() {
  [ -n "$MANAGER" ] && kill "$MANAGER" 2>/dev/null && sleep 1
  [ -s "$T/journald.pid" ] && kill "$(cat "$T/journald.pid")" 2>/dev/null
  [ -n "$RIG_DIR" ] && "$RIG/stop-host.sh" "$RIG_DIR" >/dev/null 2>&1
  dpkg-query -W messages-verrin >/dev/null 2>&1 &&
    apt-get -o DPkg::Lock::Timeout=900 purge -y -qq messages-verrin >/dev/null 2>&1
  rm -rf "$T"
}
trap cleanup EXIT

# The worker: a report every second; on SIGTERM it writes the time and goes on for 6 s.
cat >"$HOME_DIR/wendle/messages_wendle.py" <<'EOF'
import json, os, signal, sys, time
folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "private", "messages-wendle")
os.makedirs(folder, exist_ok=True)
log = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "signals.log"), "a", buffering=1)
stopping = []
def term(number, frame):
    log.write(f"{time.time():.3f} {os.getpid()} {signal.Signals(number).name}\n")
    stopping.append(time.monotonic())
signal.signal(signal.SIGTERM, term)
while not stopping or time.monotonic() - stopping[0] < 6:
    with open(os.path.join(folder, ".h"), "w") as f:
        json.dump({"status": "running", "pid": os.getpid(), "updated_at": time.time()}, f)
    os.replace(os.path.join(folder, ".h"), os.path.join(folder, "health.json"))
    time.sleep(1)
log.write(f"{time.time():.3f} {os.getpid()} finished\n")
EOF
cat >"$HOME_DIR/.config/systemd/user/rig-session.target" <<'EOF'
[Unit]
Description=The rig's login session
BindsTo=graphical-session.target
Wants=xdg-desktop-autostart.target
EOF

as_user() { env -i HOME="$HOME_DIR" XDG_RUNTIME_DIR="$RUN" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
eval "$("$RIG/start-host.sh")" || { echo "login-check.sh: the rig did not start" >&2; exit 1; }
RIG_DIR="$TRAY_RIG_DIR"

echo "== install $OLD"
apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$OLD" >"$OUT/apt.log" 2>&1 || { bad "install"; exit 1; }
mkdir -p "$T/journal"
# journald first, into a folder outside the namespace, so the manager's and the
# units' entries can be read from here.
unshare -m --propagation private sh -c '
  mount -t tmpfs none /run && mkdir -p /run/systemd/system /run/systemd/journal /run/log/journal &&
  mount --bind "$3" /run/log/journal || exit 1
  /lib/systemd/systemd-journald & echo $! >"$3/../journald.pid"
  for _ in $(seq 100); do [ -S /run/systemd/journal/socket ] && break; sleep 0.05; done
  exec env -i HOME="$1" XDG_RUNTIME_DIR="$2" PATH=/usr/bin:/bin LANG=C.UTF-8 /lib/systemd/systemd --user' \
  sh "$HOME_DIR" "$RUN" "$T/journal" >"$OUT/manager.out" 2>&1 &
MANAGER=$!
for _ in $(seq 100); do as_user systemctl --user is-system-running >/dev/null 2>&1 && break; sleep 0.1; done
as_user systemctl --user set-environment DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
as_user messages-verrin-setup --worker '~/wendle' --autostart | tee "$OUT/setup.txt"

launcher_pid() { as_user systemctl --user show -p MainPID --value "$UNIT"; }
login() {
  : >"$HOME_DIR/wendle/signals.log"
  as_user systemctl --user start rig-session.target
  sleep 3
}
logout_and_time() {
  local started; started=$(date +%s.%N)
  as_user systemctl --user stop rig-session.target
  # The stop of the target is done at once; the unit's own stop takes its time.
  for _ in $(seq 200); do
    case "$(as_user systemctl --user is-active "$UNIT")" in active | deactivating) sleep 0.1 ;; *) break ;; esac
  done
  awk -v now="$(date +%s.%N)" -v s="$started" 'BEGIN { printf "  the unit stopped %.3f s after logout\n", now - s }'
  awk -v s="$started" '{ printf "  %s after logout: pid %s %s\n", substr($1 - s, 1, 5), $2, $3 }' \
    "$HOME_DIR/wendle/signals.log"
}
one_term_then_finished() {
  [ "$(grep -c SIGTERM "$HOME_DIR/wendle/signals.log")" = 1 ] && grep -q finished "$HOME_DIR/wendle/signals.log"
}
INSTALLED="/usr/lib/messages-verrin/Messages Verrin.app/Contents/MacOS/Messages Verrin"
count_launchers() {
  local n=0 p
  for p in /proc/[0-9]*; do [ "$(readlink "$p/exe" 2>/dev/null)" = "$INSTALLED" ] && n=$((n + 1)); done
  echo "$n"
}
runs_installed_file() {
  local pid=$1
  [ "$pid" -gt 0 ] && [ "$(stat -L -c %d:%i "/proc/$pid/exe")" = \
    "$(stat -c %d:%i "$INSTALLED")" ]
}

for round in old new; do
  echo "== login ($round package $(dpkg-query -W -f '${Version}' messages-verrin))"
  login
  pid=$(launcher_pid)
  check "the unit runs the launcher (pid $pid)" test "$pid" -gt 0
  check "it runs the installed launcher file" runs_installed_file "$pid"
  check "no unit was generated for the autostart entry" \
    test -z "$(as_user systemctl --user list-units --all --plain --no-legend 'app-*MessagesVerrin*' 2>/dev/null)"
  check "one launcher runs" test "$(count_launchers)" = 1
  DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" "$RIG/tray-items.sh" --wait 1 --timeout 10 >"$OUT/items-$round.txt" 2>&1
  check "the panel has the item" grep -q /org/ayatana/NotificationItem/messages_verrin "$OUT/items-$round.txt"
  "$RIG/screenshot.sh" --park --tray --scale 4 "$OUT/tray-$round.png" >/dev/null 2>&1
  echo "== logout"
  logout_and_time
  check "the worker got one SIGTERM and finished in its own time" one_term_then_finished
  check "the unit stopped cleanly ($(as_user systemctl --user show -p Result --value "$UNIT"))" \
    test "$(as_user systemctl --user show -p Result --value "$UNIT")" = success
  if [ "$round" = old ]; then
    echo "== install $NEW"
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$NEW" >>"$OUT/apt.log" 2>&1 || bad "upgrade"
  fi
done

echo "== apt remove"
apt-get -o DPkg::Lock::Timeout=900 remove -y -qq messages-verrin >>"$OUT/apt.log" 2>&1 || bad "remove"
as_user systemctl --user daemon-reload
login
check "nothing started after the removal" test "$(launcher_pid)" = 0 -a "$(count_launchers)" = 0
as_user systemctl --user status "$UNIT" --no-pager >"$OUT/status-after-removal.txt" 2>&1
check "the unit was skipped by its condition" \
  test "$(as_user systemctl --user show -p ConditionResult --value "$UNIT")" = no
as_user systemctl --user list-units --failed --plain --no-legend >"$OUT/failed-units.txt"
check "no failed unit of ours" test -z "$(grep -i 'verrin' "$OUT/failed-units.txt")"
check "the unit is inactive, not failed ($(as_user systemctl --user is-failed "$UNIT"))" \
  test "$(as_user systemctl --user is-failed "$UNIT")" = inactive
as_user systemctl --user stop rig-session.target
journal -o short-precise >"$OUT/journal.txt" 2>&1
echo "$PASS passed, $FAIL failed (logs in $OUT)"
[ "$FAIL" = 0 ]
