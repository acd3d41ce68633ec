#!/usr/bin/env bash
# The Debian package on this machine, as a user meets it: installs it with
# dpkg -i, starts /usr/bin/korrimo as an ordinary user under Xvfb with a window
# manager, checks that the first start made korrimo.ini with the defaults in
# the user's ~/.config/korrimo and copied the samples into
# ~/.local/share/korrimo, converts them there with a real Ctrl+A key press
# (xdotool), closes the window, then removes the package with dpkg -r and
# checks that the user's files stay.
#
#   tests/deb/test_deb.sh PACKAGE.deb
#
# Needs root (dpkg -i, a test user), xvfb-run, openbox and xdotool; without
# them it says that it skips and exits 0.  A korrimo package that is
# installed already is left alone: the test refuses to run.
set -euo pipefail

deb="${1:?usage: test_deb.sh PACKAGE.deb}"
here="$(cd "$(dirname "$0")" && pwd)"
skip() { echo "test-deb: SKIPPED: $*"; exit 0; }
fail() { echo "test-deb: FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (run: sudo make test-deb)"
for tool in xvfb-run xdotool openbox runuser useradd; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps installs it)"
done
[ -f "$deb" ] || fail "no package at $deb"
if dpkg-query -W -f='${Status}' korrimo 2>/dev/null | grep -q "install ok installed"; then
  fail "a korrimo package is installed already; remove it first (dpkg -r korrimo)"
fi
[ ! -e /usr/bin/korrimo ] || fail "/usr/bin/korrimo exists and belongs to no korrimo package"

user=korrimo-deb-test
created_user=""
work="$(mktemp -d /tmp/korrimo-test-deb.XXXXXX)"
cleanup() {
  # After a failure part-way the machine is left as it was found.
  if dpkg-query -W korrimo >/dev/null 2>&1; then dpkg --purge korrimo >/dev/null || true; fi
  if [ -n "$created_user" ]; then userdel -r "$user" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash --user-group "$user"
  created_user=yes
fi
home="$(getent passwd "$user" | cut -d: -f6)"
# A fresh start: none of the user's own folders of an earlier run.
rm -rf "$home/.config/korrimo" "$home/.local/share/korrimo"

echo "test-deb: dpkg -i $deb"
dpkg -i "$deb"
for f in /usr/bin/korrimo /usr/bin/korrimo-collect /usr/bin/korrimo-export; do [ -x "$f" ] || fail "dpkg -i put no $f in place"; done
[ -d /usr/share/korrimo/samples ] || fail "no samples in /usr/share/korrimo/samples"
[ ! -e /etc/systemd/user/timers.target.wants/korrimo-collect.timer ] || fail "the package enabled the collector's timer for every user"
# lintian checks only system units; the collector's user units are checked
# here, installed, by systemd itself (unknown keys, the program, the manual).
units=(/usr/lib/systemd/user/korrimo-collect.service /usr/lib/systemd/user/korrimo-collect.timer)
for f in "${units[@]}"; do [ -f "$f" ] || fail "dpkg -i put no $f in place"; done
if command -v systemd-analyze >/dev/null; then
  mkdir -m 700 "$work/runtime"
  man=no; command -v man >/dev/null && man=yes
  report="$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user --man=$man "${units[@]}" 2>&1)" ||
    fail "systemd-analyze verify: $report"
  [ -z "$report" ] || fail "systemd-analyze verify complains: $report"
  echo "test-deb: systemd-analyze verify --user --man=$man: the collector's units are sound"
else
  echo "test-deb: systemd-analyze is missing; the collector's units are not verified"
fi

install -m 755 "$here/as_user.sh" "$work/as_user.sh"
chmod 755 "$work"
echo "test-deb: starting korrimo as $user under Xvfb"
runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/as_user.sh" || fail "the run as $user failed (above)"

echo "test-deb: dpkg -r korrimo"
dpkg -r korrimo
[ ! -e /usr/bin/korrimo ] && [ ! -e /usr/bin/korrimo-collect ] && [ ! -e /usr/bin/korrimo-export ] || fail "dpkg -r left a program in /usr/bin"
[ ! -e /usr/share/korrimo ] || fail "dpkg -r left /usr/share/korrimo"
for f in /usr/lib/systemd/user/korrimo-collect.service /usr/lib/systemd/user/korrimo-collect.timer; do
  [ ! -e "$f" ] || fail "dpkg -r left $f"
done
state="$(dpkg-query -W -f='${db:Status-Abbrev}' korrimo 2>/dev/null || true)"
case "$state" in
  "" | "un "*) ;;
  *) fail "after dpkg -r dpkg still keeps the package (state '$state'): $(dpkg-query -L korrimo 2>&1 | head -5)" ;;
esac
[ -f "$home/.config/korrimo/korrimo.ini" ] || fail "dpkg -r took the user's korrimo.ini"
ls "$home"/.local/share/korrimo/[0-9]*_[0-9]*_[0-9]*.txt >/dev/null 2>&1 || fail "dpkg -r took the user's digest"
[ -f "$home/.local/share/korrimo/answer.html" ] || fail "dpkg -r took the user's copy of answer.html"
echo "test-deb: PASSED (installed, first start as $user, samples converted, removed; the user's files stay)"
