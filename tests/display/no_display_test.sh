#!/usr/bin/env bash
# The program started without a display it can reach: an X server that is not
# there, a Wayland socket that no compositor serves (left behind, or one that
# hangs up at once), or nothing at all.  Each ends at once with the plain
# message, the reason below it and exit code 2, never with Qt's abort.
set -u
prog=$1
tmp=$(mktemp -d /tmp/korrimo-display-XXXXXX)
chmod 700 "$tmp"
listener=
cleanup() {
  [ -n "$listener" ] && kill "$listener" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

failed=0
passed=0
# check NAME WANTED-REASON VAR=VALUE...
check() {
  local name=$1 reason=$2
  shift 2
  local out rc
  out=$(env -i PATH="$PATH" HOME="$tmp" XDG_RUNTIME_DIR="$tmp" "$@" timeout 60 "$prog" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne 2 ]; then
    echo "FAIL $name: exit $rc, not 2"; echo "$out"; failed=$((failed + 1)); return
  fi
  if ! grep -q '^korrimo: no display to show its window on; start it under a virtual one with: xvfb-run -a ' <<<"$out"; then
    echo "FAIL $name: no plain message"; echo "$out"; failed=$((failed + 1)); return
  fi
  if ! grep -qF -- "$reason" <<<"$out"; then
    echo "FAIL $name: the reason \"$reason\" is not given"; echo "$out"; failed=$((failed + 1)); return
  fi
  echo "ok   $name"
  passed=$((passed + 1))
}

# A socket file whose compositor is gone.
python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.close()' "$tmp/wayland-stale"
# A socket that takes the connection and hangs up at once.
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
open(sys.argv[2], "w").close()
while True:
    c, _ = s.accept()
    c.close()
' "$tmp/wayland-hangup" "$tmp/listening" &
listener=$!
for _ in $(seq 1 200); do [ -e "$tmp/listening" ] && break; sleep 0.05; done
[ -e "$tmp/listening" ] || { echo "FAIL: the test's socket did not start"; exit 1; }

wayland_reason() {
  # Without Qt's Wayland plugin the reason is the missing plugin.
  if ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then echo "$1"; else echo "qt6-wayland"; fi
}

check "DISPLAY names no server" "X11: the X server :199 cannot be reached" DISPLAY=:199
check "nothing set" "neither DISPLAY nor WAYLAND_DISPLAY is set"
check "stale Wayland socket" "$(wayland_reason "no compositor listens at $tmp/wayland-stale")" WAYLAND_DISPLAY=wayland-stale
check "Wayland socket that hangs up" "$(wayland_reason "the compositor at $tmp/wayland-hangup closed the connection")" \
  WAYLAND_DISPLAY=wayland-hangup
check "stale Wayland socket and no X server" "X11: the X server :199 cannot be reached" \
  WAYLAND_DISPLAY=wayland-stale DISPLAY=:199
check "Wayland asked for by name" "$(wayland_reason "no compositor listens")" \
  QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-stale DISPLAY=:199

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
