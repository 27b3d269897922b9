# The two commands of the README: `make run` and `make test` (and `make bench`, which writes
# docs/performance.md).
JOBS ?= $(shell nproc)
# DATA=DIR picks the shared directory; invoicectl has a default of its own.
DATA ?=

.PHONY: run test test-long bench deps clean format-check package tidy guide-images

deps:
	@scripts/install-deps

# Opens the invoice window on the shared directory, installing the demo invoices the first
# time; without a display, plays a headless demo instead (scripts/run-window).
run: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)
	@scripts/run-window build/dev/app "$(DATA)"

test: deps
	cmake --preset test >/dev/null
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

# The fault tests at ten times their length (docs/testing.md), then the kills the crash tests
# survived, added up over their cases from what each printed: fewer than 1,000 fails.
test-long: deps
	cmake --preset test >/dev/null
	cmake --build --preset test -j $(JOBS)
	INVOICEFORM_LONG=1 ctest --preset test -j $(JOBS) -R 'CrashTest|ContentionTest|FuzzTest|LoadTest'
	@awk '/ kills survived in / { kills += $$1; cases++ } \
	  END { printf "crash tests: %d kills survived in all, over %d cases\n", kills, cases; \
	        exit kills < 1000 }' build/test/Testing/Temporary/LastTest.log

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	tests/support/pg_server.sh start build/bench/pgserver durable
	INVOICEFORM_BENCH_PG="host=$(CURDIR)/build/bench/pgserver port=5432 user=postgres dbname=invoiceform" \
	  bench/report.sh build/bench docs/performance.md; status=$$?; \
	  tests/support/pg_server.sh stop build/bench/pgserver; exit $$status

# A Debian package of invoiceform and invoicectl, built optimised: build/package/invoiceform_*.deb.
# The user guide's pictures (docs/images), from the real window offscreen and the driver's
# demo invoices dated 22 December 2026.
guide-images: deps
	cmake --preset test >/dev/null
	cmake --build --preset test -j $(JOBS) --target window_test invoiceform invoicectl
	INVOICEFORM_GUIDE_IMAGES=$(CURDIR)/docs/images QT_QPA_PLATFORM=offscreen \
	  build/test/tests/app/window/window_test --gtest_filter='GuideImages*'
	rm -rf build/guide && build/test/app/invoicectl init build/guide --demo --today 2026-12-22 >/dev/null
	for what in form printout; do \
	  QT_QPA_PLATFORM=offscreen build/test/app/window/invoiceform --data build/guide \
	    --private-root build/guide-private --today 2026-12-22 --screenshot-of $$what \
	    --screenshot docs/images/$$( [ $$what = form ] && echo invoice-form || echo printout-page ).png; \
	done

package: deps
	cmake --preset package >/dev/null
	cmake --build --preset package -j $(JOBS)
	cd build/package && cpack

clean:
	rm -rf build

# The sources as clang-format (.clang-format) lays them out; CI fails on any other layout.
format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# clang-tidy's naming checks (.clang-tidy) over the sources and headers of host/; CI
# fails on any name off the convention. clang-tidy reads the compile database of a plain
# configure of its own (build/tidy): the test build's sanitizer flags are not for it, and it
# is told to let pass the GCC-only warning flags it does not know.
tidy: deps
	cmake --preset tidy >/dev/null
	git ls-files 'host/*.cpp' 'host/*.h' | xargs -P $(JOBS) -n 4 clang-tidy -p build/tidy --quiet \
	  --extra-arg=-Wno-unknown-warning-option
