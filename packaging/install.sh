#!/usr/bin/env bash
# Installs Korrimo as one folder the user can write to (the program keeps its
# settings file next to its executable), puts symbolic links to its programs
# on the user's PATH and registers it with the desktop.
#
#   packaging/install.sh install EXECUTABLE [COLLECTOR [EXPORTER]]
#   packaging/install.sh uninstall
#
# COLLECTOR is the built korrimo-collect; it goes beside the program, with its
# systemd user service and timer in XDG_DATA_HOME/systemd/user (installed, not
# enabled).  EXPORTER is the built korrimo-export; it goes beside the program
# too.  The manual pages go into XDG_DATA_HOME/man/man1, which man finds
# through ~/.local/bin on PATH.
#
# The links in BINDIR are links, not copies: a copy would make BINDIR the
# program's folder, its settings file's place and its default auto-path.  A
# file of that name that is no symbolic link is left alone.
#
# The samples go into PREFIX/samples; on a first install (no korrimo.ini in
# PREFIX yet, so the program never started there) the top ones are copied
# into PREFIX too, which is the default auto-path, so that the first Ctrl+A
# converts them, as a system-wide installation's first start copies them into
# the user's folder.  Uninstall removes those copies that are still as they
# came; an edited answer.html stays.
#
# Environment:
#   PREFIX          the program's folder (default ~/.local/opt/korrimo)
#   BINDIR          where the links go (default ~/.local/bin, made when missing)
#   XDG_DATA_HOME   where the desktop entry and the icon go (default ~/.local/share)
#   XDG_CONFIG_HOME where systemctl --user enable puts the timer's link (default
#                   ~/.config); uninstall removes that link
#   KORRIMO_SAMPLES the sample files to put into PREFIX/samples (default: the
#                   source tree's samples/ folder, when there is one); build
#                   files (*.cmake, CMakeLists.txt) are left out
#
# Install writes a list of every file it put in place, PREFIX/korrimo.installed;
# uninstall removes exactly those files and the folders that are empty then.
# The settings file, digests and anything else the program or the user wrote
# stay where they are.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$(dirname "$here")"
prefix="${PREFIX:-}"
[ -n "$prefix" ] || prefix="$HOME/.local/opt/korrimo"
data="${XDG_DATA_HOME:-}"
[ -n "$data" ] || data="$HOME/.local/share"
config="${XDG_CONFIG_HOME:-}"
[ -n "$config" ] || config="$HOME/.config"
bindir="${BINDIR:-}"
[ -n "$bindir" ] || bindir="$HOME/.local/bin"
samples="${KORRIMO_SAMPLES:-$src/samples}"
manifest="$prefix/korrimo.installed"
copies="$prefix/korrimo.samples-copied"
desktop_file="$data/applications/korrimo.desktop"
theme_icon="$data/icons/hicolor/scalable/apps/korrimo.svg"
man_dir="$data/man/man1"
man_page="$man_dir/korrimo-collect.1"
export_man_page="$man_dir/korrimo-export.1"
unit_dir="$data/systemd/user"
timer_link="$config/systemd/user/timers.target.wants/korrimo-collect.timer"

die() { echo "install.sh: $*" >&2; exit 1; }

case "$prefix" in /*) ;; *) die "PREFIX must be an absolute path: $prefix" ;; esac
case "$data" in /*) ;; *) die "XDG_DATA_HOME must be an absolute path: $data" ;; esac
case "$bindir" in /*) ;; *) die "BINDIR must be an absolute path: $bindir" ;; esac
case "$config" in /*) ;; *) die "XDG_CONFIG_HOME must be an absolute path: $config" ;; esac

# Copies a file into place through a temporary name, so that a running copy
# of the program and a half-written file are never in the way.
put() {  # put SOURCE DEST MODE
  mkdir -p "$(dirname "$2")"
  install -m "$3" "$1" "$2.new-$$"
  mv -f "$2.new-$$" "$2"
  printf '%s\n' "$2" >>"$manifest.new-$$"
}

# A symbolic link BINDIR/NAME to PREFIX/NAME, made through a temporary name.
# A file of that name that is no link is the user's own and stays.
link() {  # link NAME
  local at="$bindir/$1"
  if [ -e "$at" ] && [ ! -L "$at" ]; then
    echo "install.sh: left alone: $at is a file of its own, not a link; $1 is not linked" >&2
    return 0
  fi
  ln -sfn "$prefix/$1" "$at.new-$$"
  mv -fT "$at.new-$$" "$at"
  printf '%s\n' "$at" >>"$manifest.new-$$"
}

# Whether a path is a link that install made: a symbolic link to the
# program or the collector in PREFIX.
is_our_link() {
  [ -L "$1" ] || return 1
  case "$(readlink -- "$1")" in "$prefix/korrimo" | "$prefix/korrimo-collect" | "$prefix/korrimo-export") return 0 ;; esac
  return 1
}

# Whether NAME is a build file of the samples folder, not a sample.
is_build_file() { case "${1##*/}" in *.cmake | CMakeLists.txt) return 0 ;; esac; return 1; }

# The Exec key's value: the path as one quoted argument, with the characters
# that the desktop entry format reserves escaped.
exec_value() {
  local p="$1"
  p="${p//\\/\\\\}"; p="${p//\"/\\\"}"; p="${p//\`/\\\`}"; p="${p//\$/\\\$}"
  p="\"$p\""
  p="${p//\\/\\\\}"   # string values escape every backslash once more
  p="${p//%/%%}"
  printf '%s' "$p"
}

# The program of a systemd ExecStart line: the path as one quoted word, with
# backslashes and quotes escaped and "%" (specifiers) and "$" (variables)
# doubled.
unit_exec_value() {
  local p="$1"
  p="${p//\\/\\\\}"; p="${p//\"/\\\"}"; p="${p//%/%%}"; p="${p//\$/\$\$}"
  printf '"%s"' "$p"
}

# A string value of the desktop entry: backslashes escaped.
string_value() { local p="${1//\\/\\\\}"; printf '%s' "$p"; }

do_install() {
  local exe="$1" collector="${2:-}" exporter="${3:-}" f line
  [ -f "$exe" ] && [ -x "$exe" ] || die "no program to install at $exe (build it first: make build)"
  if [ -n "$collector" ]; then
    [ -f "$collector" ] && [ -x "$collector" ] || die "no collector to install at $collector (build it first: make build)"
  fi
  if [ -n "$exporter" ]; then
    [ -f "$exporter" ] && [ -x "$exporter" ] || die "no CSV export to install at $exporter (build it first: make build)"
  fi
  case "$prefix$data$bindir" in *$'\n'*) die "paths with line breaks cannot be installed" ;; esac
  local first=""
  [ -e "$prefix/korrimo.ini" ] || first=yes
  mkdir -p "$prefix"
  : >"$manifest.new-$$"
  : >"$copies.new-$$"
  trap 'rm -f "$manifest.new-$$" "$copies.new-$$"' EXIT

  put "$exe" "$prefix/korrimo" 755
  put "$src/resources/icons/korrimo.svg" "$prefix/korrimo.svg" 644
  if [ -d "$samples" ]; then
    while IFS= read -r -d '' f; do
      is_build_file "$f" || put "$f" "$prefix/samples/${f#"$samples"/}" 644
    done < <(find "$samples" -type f -print0 | sort -z)
    if [ -n "$first" ]; then
      # The copies are the user's from now on (Ctrl+A deletes the formposts);
      # a file of the same name that is there already stays.
      while IFS= read -r -d '' f; do
        is_build_file "$f" && continue
        [ -e "$prefix/${f##*/}" ] && continue
        install -m 644 "$f" "$prefix/${f##*/}"
        printf '%s\n' "${f##*/}" >>"$copies.new-$$"
      done < <(find "$samples" -maxdepth 1 -type f -print0 | sort -z)
    fi
  fi
  put "$src/packaging/korrimo.1" "$man_dir/korrimo.1" 644
  put "$src/resources/icons/korrimo.svg" "$theme_icon" 644

  local entry
  entry="$(mktemp)"
  local tryexec execv
  tryexec="$(string_value "$prefix/korrimo")"
  execv="$(exec_value "$prefix/korrimo")"
  while IFS= read -r line; do
    line="${line//@TRYEXEC@/$tryexec}"
    line="${line//@EXEC@/$execv}"
    printf '%s\n' "$line"
  done <"$here/korrimo.desktop.in" >"$entry"
  put "$entry" "$desktop_file" 644
  rm -f "$entry"

  if [ -n "$collector" ]; then
    put "$collector" "$prefix/korrimo-collect" 755
    put "$here/korrimo-collect.1" "$man_page" 644
    local unit collect_exec
    unit="$(mktemp)"
    collect_exec="$(unit_exec_value "$prefix/korrimo-collect")"
    while IFS= read -r line; do
      printf '%s\n' "${line//@COLLECT@/$collect_exec}"
    done <"$here/korrimo-collect.service.in" >"$unit"
    put "$unit" "$unit_dir/korrimo-collect.service" 644
    rm -f "$unit"
    put "$here/korrimo-collect.timer" "$unit_dir/korrimo-collect.timer" 644
  fi

  if [ -n "$exporter" ]; then
    put "$exporter" "$prefix/korrimo-export" 755
    put "$here/korrimo-export.1" "$export_man_page" 644
  fi

  local made_bindir=""
  [ -d "$bindir" ] || { mkdir -p "$bindir"; made_bindir=yes; }
  link korrimo
  [ -z "$collector" ] || link korrimo-collect
  [ -z "$exporter" ] || link korrimo-export

  # Files of an earlier installation that this one no longer writes stay on
  # the list, so that uninstall still removes them; so do the sample copies
  # of an earlier first install.
  if [ -f "$manifest" ]; then
    while IFS= read -r f; do
      if [ -n "$f" ] && { [ -e "$f" ] || [ -L "$f" ]; } && is_ours "$f"; then printf '%s\n' "$f"; fi
    done <"$manifest" >>"$manifest.new-$$"
  fi
  if [ -f "$copies" ]; then
    while IFS= read -r f; do
      if [ -n "$f" ] && [ -e "$prefix/$f" ]; then printf '%s\n' "$f"; fi
    done <"$copies" >>"$copies.new-$$"
  fi
  sort -u -o "$manifest.new-$$" "$manifest.new-$$"
  sort -u -o "$copies.new-$$" "$copies.new-$$"
  mv -f "$manifest.new-$$" "$manifest"
  if [ -s "$copies.new-$$" ]; then mv -f "$copies.new-$$" "$copies"; else rm -f "$copies.new-$$" "$copies"; fi
  trap - EXIT
  echo "Korrimo installed in $prefix"
  echo "on PATH through links in $bindir: korrimo${collector:+, korrimo-collect}${exporter:+, korrimo-export}"
  case ":$PATH:" in
    *":$bindir:"*) ;;
    *) if [ -n "$made_bindir" ]; then
         echo "$bindir was made now: log in again to have it on PATH (Debian's ~/.profile adds it when it exists)"
       else
         echo "$bindir is not on PATH: log in again, or add it to PATH"
       fi ;;
  esac
  echo "desktop entry: $desktop_file"
  if [ -n "$collector" ]; then
    echo "form mail collector: $prefix/korrimo-collect (timer, not enabled: systemctl --user enable --now korrimo-collect.timer)"
  fi
  if [ -n "$exporter" ]; then echo "CSV export of the digests: $prefix/korrimo-export"; fi
}

# Whether a listed file is one that install can have written: inside the
# program's folder, or the desktop entry or icon under their own names.
is_ours() {
  case "$1" in
    "$prefix"/*) return 0 ;;
    */applications/korrimo.desktop | */icons/hicolor/scalable/apps/korrimo.svg) return 0 ;;
    */man/man1/korrimo.1 | */man/man1/korrimo-collect.1 | */man/man1/korrimo-export.1) return 0 ;;
    */systemd/user/korrimo-collect.service | */systemd/user/korrimo-collect.timer) return 0 ;;
  esac
  is_our_link "$1"
}

do_uninstall() {
  local -a files=()
  if [ -f "$manifest" ]; then
    while IFS= read -r f; do
      [ -n "$f" ] && files+=("$f")
    done <"$manifest"
  else
    files=("$prefix/korrimo" "$prefix/korrimo.svg" "$desktop_file" "$theme_icon" "$prefix/korrimo-collect"
           "$man_dir/korrimo.1" "$man_page" "$unit_dir/korrimo-collect.service" "$unit_dir/korrimo-collect.timer"
           "$prefix/korrimo-export" "$export_man_page")
    for f in "$bindir/korrimo" "$bindir/korrimo-collect" "$bindir/korrimo-export"; do
      is_our_link "$f" && files+=("$f")
    done
  fi
  # The timer enabled by the user: stopped where the user's systemd answers,
  # and its link in timers.target.wants removed in any case, which would
  # otherwise point at nothing.
  if [ -L "$timer_link" ] && [ "$(readlink -- "$timer_link")" = "$unit_dir/korrimo-collect.timer" ]; then
    if command -v systemctl >/dev/null && [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/systemd/private" ]; then
      timeout 30 systemctl --user disable --now korrimo-collect.timer >/dev/null 2>&1 || true
    fi
    rm -f -- "$timer_link"
    rmdir -- "$(dirname "$timer_link")" 2>/dev/null || true
  fi
  # The sample copies of the first install that are still as they came.
  local f
  if [ -f "$copies" ]; then
    while IFS= read -r f; do
      case "$f" in "" | */* | . | ..) continue ;; esac
      if [ -f "$prefix/samples/$f" ] && cmp -s "$prefix/$f" "$prefix/samples/$f"; then rm -f -- "$prefix/$f"; fi
    done <"$copies"
    rm -f -- "$copies"
  fi
  for f in "${files[@]}"; do
    if ! is_ours "$f"; then
      echo "install.sh: left alone (not a file install writes): $f" >&2
      continue
    fi
    rm -f -- "$f"
  done
  rm -f -- "$manifest"
  # The folders of the samples that are empty now, deepest first; the
  # program's folder itself only when nothing else is left in it.
  if [ -d "$prefix/samples" ]; then
    find "$prefix/samples" -depth -type d -empty -delete 2>/dev/null || true
  fi
  rmdir -- "$prefix" 2>/dev/null || true
  echo "Korrimo removed from $prefix"
  if [ -d "$prefix" ]; then echo "kept in $prefix: $(ls -A "$prefix" | tr '\n' ' ')"; fi
}

case "${1:-}" in
  install) [ $# -ge 2 ] && [ $# -le 4 ] || die "usage: install.sh install EXECUTABLE [COLLECTOR [EXPORTER]]"
    do_install "$2" "${3:-}" "${4:-}" ;;
  uninstall) do_uninstall ;;
  *) die "usage: install.sh install EXECUTABLE [COLLECTOR [EXPORTER]] | install.sh uninstall" ;;
esac
