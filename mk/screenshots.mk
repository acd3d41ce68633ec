# make screenshots   pictures of the windows for docs/, taken under a virtual
#                    display (docs/main_window.png, docs/about.png,
#                    docs/icon.png, and docs/autopath.png once that dialog opens)
screenshots: build
	xvfb-run -a -s "-screen 0 1024x768x24" $(BUILD)/tests/korrimo_screenshots docs
