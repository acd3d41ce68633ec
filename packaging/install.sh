#!/usr/bin/env bash
# Installs Korrimo as one folder the user can write to (the program keeps its
# settings file next to its executable) and registers it with the desktop.
#
#   packaging/install.sh install EXECUTABLE [COLLECTOR [EXPORTER]]
#   packaging/install.sh uninstall
#
# COLLECTOR is the built korrimo-collect; it goes beside the program, with its
# manual page in XDG_DATA_HOME/man/man1 and its systemd user service and timer
# in XDG_DATA_HOME/systemd/user (installed, not enabled).  EXPORTER is the
# built korrimo-export; it goes beside the program too, with its manual page
# beside the collector's.
#
# Environment:
#   PREFIX          the program's folder (default ~/.local/opt/korrimo)
#   XDG_DATA_HOME   where the desktop entry and the icon go (default ~/.local/share)
#   KORRIMO_SAMPLES the sample files to put into PREFIX/samples (default: the
#                   source tree's samples/ folder, when there is one)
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
samples="${KORRIMO_SAMPLES:-$src/samples}"
manifest="$prefix/korrimo.installed"
desktop_file="$data/applications/korrimo.desktop"
theme_icon="$data/icons/hicolor/scalable/apps/korrimo.svg"
man_page="$data/man/man1/korrimo-collect.1"
export_man_page="$data/man/man1/korrimo-export.1"
unit_dir="$data/systemd/user"

die() { echo "install.sh: $*" >&2; exit 1; }

case "$prefix" in /*) ;; *) die "PREFIX must be an absolute path: $prefix" ;; esac
case "$data" in /*) ;; *) die "XDG_DATA_HOME must be an absolute path: $data" ;; esac

# Copies a file into place through a temporary name, so that a running copy
# of the program and a half-written file are never in the way.
put() {  # put SOURCE DEST MODE
  mkdir -p "$(dirname "$2")"
  install -m "$3" "$1" "$2.new-$$"
  mv -f "$2.new-$$" "$2"
  printf '%s\n' "$2" >>"$manifest.new-$$"
}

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
  case "$prefix$data" in *$'\n'*) die "paths with line breaks cannot be installed" ;; esac
  mkdir -p "$prefix"
  : >"$manifest.new-$$"
  trap 'rm -f "$manifest.new-$$"' EXIT

  put "$exe" "$prefix/korrimo" 755
  put "$src/resources/icons/korrimo.svg" "$prefix/korrimo.svg" 644
  if [ -d "$samples" ]; then
    while IFS= read -r -d '' f; do
      put "$f" "$prefix/samples/${f#"$samples"/}" 644
    done < <(find "$samples" -type f -print0 | sort -z)
  fi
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

  # Files of an earlier installation that this one no longer writes stay on
  # the list, so that uninstall still removes them.
  if [ -f "$manifest" ]; then
    while IFS= read -r f; do
      if [ -n "$f" ] && [ -e "$f" ] && is_ours "$f"; then printf '%s\n' "$f"; fi
    done <"$manifest" >>"$manifest.new-$$"
  fi
  sort -u -o "$manifest.new-$$" "$manifest.new-$$"
  mv -f "$manifest.new-$$" "$manifest"
  trap - EXIT
  echo "Korrimo installed in $prefix"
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
    */man/man1/korrimo-collect.1 | */man/man1/korrimo-export.1 | */systemd/user/korrimo-collect.service | */systemd/user/korrimo-collect.timer) return 0 ;;
  esac
  return 1
}

do_uninstall() {
  local -a files=()
  if [ -f "$manifest" ]; then
    while IFS= read -r f; do
      [ -n "$f" ] && files+=("$f")
    done <"$manifest"
  else
    files=("$prefix/korrimo" "$prefix/korrimo.svg" "$desktop_file" "$theme_icon" "$prefix/korrimo-collect"
           "$man_page" "$unit_dir/korrimo-collect.service" "$unit_dir/korrimo-collect.timer"
           "$prefix/korrimo-export" "$export_man_page")
  fi
  local f d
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
