# make deb       the Debian package, built with Debian's own tools
#                (dpkg-buildpackage -b with debhelper, the tests run during the
#                build), then checked by lintian, which must report no error
#                and no warning; the package lands in build-deb/
# make test-deb  builds the package, installs it with dpkg -i, starts it as an
#                ordinary user under Xvfb and converts the samples from that
#                user's folder, then removes it with dpkg -r (needs root)
DEB_BUILD ?= build-deb

.PHONY: deb test-deb
deb: deps-deb
	JOBS=$(JOBS) scripts/build-deb $(DEB_BUILD)

test-deb: deb
	tests/deb/test_deb.sh $(DEB_BUILD)/korrimo_*.deb

deb-clean-root:
	@scripts/install-deps clean-root
	JOBS=$(JOBS) scripts/build-deb-clean-root $(CLEAN_ROOT_BUILD)
