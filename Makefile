BUILD := build

.PHONY: run test demo build deps format clean package fuzz bench

run: build
	./$(BUILD)/pelmora

test: build
	cd $(BUILD) && ctest --output-on-failure

# A whole call without a modem: make demo REPLY=BUSY AFTER=3 (REPLY=none stays silent). After
# the hang-up the simulated registry faxes its answer back (FAX=no leaves that out).
REPLY ?= none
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
.PHONY: run test demo build deps format clean package fuzz bench
