# make install    a Release build of the program, the form mail collector and
#                 the CSV export (in build-install/, without the tests and
#                 without warnings as errors), installed into PREFIX, with
#                 symbolic links to the three in ~/.local/bin; registers the
#                 desktop entry, the icon, the manual pages and the
#                 collector's systemd user service and timer (not enabled) in
#                 the user's XDG folders
# make uninstall  removes what install put there, the links too (never
#                 korrimo.ini or digests)
#
# PREFIX defaults to ~/.local/opt/korrimo, BINDIR (the links) to
# ~/.local/bin; XDG_DATA_HOME (default ~/.local/share) and XDG_CONFIG_HOME
# are taken from the environment.  KORRIMO_EXE installs an executable that is
# already built instead of building one first; the collector and the export
# are then taken from beside it (KORRIMO_COLLECT_EXE and KORRIMO_EXPORT_EXE
# to name others).
PREFIX ?= $(HOME)/.local/opt/korrimo
INSTALL_BUILD ?= build-install
KORRIMO_EXE ?=
KORRIMO_COLLECT_EXE ?= $(if $(KORRIMO_EXE),$(dir $(KORRIMO_EXE))korrimo-collect,$(INSTALL_BUILD)/korrimo-collect)
KORRIMO_EXPORT_EXE ?= $(if $(KORRIMO_EXE),$(dir $(KORRIMO_EXE))korrimo-export,$(INSTALL_BUILD)/korrimo-export)

.PHONY: install uninstall install-programs

install-programs: deps-run
	cmake -S . -B $(INSTALL_BUILD) $(CMAKE_GEN) -DKORRIMO_WERROR=OFF -DCMAKE_BUILD_TYPE=Release -DKORRIMO_TESTS=OFF
	cmake --build $(INSTALL_BUILD) -j $(JOBS) --target korrimo korrimo-collect korrimo-export

install: $(if $(KORRIMO_EXE),,install-programs)
	@PREFIX="$(PREFIX)" BINDIR="$(BINDIR)" packaging/install.sh install \
	  "$(if $(KORRIMO_EXE),$(KORRIMO_EXE),$(INSTALL_BUILD)/korrimo)" "$(KORRIMO_COLLECT_EXE)" "$(KORRIMO_EXPORT_EXE)"

uninstall:
	@PREFIX="$(PREFIX)" BINDIR="$(BINDIR)" packaging/install.sh uninstall
