# The project's commands. `make run` opens the application; `make test` runs every suite.
SHELL := /bin/bash
BUILD := build
WEB_SOURCES := $(shell find web -type f -not -path '*/node_modules/*' 2>/dev/null) \
               package-lock.json vite.config.ts $(wildcard tools/vite/*.ts)
export QUORBIT_DEPLOYMENT ?= local
export VITE_CONFIG_NATIVE_IGNORE_WARNING := true

.PHONY: build deps web native run test bench clean

build: deps web native

deps:
	@bash tools/install-deps.sh

# The web build (module + legacy) that the document table is made from.
web: $(BUILD)/web/index.html
$(BUILD)/web/index.html: $(WEB_SOURCES)
	npx vite build --logLevel warn
	@touch $@

$(BUILD)/build.ninja: CMakeLists.txt $(wildcard */CMakeLists.txt)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

native: $(BUILD)/build.ninja web
	ninja -C $(BUILD) -j2

run: build
	@bash tools/run.sh

test: build
	@bash tools/run-tests.sh

bench: build
	@bash tools/bench.sh

clean:
	rm -rf $(BUILD)
