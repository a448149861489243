# Thin wrapper over CMake presets. `make run` and `make test` are the two
# commands the README promises on a fresh Debian 12 machine. `make run`
# installs only what building and playing need; the test tools come with
# `make test` (and the other targets that run tests or benchmarks).
JOBS ?= $(shell nproc)

.PHONY: deps deps-install deps-test deps-server build run ranking-server ranking-bench install package test test-debug test-asan test-web bench assets fuzz soak format format-check clean web web-serve web-bench

deps:
	@sh scripts/deps.sh run

deps-install:
	@sh scripts/deps.sh install

# The browser tools too: the ranking server's big-screen test drives its
# page in Chromium in the debug and sanitizer runs, before the page's own.
deps-test:
	@sh scripts/deps.sh test
	@bash scripts/web/browser-tools.sh

deps-server:
	@sh scripts/deps.sh server

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target myupo

run: build
	./build/release/myupo

# The shared ranking server in the foreground, with a database cluster of its
# own in build/ranking-db/; RANKING_PORT, RANKING_ADDRESS and the server's
# options (RANKING_ARGS="--database URL ...") as its settings say.
ranking-server: deps-server
	cmake --preset release -DMYUPO_SERVER=ON >/dev/null
	cmake --build --preset release -j $(JOBS) --target myupo-ranking
	sh scripts/ranking-server.sh ./build/release/myupo-ranking $(RANKING_ARGS)

# Installs under /usr/local (PREFIX=… for elsewhere, DESTDIR=… for staging).
install: deps-install build
	cmake --build --preset release -j $(JOBS) --target myupo_icons myupo_docs
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX),)

# The Debian package, build/package/myupo_<version>_<arch>.deb.
package: deps-install build
	cmake --build --preset release -j $(JOBS) --target myupo_icons myupo_docs
	cpack --config build/release/CPackConfig.cmake -B build/package

# Warnings are errors in both test builds (their presets say so). The test
# presets say how many tests run at once: the end-to-end tests mostly wait
# for the game, so several run beside the CPU-bound ones.
test-debug: deps-test
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug

test-asan: deps-test
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# The game built for the browser and played in headless Chromium.
test-web: deps-test
	bash scripts/web/test.sh

test: format-check test-debug test-asan test-web

bench: deps-test
	cmake --preset release -DMYUPO_TESTS=ON -DMYUPO_BENCH=ON
	cmake --build --preset release -j $(JOBS)
	sh scripts/bench.sh
	/usr/bin/python3 bench/sdl/player_load.py
	/usr/bin/python3 bench/latency/key_latency.py

# The ranking server under load on a cluster of its own: 200 clients sending
# two-minute flights while the top is read 1,000 times a second, then the
# same reads while 260 slow and 1,000 idle connections are held. The flights
# are recorded once into build/ranking-bench/ (a few minutes); figures in
# docs/performance.md. RANKING_BENCH_ARGS="--json FILE" keeps the figures.
RANKING_BENCH_FLIGHTS ?= 110
RANKING_BENCH_ARGS ?=
ranking-bench: deps-test deps-server
	cmake --preset release -DMYUPO_TESTS=ON -DMYUPO_BENCH=ON -DMYUPO_SERVER=ON >/dev/null
	cmake --build --preset release -j $(JOBS) --target myupo-ranking myupo_long_flights
	mkdir -p build/ranking-bench/flights-a build/ranking-bench/flights-b
	[ -f build/ranking-bench/flights-a/done ] || { ./build/release/bench/myupo_long_flights \
	  build/ranking-bench/flights-a $(RANKING_BENCH_FLIGHTS) 7200 10 3 0 && touch build/ranking-bench/flights-a/done; }
	[ -f build/ranking-bench/flights-b/done ] || { ./build/release/bench/myupo_long_flights \
	  build/ranking-bench/flights-b $(RANKING_BENCH_FLIGHTS) 7200 8 2 0 && touch build/ranking-bench/flights-b/done; }
	/usr/bin/python3 bench/ranking/ranking_load.py ./build/release/myupo-ranking build/ranking-bench/flights-a \
	  build/ranking-bench/flights-b $(RANKING_BENCH_ARGS)

fuzz: deps-test
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target myupo_fuzz
	sh scripts/fuzz.sh 600 build/asan/fuzz

soak: deps-test
	sh scripts/soak.sh

assets: deps-test
	/usr/bin/python3 assets/generate.py

# The browser build: build/web/site and build/web/myupo-web.zip.
web:
	bash scripts/web/build.sh

# The browser build's download size, load time and frame times in headless
# Chromium (docs/performance.md, "In a browser").
web-bench: deps-test
	bash bench/web/run.sh

WEB_PORT ?= 8000
web-serve: web
	node scripts/web/serve.js build/web/site $(WEB_PORT)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check: deps-test
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
