BUILD := build

.PHONY: run test test-fax-table test-sanitize test-windows package-windows demo build deps format clean package fuzz soak bench

run: build
	./$(BUILD)/pelmora

# Side by side, two tests per core: most of the long ones wait on the line's real time or on a
# server starting, not on the processor, and each test keeps its own files, ports, X server and
# database server.
TEST_JOBS ?= $(shell echo $$(( 2 * $$(nproc) )))
test: build
	cd $(BUILD) && ctest --output-on-failure -j$(TEST_JOBS) -LE fax_table

# The fax receiver's whole table of speeds, ECM, resolutions, codings and page counts, each row a
# reception from the simulated registry (a few of its rows are in `make test`).
test-fax-table: build
	cd $(BUILD) && ctest --output-on-failure -j$(TEST_JOBS) -L fax_table

# The core's tests and the simulated modem's, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own; the first finding fails the run.
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
test-sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS=$(SANITIZE)" "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZE)"
	cmake --build build-asan --target core_tests modem_tests
	cd build-asan/tests && export LC_ALL=C.UTF-8 TZ=UTC \
	  ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1:fast_unwind_on_malloc=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp && ./core_tests && ./modem_tests

# The Windows program cross-built with mingw-w64 in build-windows, against Qt 6 for Windows from
# ../shared/windows-qt: the core's and the windows' tests under Wine, the installer and zip, and the
# installed program tried as a user would. Prints how many tests ran and what the check found.
test-windows:
	@bash scripts/install-deps.sh windows
	bash scripts/test-windows.sh

# The Windows installer and zip: build-windows/Pelmora-<version>-win64.exe and .zip.
package-windows:
	@bash scripts/install-deps.sh windows
	bash scripts/package-windows.sh

# A whole call without a modem: make demo REPLY=BUSY AFTER=3 (REPLY=none stays silent). After
# the hang-up the simulated registry faxes its answer back (FAX=no leaves that out); the registry
# hangs up once the tones are in (NO CARRIER), and the answer follows with no further step.
REPLY ?= $(if $(filter yes,$(FAX)),NO CARRIER,none)
AFTER ?= 2
FAX ?= yes
demo: build
	BUILD=$(BUILD) bash scripts/demo.sh --reply "$(REPLY)" --after "$(AFTER)" $(if $(filter yes,$(FAX)),--fax)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

deps:
	@bash scripts/install-deps.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-bench build-windows

# A Debian package, build/pelmora_<version>-<release>_<arch>.deb, for a program installed under
# /usr, checked by lintian.
package: deps
	@bash scripts/install-deps.sh package
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BUILD) --target pelmora pelmora-read-page manual_page debian_changelog
	cd $(BUILD) && cpack
	lintian --fail-on error,warning $$(ls -t $(BUILD)/pelmora_*.deb | head -n 1)

# Tools outside `make test`, each in a build folder of its own.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := ini_reader ini_writer whole_number modem_reply modem_probe class1_modem page_file \
  lock_file \
  history_search settings_values page_text

# Runs each fuzz target for FUZZ_SECONDS from its seed corpus; fails on the first finding, which
# is left in build-fuzz/ as crash-<target>-*.
fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t; \
	  echo "== fuzz_$$t, $(FUZZ_SECONDS) s"; \
	  build-fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/crash-$$t- build-fuzz/corpus/$$t tests/fuzz/corpus/$$t; \
	done

# A soak of the core against the simulated modem, in the program's build folder: 1,000 calls
# answered BUSY and 100 fax receptions started and stopped in one process. Prints the descriptors,
# child processes, lock files and memory it holds at the start and the end, and fails when any grew.
soak: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) --target pelmora-soak
	LC_ALL=C.UTF-8 ./$(BUILD)/tools/soak/pelmora-soak

# Benchmarks (release build); prints the ratios and limits at the end. The first run makes a
# history of 100,000 lookups, which takes some minutes, and keeps it in build-bench. The start
# benchmark comes last, as it fails when its figures are over their bounds: the program and a Qt
# window with the main window's kinds of widgets started START_ROUNDS times each on an X server of
# its own.
START_ROUNDS ?= 9
bench:
	@bash scripts/install-deps.sh bench
	cmake -S bench -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench
	build-bench/pelmora_bench
	build-bench/pelmora_history_bench
	build-bench/pelmora_history_window_bench
	build-bench/pelmora_firm_bench
	build-bench/pelmora_reception_bench
	build-bench/pelmora_start_bench $(START_ROUNDS)
