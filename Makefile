# Front door of the project.
#   make / make build   build the board image (out/meter.elf, out/meter.bin) and out/boardsim
#   make test           install what is missing, build both, run every test
#   make coverage       build, run the meter's system scenarios with coverage, report in
#                       build/coverage/html/index.html (figures per firmware directory)
#   make bench          build, then time boardsim in the meter's states (bench/run; RUNS=N)
#   make fuzz           build the fuzz targets (clang, libFuzzer) and run each for
#                       FUZZ_SECONDS (default 600) at low priority; make test runs each
#                       for a few seconds
#   make run            build, then run the meter on boardsim (console on this terminal)
#                       MANUAL=1 leaves the calibration and the operator dialogue to you;
#                       PANEL=PORT serves the front panel there; ANSWERS=FILE answers from FILE
#                       (installs what is missing first, like make test)
#   make debug          as make run, with the CPU held for GDB on 127.0.0.1:$(GDB_PORT)
#                       (default 1234); prints the gdb-multiarch command that connects
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GDB_PORT ?= 1234
MANUAL_FLAG = $(if $(filter-out 0 no false,$(MANUAL)),--manual,)

.PHONY: all build board host fuzzers fuzz test run debug runnable coverage bench deps clean

all: build

build: board host

board:
	cmake --preset board >/dev/null
	cmake --build --preset board -j $(JOBS)

host: board
	cmake --preset host >/dev/null
	cmake --build --preset host -j $(JOBS)

# The fuzz targets, built with clang beside the host build (the tests run them briefly).
fuzzers:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

deps:
	./scripts/install-deps

test: deps
	$(MAKE) build
	$(MAKE) fuzzers
	ctest --preset host -j $(JOBS)

FUZZ_SECONDS ?= 600
fuzz: deps
	$(MAKE) fuzzers
	./scripts/fuzz $(FUZZ_SECONDS)

coverage: deps
	$(MAKE) build
	./scripts/coverage --jobs $(JOBS)

bench: deps
	$(MAKE) build
	./bench/run

# Only what running needs: the image and boardsim (not the test programs), built quietly
# (errors are shown). PANEL=PORT serves the front panel on another port; ANSWERS=FILE
# answers the operator dialogue from another answers file.
RUN_FLAGS = $(MANUAL_FLAG) $(if $(PANEL),--panel=$(PANEL),) $(if $(ANSWERS),--answers $(ANSWERS),)
runnable:
	@./scripts/install-deps --quiet --no-browser
	@./scripts/build-quietly $(JOBS)

run: runnable
	@./scripts/run-meter $(RUN_FLAGS)

debug: runnable
	@./scripts/run-meter $(RUN_FLAGS) --gdb=$(GDB_PORT) --gdb-wait

clean:
	rm -rf build out
