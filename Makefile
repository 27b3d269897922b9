# The two commands of the README: `make run` and `make test` (and `make bench`, which writes
# docs/performance.md).
JOBS ?= $(shell nproc)
# DATA=DIR picks the shared directory; invoicectl has a default of its own.
DATA ?=

.PHONY: run test bench deps clean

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

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	bench/report.sh build/bench docs/performance.md

clean:
	rm -rf build
