# make screenshots   pictures of the windows for docs/, taken under a virtual
#                    display (docs/main_window.png, docs/about.png,
#                    docs/form1.png, docs/filter_prompt.png, docs/about.png,
#                    docs/icon.png)
screenshots: build
	xvfb-run -a -s "-screen 0 1024x768x24" $(BUILD)/tests/korrimo_screenshots docs
