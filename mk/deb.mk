# make deb       the Debian package, built with Debian's own tools
#                (dpkg-buildpackage -b with debhelper, the tests run during the
#                build), then checked by lintian --pedantic and appstreamcli,
#                which must report no error and no warning; the package lands
#                in build-deb/.  Installs only what debian/control asks for
#                and the two checkers.
# make test-deb  builds the package, installs it with dpkg -i, starts it as an
#                ordinary user under Xvfb and converts the samples from that
#                user's folder, then removes it with dpkg -r, which must leave
#                nothing of the package's own (needs root)
# make deb-clean-root
#                builds the package on a fresh root made by mmdebstrap from
#                Debian's packages, with nothing installed there but what
#                apt-get build-dep ./ takes from debian/control, as an ordinary
#                user, running the tests (needs root; not part of make test,
#                since it downloads the whole tool chain each time)
DEB_BUILD ?= build-deb
CLEAN_ROOT_BUILD ?= build-deb-clean-root

.PHONY: deb test-deb deb-clean-root
deb: deps-deb
	JOBS=$(JOBS) scripts/build-deb $(DEB_BUILD)

test-deb: deb
	tests/deb/test_deb.sh $(DEB_BUILD)/korrimo_*.deb

deb-clean-root:
	@scripts/install-deps clean-root
	JOBS=$(JOBS) scripts/build-deb-clean-root $(CLEAN_ROOT_BUILD)
