# make install    builds, then installs the program into PREFIX and registers
#                 its desktop entry and icon in the user's XDG folders
# make uninstall  removes what install put there (never korrimo.ini or digests)
#
# PREFIX defaults to ~/.local/opt/korrimo; XDG_DATA_HOME (default
# ~/.local/share) is taken from the environment.  KORRIMO_EXE installs an
# executable that is already built instead of building one first.
PREFIX ?= $(HOME)/.local/opt/korrimo
KORRIMO_EXE ?=

install: $(if $(KORRIMO_EXE),,build)
	@PREFIX="$(PREFIX)" packaging/install.sh install "$(if $(KORRIMO_EXE),$(KORRIMO_EXE),$(BUILD)/korrimo)"

uninstall:
	@PREFIX="$(PREFIX)" packaging/install.sh uninstall
