# make screenshots   pictures of the windows for docs/, taken under a virtual
#                    display (docs/main_window.png, docs/about.png,
#                    docs/icon.png; mk/dialogs.mk adds the auto-path dialog
#                    and the file-filter prompt)
screenshots: build
	xvfb-run -a -s "-screen 0 1024x768x24" $(BUILD)/tests/korrimo_screenshots docs
