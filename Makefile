# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
BUILD_ASAN ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DQELT_WERROR=ON
endif

.PHONY: all deps configure build test test-sanitize bench run format format-check lint clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The unit tests (each case in a process of its own, then each program once as one process with its
# cases shuffled), then the end-to-end tests, which drive a real X server with synthetic input and
# wait for what they look for: none is run again when it fails.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -LE e2e
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -L e2e

# Unit tests once more with AddressSanitizer and UndefinedBehaviorSanitizer, then the end-to-end
# tests with the sanitized program itself.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
test-sanitize: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQELT_SANITIZE=ON -DQELT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -L unit --timeout 900
	cd $(BUILD_ASAN) && $(SANITIZER_ENV) ctest --output-on-failure -L e2e --timeout 900

bench: build
	@for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

run: build
	@if [ -x $(BUILD)/qelt/qelt ]; then $(BUILD)/qelt/qelt $(if $(FILE),"$(FILE)",samples/welcome.odt); \
	else echo "make run: the qelt program is not built yet (see README)"; exit 1; fi

format:
	@git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i

# Fails when a tracked source differs from what clang-format makes of it (CI runs this).
format-check: deps
	@git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format --dry-run -Werror

# clang-tidy with the checks of .clang-tidy over the sources of the build (slow: not run by CI).
# Debian's clang-tidy 14 knows C++23 as c++2b, and reads libstdc++'s <expected> only when told
# that its concepts are recent enough; where it still cannot instantiate std::expected it says so
# as clang-diagnostic-error, which is the tool's limit, not a fault of the code.
lint: configure
	@mkdir -p $(BUILD)/lint
	@sed 's/-std=c++23/-std=c++2b/g' $(BUILD)/compile_commands.json > $(BUILD)/lint/compile_commands.json
	run-clang-tidy -p $(BUILD)/lint -quiet -j $(JOBS) -extra-arg=-Wno-macro-redefined \
		-extra-arg=-D__cpp_concepts=202002L '$(CURDIR)/(lumo-core|lumo-fonts|lumo-pdf|lumo-ui|richedit|qelt|platform)/'

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
