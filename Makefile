# The two commands: `make run` plays the game, `make test` runs the tests.
# Both install what they need first (scripts/bootstrap).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

PREFIX ?= /usr/local

.PHONY: run test bench build bootstrap sanitize fuzz clean format format-check install uninstall package

bootstrap:
	@./scripts/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The game: a window where there is a display, else the game playing itself
# headless for three races, with its progress lines.
run: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target nitrorun
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./$(BUILD)/nitrorun; \
	else \
	  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ./$(BUILD)/nitrorun play --headless --autopilot --races 3; \
	fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

bench: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done; true

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: bootstrap
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DNR_SANITIZE=ON -DNR_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) --timeout 1800

# Each input the game reads, fuzzed with libFuzzer (needs clang) for
# FUZZ_SECONDS each; a crash stops it with the input that caused it.
FUZZ_SECONDS ?= 10
fuzz: bootstrap
	@if ! command -v clang++ >/dev/null 2>&1; then \
	  echo "fuzz: clang++ not found: install clang to fuzz (skipped)"; exit 0; \
	fi; \
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DNR_FUZZ=ON -DNR_BUILD_TESTS=OFF -DNR_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null && \
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers && \
	./fuzz/run $(BUILD)-fuzz/fuzz $(FUZZ_SECONDS)

# The committed .clang-format over every C++ file git knows: `format` applies
# it, `format-check` (run by CI) fails naming the files that differ.
NR_CXX_FILES = git ls-files -z -- '*.cpp' '*.h'
format:
	@$(NR_CXX_FILES) | xargs -0 clang-format -i
format-check: bootstrap
	@$(NR_CXX_FILES) | xargs -0 clang-format --dry-run --Werror 2>&1 | grep -E "^[^ ].*: (error|warning):" | cut -d: -f1 | sort -u | sed 's/^/format-check: not formatted: /' ; \
	  $(NR_CXX_FILES) | xargs -0 clang-format --dry-run --Werror >/dev/null 2>&1

# The program and what a desktop needs of it, under PREFIX (default /usr/local;
# DESTDIR works as usual). The files installed are listed in
# $(BUILD)/installed_files.txt for `make uninstall` (CMake's own
# install_manifest.txt is rewritten by every install, the tests' too).
install: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target nitrorun nr_install_files
	@cmake --install $(BUILD) --prefix $(PREFIX)
	@cp $(BUILD)/install_manifest.txt $(BUILD)/installed_files.txt

# Removes what the last `make install` put in place, and the folders it leaves
# empty (give it the same PREFIX and DESTDIR).
uninstall:
	@if [ ! -f $(BUILD)/installed_files.txt ]; then \
	  echo "uninstall: no $(BUILD)/installed_files.txt: nothing was installed from this build folder"; exit 1; \
	fi
	@while IFS= read -r f || [ -n "$$f" ]; do \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then rm -f -- "$(DESTDIR)$$f" && echo "removed $(DESTDIR)$$f"; fi; \
	  d=$$(dirname -- "$(DESTDIR)$$f"); \
	  while [ "$$d" != / ] && [ "$$d" != "$(DESTDIR)$(PREFIX)" ] && rmdir -- "$$d" 2>/dev/null; do \
	    d=$$(dirname -- "$$d"); \
	  done; \
	done < $(BUILD)/installed_files.txt
	@rm -f $(BUILD)/installed_files.txt

# A .deb of the same files, in $(BUILD): nitrorun_VERSION-1_ARCH.deb.
package: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target nitrorun nr_install_files
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz
