# Pictures of the auto-path dialog and the file-filter prompt, taken under a
# virtual display, into docs/.
.PHONY: screenshots-dialogs
screenshots: screenshots-dialogs
screenshots-dialogs: build
	xvfb-run -a -s "-screen 0 1024x768x24" $(BUILD)/tests/dialog_screenshots docs
