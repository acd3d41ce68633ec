#!/usr/bin/env bash
# make install into a temporary home (with a blank in its path, as home
# folders may have): the files land where they should, both programs are
# linked into ~/.local/bin (made when missing), the samples are copied where
# the first Ctrl+A looks, the desktop entry validates, the installed program
# starts and creates its settings file in its own folder; make uninstall then
# removes what install put there, the links and an enabled timer's link too,
# and leaves the settings file and digests.
#
# The form mail collector is installed beside the program (it is taken from
# beside the built program), with its manual page and its systemd user units;
# the installed collector writes a message's formpost into the auto-path of
# the installed program's settings.  The CSV export is installed beside them
# with its manual page, and exports the digests of that auto-path.
#
#   install_test.sh SOURCE_DIR BUILT_EXECUTABLE
set -euo pipefail

src="$1"
exe="$2"
unset MAKEFLAGS MFLAGS MAKELEVEL PREFIX BINDIR XDG_DATA_HOME XDG_CONFIG_HOME KORRIMO_SAMPLES KORRIMO_EXE

work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
check_file() { [ -f "$1" ] || fail "missing: $1"; }
check_gone() { [ ! -e "$1" ] || fail "still there: $1"; }

home="$work/home dir"
prefix="$home/.local/opt/korrimo"
data="$home/.local/share"
entry="$data/applications/korrimo.desktop"
theme_icon="$data/icons/hicolor/scalable/apps/korrimo.svg"
man_page="$data/man/man1/korrimo-collect.1"
program_man_page="$data/man/man1/korrimo.1"
bindir="$home/.local/bin"
service="$data/systemd/user/korrimo-collect.service"
timer="$data/systemd/user/korrimo-collect.timer"
collector="$(dirname "$exe")/korrimo-collect"
exporter="$(dirname "$exe")/korrimo-export"
export_man_page="$data/man/man1/korrimo-export.1"
mkdir -p "$home"

# A samples folder with a subfolder and a build file, as the source tree's
# may hold.
samples="$work/samples"
mkdir -p "$samples/forms"
printf 'name=Ann+Lee&city=K%%C3%%B6ln' >"$samples/formpost"
printf '<form></form>\r\n' >"$samples/answer.html"
printf '<form></form>\r\n' >"$samples/forms/answer.htm"
printf 'set(X 1)\n' >"$samples/samples.cmake"

run_make() { HOME="$home" KORRIMO_SAMPLES="$samples" make --no-print-directory -s -C "$src" "$@"; }

echo "== install"
run_make install KORRIMO_EXE="$exe" | tee "$work/install.out"
grep -qF "$bindir was made now: log in again" "$work/install.out" ||
  fail "install did not say that the new $bindir is on PATH after a new login"
check_file "$prefix/korrimo"
[ -x "$prefix/korrimo" ] || fail "not executable: $prefix/korrimo"
cmp -s "$exe" "$prefix/korrimo" || fail "the installed program differs from the built one"
cmp -s "$src/resources/icons/korrimo.svg" "$prefix/korrimo.svg" || fail "icon in the program folder"
cmp -s "$samples/formpost" "$prefix/samples/formpost" || fail "sample formpost"
cmp -s "$samples/forms/answer.htm" "$prefix/samples/forms/answer.htm" || fail "sample in a subfolder"
check_gone "$prefix/samples/samples.cmake"
# The first install puts the top samples where the first Ctrl+A looks: the
# program's folder, its default auto-path.
cmp -s "$samples/formpost" "$prefix/formpost" || fail "no copy of the sample formpost in $prefix"
cmp -s "$samples/answer.html" "$prefix/answer.html" || fail "no copy of answer.html in $prefix"
check_gone "$prefix/answer.htm"
check_gone "$prefix/samples.cmake"
cmp -s "$src/packaging/korrimo.1" "$program_man_page" || fail "the program's manual page"
for p in korrimo korrimo-collect korrimo-export; do
  [ -L "$bindir/$p" ] || fail "no symbolic link $bindir/$p"
  [ "$(readlink "$bindir/$p")" = "$prefix/$p" ] || fail "$bindir/$p points at $(readlink "$bindir/$p")"
done
cmp -s "$src/resources/icons/korrimo.svg" "$theme_icon" || fail "icon in the icon theme"
check_file "$entry"
cmp -s "$collector" "$prefix/korrimo-collect" || fail "the installed collector differs from the built one"
[ -x "$prefix/korrimo-collect" ] || fail "not executable: $prefix/korrimo-collect"
cmp -s "$src/packaging/korrimo-collect.1" "$man_page" || fail "manual page"
cmp -s "$src/packaging/korrimo-collect.timer" "$timer" || fail "timer"
check_file "$service"

echo "== collector units"
cat "$service"
# The path has a blank, so it is one quoted word.
grep -qxF "ExecStart=\"$prefix/korrimo-collect\" --maildir %h/Maildir" "$service" || fail "ExecStart"
if command -v systemd-analyze >/dev/null 2>&1; then
  # (The manual page is not in the system's manual path, so its reference
  # is not looked up.)
  mkdir -m 700 "$work/runtime"
  report="$(HOME="$home" XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user --man=no \
    "$service" "$timer" 2>&1)" ||
    fail "systemd-analyze verify: $report"
  echo "systemd-analyze verify: ${report:-no complaints}"
fi
[ ! -e "$home/.config/systemd/user/timers.target.wants" ] || fail "the timer was enabled"
cat "$entry"
report="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate complains: $report"
grep -qxF "Exec=\"$prefix/korrimo\" %F" "$entry" || fail "Exec does not start the installed program with the files given"
grep -qx "MimeType=.*text/plain;.*" "$entry" || fail "MimeType does not list text/plain"
grep -qxF "TryExec=$prefix/korrimo" "$entry" || fail "TryExec"
grep -qxF "Icon=korrimo" "$entry" || fail "Icon"

echo "== first start, through the link on PATH"
elsewhere="$work/elsewhere"
mkdir -p "$elsewhere"
(cd "$elsewhere" && exec env HOME="$home" QT_QPA_PLATFORM=offscreen "$bindir/korrimo") >"$work/run.log" 2>&1 &
pid=$!
for _ in $(seq 1 150); do
  [ -f "$prefix/korrimo.ini" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/run.log" >&2; fail "the program ended at start"; }
  sleep 0.1
done
check_file "$prefix/korrimo.ini"
sleep 0.5
kill -0 "$pid" 2>/dev/null || { cat "$work/run.log" >&2; fail "the program did not keep running"; }
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
printf '[settings]\r\npath=%s\r\nfilter=form*\r\n' "$prefix" | cmp -s - "$prefix/korrimo.ini" ||
  fail "korrimo.ini is not the default settings file: $(od -c "$prefix/korrimo.ini" | head)"
check_gone "$elsewhere/korrimo.ini"
check_gone "$bindir/korrimo.ini"

echo "== the installed collector writes into the installed program's auto-path"
rm "$prefix/formpost"  # as the first Ctrl+A does
printf 'From: a@example.org\nSubject: form\n\nname=Ann+Lee&city=Oslo\n' |
  (cd "$elsewhere" && HOME="$home" "$bindir/korrimo-collect") || fail "the collector failed"
printf 'name=Ann+Lee&city=Oslo' | cmp -s - "$prefix/formpost" || fail "no formpost in the auto-path"
grep -q "standard input: formpost written into $prefix" "$prefix/korrimo-collect.log" ||
  fail "the collector's log beside korrimo.ini does not say what it did"
rm -f "$prefix/formpost" "$prefix/korrimo-collect.seen" "$prefix/korrimo-collect.log"

echo "== the installed export reads the installed program's auto-path"
cmp -s "$exporter" "$prefix/korrimo-export" || fail "the installed export differs from the built one"
cmp -s "$src/packaging/korrimo-export.1" "$export_man_page" || fail "the export's manual page"
printf 'issued:  1.1.2027 10:00:00\r\nread-[]  replied-[]  archieved-[]  \r\n\r\nname: Ann Lee\r\n\r\n___________________#1^________________________________________\r\n\r\n\r\n' \
  >"$prefix/1_1_27.txt"
(cd "$elsewhere" && HOME="$home" "$prefix/korrimo-export") >"$work/export.csv" || fail "the export failed"
grep -q "^2027-01-01,1_1_27.txt,1,1,1.1.2027 10:00:00,,,,Ann Lee" "$work/export.csv" ||
  fail "the export did not find the digest in the auto-path: $(cat "$work/export.csv")"
rm -f "$prefix/1_1_27.txt"

# What the program and the user leave in the folder: the settings, digests,
# an edited answer form, a timer enabled, as systemctl --user enable does.
printf 'path=/somewhere\r\nfilter=*.att\r\n' >"$prefix/korrimo.ini"
printf '<form action="mailto:me@example.org"></form>\r\n' >"$prefix/answer.html"
mkdir -p "$home/.config/systemd/user/timers.target.wants"
ln -s "$timer" "$home/.config/systemd/user/timers.target.wants/korrimo-collect.timer"
printf 'digest\r\n' >"$prefix/12_12_96.txt"
printf 'digest\r\n' >"$prefix/samples/20_12_26.txt"
cp "$prefix/korrimo.ini" "$work/ini.before"

echo "== install again"
run_make install KORRIMO_EXE="$exe"
cmp -s "$work/ini.before" "$prefix/korrimo.ini" || fail "a second install changed korrimo.ini"
check_gone "$prefix/formpost"  # not copied again: the program has started here

echo "== uninstall"
run_make uninstall
for f in "$prefix/korrimo" "$prefix/korrimo.svg" "$prefix/samples/formpost" "$prefix/samples/forms" \
  "$prefix/korrimo.installed" "$entry" "$theme_icon" "$prefix/korrimo-collect" "$man_page" "$program_man_page" \
  "$service" "$timer" "$prefix/korrimo-export" "$export_man_page" \
  "$bindir/korrimo" "$bindir/korrimo-collect" "$bindir/korrimo-export" \
  "$home/.config/systemd/user/timers.target.wants/korrimo-collect.timer"; do
  check_gone "$f"
  [ ! -L "$f" ] || fail "a link is left: $f"
done
grep -q 'mailto:me@example.org' "$prefix/answer.html" || fail "uninstall took the user's edited answer.html"

cmp -s "$work/ini.before" "$prefix/korrimo.ini" || fail "uninstall touched korrimo.ini"
check_file "$prefix/12_12_96.txt"
check_file "$prefix/samples/20_12_26.txt"

echo "== another PREFIX, a file of the user's own in the links' place"
other="$work/other place/korrimo"
printf '#!/bin/sh\n' >"$bindir/korrimo"
run_make install KORRIMO_EXE="$exe" PREFIX="$other" 2>"$work/install.err"
check_file "$other/korrimo"
check_file "$other/formpost"
grep -qxF "Exec=\"$other/korrimo\" %F" "$entry" || fail "Exec for PREFIX"
[ ! -L "$bindir/korrimo" ] && grep -qx '#!/bin/sh' "$bindir/korrimo" || fail "install replaced the user's $bindir/korrimo"
grep -q "left alone: $bindir/korrimo" "$work/install.err" || fail "install did not say that it left $bindir/korrimo alone"
[ "$(readlink "$bindir/korrimo-collect")" = "$other/korrimo-collect" ] || fail "korrimo-collect not linked for PREFIX"
run_make uninstall PREFIX="$other"
check_gone "$other"
check_gone "$entry"
check_file "$bindir/korrimo"
check_gone "$bindir/korrimo-collect"

echo "PASS"
