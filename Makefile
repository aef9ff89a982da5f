# Quorvel's two set-up commands, `make run` and `make test`, and the other project commands.
# Each first makes sure the Debian packages it needs are there: as root it installs the missing
# ones, otherwise it prints the apt-get line to run.

BUILD ?= build
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

PACKAGES_BUILD := cmake g++ make ninja-build pkg-config libncurses-dev libgtest-dev tmux \
  man-db mandoc
# The Debian package: dpkg-shlibdeps (dpkg-dev, which reads the binary with file) works out its
# dependencies; lintian checks it.
PACKAGES_PACKAGE := dpkg-dev file lintian
PACKAGES_WINDOWS_PACKAGE := unzip
PACKAGES_WINDOWS := g++-mingw-w64-i686-win32 binutils-mingw-w64-i686
# The behaviour suite for Windows: the posix thread model compiler (std::thread in the tests),
# GoogleTest's sources, and Wine's 32-bit half with a virtual X server to run it on.
PACKAGES_WINDOWS_TEST := g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest \
  wine wine32:i386 xvfb xauth cmake make
PACKAGES_BENCH := whois tmux
PACKAGES_FUZZ := clang libclang-rt-dev
PACKAGES_FORMAT := clang-format

.PHONY: all configure build run test test-plain test-asan test-tsan windows windows-check windows-test format-check bench soak fuzz deps clean \
  install package package-test windows-package windows-package-test

all: build

define ensure_packages
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    (apt-get update -qq || true) && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install $$missing"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call ensure_packages,$(PACKAGES_BUILD))

configure: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the program and the demo server (and what they are made of); the tests are built by
# `make test`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target quorvel whoisd
	@demo/run.sh $(BUILD)

# ctest in a sanitizer build folder ($(1)) with the sanitizer options ($(2)) and ctest's
# arguments ($(3)). Every process a test starts (whoisd, the program in tmux) writes its reports
# to files in $(1)/sanitizer-reports, as the test programs do: any report there fails the run,
# and is printed, even where the process that made it was not watched by its test.
define sanitized_ctest
	@reports=$(abspath $(1))/sanitizer-reports; rm -rf $$reports && mkdir -p $$reports && \
	status=0; (cd $(1) && $(2) ctest --output-on-failure --no-tests=error -j $(JOBS) $(3)) || status=$$?; \
	if [ -n "$$(ls -A $$reports)" ]; then \
	  echo "Sanitizer reports in $$reports:"; cat $$reports/*; exit 1; \
	fi; exit $$status
endef

# The whole suite, then again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threading and socket tests under ThreadSanitizer. Every run fails when it finds no test.
test: test-plain test-asan test-tsan

test-plain: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The terminal tests send SEGV, BUS and FPE to the program to see its own handler give the
# terminal back: AddressSanitizer leaves those signals to it.
ASAN_SIGNALS := handle_segv=0:handle_sigbus=0:handle_sigfpe=0
test-asan: deps
	cmake -S . -B $(BUILD)-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address,undefined >/dev/null
	cmake --build $(BUILD)-asan -j $(JOBS)
	$(call sanitized_ctest,$(BUILD)-asan,UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$$reports/ubsan \
	  ASAN_OPTIONS=detect_leaks=1:$(ASAN_SIGNALS):log_path=$$reports/asan,)

# Left out under ThreadSanitizer: `terminal` (the built program in tmux, whose waits on the
# pane are real time, which the sanitizer's slow-down of five to fifteen times would exceed; its
# threads are the layer's, which `layer` and `program` run in-process), `rc` (the resource
# compiler, one thread), `ctl3d` (no threads of its own) and `shipping` (the command line and
# manual page, answered before any thread starts).
test-tsan: deps
	cmake -S . -B $(BUILD)-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=thread >/dev/null
	cmake --build $(BUILD)-tsan -j $(JOBS)
	$(call sanitized_ctest,$(BUILD)-tsan,TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:log_path=$$reports/tsan,\
	  -L 'layer|program|support|whoisd')

windows:
	$(call ensure_packages,$(PACKAGES_WINDOWS) cmake make)
	cmake -S . -B $(BUILD)-windows $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD)-windows -j $(JOBS)

windows-check: windows
	.ci/check-windows-exe $(BUILD)-windows/quorvel.exe

# The program's behaviour tests built for Windows and run under Wine on a virtual X server, one
# Wine process per test, in a private Wine prefix inside the build folder. wine32 is an i386
# package: as root the i386 architecture is added first when it is missing.
windows-test:
	@if [ "$$(id -u)" = 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then \
	  echo "Adding the i386 architecture"; dpkg --add-architecture i386 && apt-get update -qq; \
	fi
	$(call ensure_packages,$(PACKAGES_WINDOWS_TEST))
	cmake -S . -B $(BUILD)-wintest $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WINDOWS_TESTS=ON >/dev/null
	cmake --build $(BUILD)-wintest -j $(JOBS)
	tests/windows/run-suite $(BUILD)-wintest

# The program, its manual page and its README under PREFIX, staged under DESTDIR when that is
# set (make install PREFIX=/usr DESTDIR=/tmp/stage).
PREFIX ?= /usr/local
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target quorvel quorvel_docs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, $(BUILD)/quorvel_VERSION-1_ARCH.deb, and its checks (with lintian), and
# those of make install.
package: configure
	$(call ensure_packages,$(PACKAGES_PACKAGE))
	cmake --build $(BUILD) -j $(JOBS) --target quorvel quorvel_docs
	cd $(BUILD) && cpack -G DEB

package-test: package
	tests/shipping/check-deb $(BUILD)
	tests/shipping/check-install $(BUILD)

# The Windows download, $(BUILD)-windows/quorvel-VERSION-win32.zip: quorvel.exe and README.txt.
windows-package: windows
	cd $(BUILD)-windows && cpack -G ZIP

windows-package-test: windows-package
	$(call ensure_packages,$(PACKAGES_WINDOWS_PACKAGE))
	tests/shipping/check-windows-zip $(BUILD)-windows

# The figures of the program against the Debian whois client and their targets, on loopback.
bench: deps
	$(call ensure_packages,$(PACKAGES_BENCH))
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target quorvel_bench whoisd quorvel
	$(BUILD)/bench/quorvel_bench

# A thousand lookups in one dialog against whoisd; fails if descriptors, threads or memory grow.
soak: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target soak_tests whoisd
	$(BUILD)/tests/soak/soak_tests

# libFuzzer over capture, listing and text conversion for FUZZ_SECONDS, starting from the
# sample answers (copied into the build folder; what the fuzzer adds stays there).
FUZZ_SECONDS ?= 60
FUZZ_SAMPLES ?= $(CURDIR)/../shared/whois-samples/responses
fuzz: deps
	$(call ensure_packages,$(PACKAGES_FUZZ))
	cmake -S . -B $(BUILD)-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_FUZZ=ON >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target quorvel_fuzz
	mkdir -p $(BUILD)-fuzz/corpus $(BUILD)-fuzz/artifacts
	if [ -d "$(FUZZ_SAMPLES)" ]; then cp -n "$(FUZZ_SAMPLES)"/* $(BUILD)-fuzz/corpus/; fi
	$(BUILD)-fuzz/fuzz/quorvel_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=20 \
	  -rss_limit_mb=4096 -artifact_prefix=$(abspath $(BUILD)-fuzz/artifacts)/ \
	  $(abspath $(BUILD)-fuzz/corpus)

# Every C++ file as the project's .clang-format lays it out; prints the differences and fails
# on any.
format-check:
	$(call ensure_packages,$(PACKAGES_FORMAT))
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-windows $(BUILD)-wintest $(BUILD)-fuzz
