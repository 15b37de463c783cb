#!/usr/bin/env bash
# The instrumented stages of CI, run by tools/run-tests.sh after the normal suite:
#   asan  the test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (GCC)
#   tsan  the two-thread test (audio thread against host and window) with ThreadSanitizer
#   fuzz  every libFuzzer target (clang-16, with ASan and UBSan): a fixed number of inputs
#         from a fixed seed, about a minute each; with FUZZ_SECONDS set, a search of that
#         many seconds per target instead
# Each stage has its own build folder, builds only what it runs, stops at the first
# sanitizer report and prints its duration. A report that comes from JUCE's own code gets
# one commented entry in tools/sanitizers/<sanitizer>.supp (passed in *SAN_OPTIONS).
# Leak stacks are unwound with DWARF, so they reach through system libraries built without
# frame pointers to the JUCE frame a suppression names.
# Usage: tools/run-sanitizers.sh [asan] [tsan] [fuzz]   (all three when none is named)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
supp="$root/tools/sanitizers"
fuzz_seconds="${FUZZ_SECONDS:-}"
# Inputs per target for the fixed run. The mutations follow the seed, but the coverage that
# steers them also depends on threads (JUCE's timer, the renderer's reader), so two runs can
# still differ.
declare -A fuzz_runs=([state]=3000 [preferences]=1000 [renderer]=600 [engine]=200 [processor]=200)
jobs="$(nproc)"
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan tsan fuzz)

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

configure() {  # configure <build folder> <cmake options...>
    source "$root/tools/ccache-launcher.sh"
    local folder="$1"; shift
    cmake -S "$root" -B "$root/$folder" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
}

asan() {
    configure build-asan -DOA_SANITIZE=address,undefined
    cmake --build "$root/build-asan" --parallel "$jobs" --target oa_tests
    (cd "$root/build-asan" && "$root/tools/with-xvfb.sh" ctest --output-on-failure --parallel "$jobs")
}

tsan() {
    configure build-tsan -DOA_SANITIZE=thread
    cmake --build "$root/build-tsan" --parallel "$jobs" --target concurrency_tests
    "$root/tools/with-xvfb.sh" "$root/build-tsan/tests/threads/concurrency_tests"
}

fuzz() {
    configure build-fuzz -DOA_SANITIZE=address,undefined -DOA_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
    cmake --build "$root/build-fuzz" --parallel "$jobs" --target oa_fuzzers
    local corpus="$root/tests/fuzz/corpus" work="$root/build-fuzz/fuzz-runs"
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer  # clang's runtime wants its own
    for target in state preferences renderer engine processor; do
        # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
        # A failing input is saved in $work as crash-*, timeout-* or oom-*.
        rm -rf "${work:?}/$target" && mkdir -p "$work/$target/corpus"
        local length=(-seed=1 -runs="${fuzz_runs[$target]}")
        [ -n "$fuzz_seconds" ] && length=(-max_total_time="$fuzz_seconds")
        echo "---- fuzz_$target: ${length[*]}"
        (cd "$work/$target" && "$root/build-fuzz/tests/fuzz/fuzz_$target" \
            "${length[@]}" -timeout=20 -rss_limit_mb=4096 -max_len=4096 \
            -print_final_stats=1 corpus "$corpus/$target" 2>&1 | grep -v '^#[0-9].*\(NEW\|REDUCE\|pulse\)\|NEW_FUNC')
    done
}

for stage in "${stages[@]}"; do
    started=$SECONDS
    echo "==== sanitizer stage: $stage"
    "$stage"
    echo "==== sanitizer stage $stage passed in $((SECONDS - started)) s"
done
