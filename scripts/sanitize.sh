#!/usr/bin/env bash
# Sanitizer runs, after the ordinary tests: the C++ suites and the fuzz corpora under
# AddressSanitizer with UndefinedBehaviorSanitizer (build-asan/), the editor's and the web view
# layer's threading under ThreadSanitizer (build-tsan/), then each fuzz target for a bounded time.
# An input that breaks a fuzz target is kept in fuzz/regressions/<target>/ and fails the run;
# committed, it is replayed by every later run.
set -euo pipefail
cd "$(dirname "$0")/.."

# No display: the editors run headless and the tests of the native view skip themselves. That
# view is GTK and WebKit in a process of their own, none of it built here; the ordinary run
# covers it.
unset DISPLAY WAYLAND_DISPLAY

asan_dir=${ORBEL_ASAN_BUILD_DIR:-build-asan}
tsan_dir=${ORBEL_TSAN_BUILD_DIR:-build-tsan}
jobs=${ORBEL_JOBS:-$(nproc)}
fuzz_seconds=${ORBEL_FUZZ_SECONDS:-60}
# The targets that read nested text run again briefly with inputs of megabytes, so that the
# corpus's deep seeds (expandNesting) are mutated at full size too.
large_fuzz_seconds=${ORBEL_FUZZ_LARGE_SECONDS:-5}
large_fuzz_targets=(set_state page_events)
large_fuzz_max_len=$((4 * 1024 * 1024))
fuzz_targets=(set_state page_events lookup_resource save_feedback)
declare -A fuzz_dictionary=([set_state]=state [page_events]=json [lookup_resource]=path [save_feedback]=json)

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer TSAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"

phase_started=$SECONDS
phase() {
  echo "== $1 ($((SECONDS - phase_started)) s since the start)"
}

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORBEL_BUILD_BENCHMARKS=OFF "$@"
}

run_tests() {
  local dir
  for dir in "$@"; do
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j 2
  done
}

phase "AddressSanitizer and UndefinedBehaviorSanitizer build"
configure "$asan_dir" -DORBEL_SANITIZE=address -DORBEL_BUILD_FUZZERS=ON
cmake --build "$asan_dir" -j "$jobs" --target orbel_dsp_tests orbel_dsp_tests_baseline orbel_plugin_tests \
  orbel_webview_tests orbel_bridge_tests orbel_editor_tests "${fuzz_targets[@]/#/fuzz_}"

phase "test suites and fuzz corpora under AddressSanitizer and UndefinedBehaviorSanitizer"
run_tests "$asan_dir/tests/dsp" "$asan_dir/tests/plugin" "$asan_dir/tests/webview" "$asan_dir/tests/editor" "$asan_dir/fuzz"

phase "ThreadSanitizer build"
configure "$tsan_dir" -DORBEL_SANITIZE=thread
# The plug-in suite stays out: its lock counter replaces pthread_mutex_lock, which hides every
# lock from ThreadSanitizer.
cmake --build "$tsan_dir" -j "$jobs" --target orbel_webview_tests orbel_bridge_tests orbel_editor_tests replay_page_events

phase "threading tests under ThreadSanitizer"
run_tests "$tsan_dir/tests/webview" "$tsan_dir/tests/editor" "$tsan_dir/fuzz"

# Two fuzzers at a time, one per core; the page-event one, with threads of its own, beside the lightest.
# fuzz TARGET SECONDS LOG [LIBFUZZER OPTION]...
fuzz() {
  local target=$1 seconds=$2 log=$3
  shift 3
  mkdir -p "fuzz/regressions/$target" "$asan_dir/fuzz/corpus/$target"
  if "$asan_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 "$@" \
       -artifact_prefix="fuzz/regressions/$target/" -dict="fuzz/dictionaries/${fuzz_dictionary[$target]}.dict" \
       "$asan_dir/fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz_$target: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') inputs, no fault"
  else
    tail -n 60 "$log"
    echo "fuzz_$target found a fault: the input is in fuzz/regressions/$target/, the whole log in $log"
    return 1
  fi
}

phase "fuzzing, $fuzz_seconds s per target"
failures=0
for pair in "page_events lookup_resource" "set_state save_feedback"; do
  lanes=()
  for target in $pair; do
    fuzz "$target" "$fuzz_seconds" "$asan_dir/fuzz/$target.log" &
    lanes+=($!)
  done
  for lane in "${lanes[@]}"; do
    wait "$lane" || failures=$((failures + 1))
  done
done

phase "fuzzing with inputs up to $large_fuzz_max_len bytes, $large_fuzz_seconds s per target"
lanes=()
for target in "${large_fuzz_targets[@]}"; do
  fuzz "$target" "$large_fuzz_seconds" "$asan_dir/fuzz/$target-large.log" -max_len="$large_fuzz_max_len" &
  lanes+=($!)
done
for lane in "${lanes[@]}"; do
  wait "$lane" || failures=$((failures + 1))
done

phase "done"
((failures == 0))
