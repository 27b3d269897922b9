# The two commands of the README: `make run` and `make test` (and `make bench`).
JOBS ?= $(shell nproc)
# DATA=DIR picks the shared directory; invoicectl has a default of its own.
DATA ?=

.PHONY: run test test-long bench deps clean

deps:
	@scripts/install-deps

run: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)
	build/dev/app/invoicectl demo $(if $(DATA),"$(DATA)")

test: deps
	cmake --preset test >/dev/null
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

# The fault tests at ten times their length (docs/testing.md).
test-long: deps
	cmake --preset test >/dev/null
	cmake --build --preset test -j $(JOBS)
	INVOICEFORM_LONG=1 ctest --preset test -j $(JOBS) -R 'CrashTest|ContentionTest|FuzzTest|LoadTest'

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	build/bench/bench/table_bench
	cd build/bench/bench && ./form_bench
	bench/keystrokes.sh build/bench/bench/keystroke_bench

clean:
	rm -rf build
