# Thin wrapper over CMake presets. `make run` and `make test` are the two
# commands the README promises on a fresh Debian 12 machine.
JOBS ?= $(shell nproc)
CI_FLAGS = $(if $(CI),-DMYUPO_WERROR=ON,)

.PHONY: deps build run test test-debug test-asan bench assets fuzz soak format format-check clean web web-serve

deps:
	@sh scripts/deps.sh

build: deps
	cmake --preset release $(CI_FLAGS) >/dev/null
	cmake --build --preset release -j $(JOBS) --target myupo

run: build
	./build/release/myupo

test-debug: deps
	cmake --preset debug -DMYUPO_WERROR=ON
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j 2

test-asan: deps
	cmake --preset asan -DMYUPO_WERROR=ON
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j 2

test: format-check test-debug test-asan

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	sh scripts/bench.sh

fuzz: deps
	sh scripts/fuzz.sh 600

soak: deps
	sh scripts/soak.sh

assets: deps
	/usr/bin/python3 assets/generate.py

# The browser build: build/web/site and build/web/myupo-web.zip.
web:
	bash scripts/web/build.sh

WEB_PORT ?= 8000
web-serve: web
	/usr/bin/python3 -m http.server --bind 127.0.0.1 $(WEB_PORT) --directory build/web/site

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check: deps
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
