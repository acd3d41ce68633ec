#!/usr/bin/env bash
# The part of test_deb.sh that runs as the ordinary user, inside xvfb-run:
# a window manager, the installed program's first start, Ctrl+A, closing.
# CI runs it for make install too, with the environment naming that
# installation's places:
#   KORRIMO          the program started (default /usr/bin/korrimo)
#   KORRIMO_INI      the settings file its first start makes
#   KORRIMO_DATA     the folder that stands for the program's: the auto-path,
#                    where the samples are when it starts
#   KORRIMO_SAMPLES  the installed samples, which those must equal
set -euo pipefail
fail() { echo "as_user: FAIL: $*" >&2; exit 1; }
program="${KORRIMO:-/usr/bin/korrimo}"
ini="${KORRIMO_INI:-$HOME/.config/korrimo/korrimo.ini}"
data="${KORRIMO_DATA:-$HOME/.local/share/korrimo}"
samples="${KORRIMO_SAMPLES:-/usr/share/korrimo/samples}"

# Waits up to 20 s for a condition (a shell command).
wait_for() { local i; for i in $(seq 200); do eval "$1" && return 0; sleep 0.1; done; return 1; }

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
wait_for "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q \"window id\"" \
  || fail "the window manager did not start"

[ -e "$program" ] || fail "no program at $program"
"$program" >"$HOME/korrimo-test.log" 2>&1 &
prog=$!
trap 'kill $prog $wm 2>/dev/null || true' EXIT

win=""
wait_for 'win="$(xdotool search --onlyvisible --name "^Korrimo Editor: Untitled$" 2>/dev/null | head -1)"; [ -n "$win" ]' \
  || fail "the main window did not appear ($(cat "$HOME/korrimo-test.log"))"

# The first start: the default settings in their place, the samples in the
# folder that is the auto-path.
[ -f "$ini" ] || fail "no $ini"
expected="$(printf '[settings]\r\npath=%s\r\nfilter=form*\r\n' "$data")"
[ "$(cat "$ini")" = "$expected" ] || fail "$ini holds: $(od -c "$ini" | head -5)"
for s in formpost formpos1 formpos2 answer.html; do
  cmp -s "$samples/$s" "$data/$s" || fail "sample $s is not in $data"
done
[ ! -e "$(dirname "$program")/korrimo.ini" ] || fail "the program wrote $(dirname "$program")/korrimo.ini"
echo "as_user: first start made $ini with the defaults; the samples are in $data"

# A real key press to the focused window: Ctrl+A converts the samples.
xdotool windowactivate --sync "$win"
xdotool key --clearmodifiers ctrl+a
wait_for '[ ! -e "$data/formpost" ] && [ ! -e "$data/formpos1" ] && [ ! -e "$data/formpos2" ]' \
  || fail "Ctrl+A did not convert the samples: $(ls "$data")"
digest="$(ls "$data"/[0-9]*_[0-9]*_[0-9]*.txt)"
grep -q "name: Ann Smith" "$digest" || fail "the digest $digest lacks the first sample's fields"
[ "$(grep -c '^issued:  ' "$digest")" -eq 3 ] || fail "the digest $digest does not hold three records"
wait_for 'xdotool search --name "^korrimo editor: .*/[0-9]+_[0-9]+_[0-9]+[.]txt$" >/dev/null 2>&1' \
  || fail "the window does not show the digest's caption"
echo "as_user: Ctrl+A converted the three samples into $digest"

# Closing the window (Alt+F4 through the window manager) ends the program.
xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4
wait_for '! kill -0 $prog 2>/dev/null' || fail "the program did not end when its window was closed"
wait "$prog" || fail "the program ended with status $?"
echo "as_user: closing the window ended the program"
