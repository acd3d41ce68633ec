# make install    builds, then installs the program, the form mail
#                 collector and the CSV export into PREFIX and registers the desktop entry, the
#                 icon, the collector's and the export's manual pages and its systemd user
#                 service and timer (not enabled) in the user's XDG folders
# make uninstall  removes what install put there (never korrimo.ini or digests)
#
# PREFIX defaults to ~/.local/opt/korrimo; XDG_DATA_HOME (default
# ~/.local/share) is taken from the environment.  KORRIMO_EXE installs an
# executable that is already built instead of building one first; the
# collector and the export are then taken from beside it (KORRIMO_COLLECT_EXE
# and KORRIMO_EXPORT_EXE to name others).
PREFIX ?= $(HOME)/.local/opt/korrimo
KORRIMO_EXE ?=
KORRIMO_COLLECT_EXE ?= $(if $(KORRIMO_EXE),$(dir $(KORRIMO_EXE))korrimo-collect,$(BUILD)/korrimo-collect)
KORRIMO_EXPORT_EXE ?= $(if $(KORRIMO_EXE),$(dir $(KORRIMO_EXE))korrimo-export,$(BUILD)/korrimo-export)

install: $(if $(KORRIMO_EXE),,programs)
	@PREFIX="$(PREFIX)" packaging/install.sh install "$(if $(KORRIMO_EXE),$(KORRIMO_EXE),$(BUILD)/korrimo)" \
	  "$(KORRIMO_COLLECT_EXE)" "$(KORRIMO_EXPORT_EXE)"

uninstall:
	@PREFIX="$(PREFIX)" packaging/install.sh uninstall
