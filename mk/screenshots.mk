# make screenshots   pictures of the windows for docs/, taken under a virtual
#                    display (docs/main_window.png, docs/about.png,
#                    docs/form1.png, docs/filter_prompt.png, docs/about.png,
#                    docs/icon.png), and of an exported CSV file in LibreOffice
#                    Calc (docs/export_csv.png)
screenshots: build
	xvfb-run -a -s "-screen 0 1024x768x24" $(BUILD)/tests/korrimo_screenshots docs
	scripts/make-export-screenshot $(BUILD) docs/export_csv.png
