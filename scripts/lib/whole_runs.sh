# Sourced by scripts/test: every GoogleTest binary that ctest knows, run whole, then shuffled under fixed seeds, then
# shuffled under a seed drawn at random and repeated, each run in one process, so that a test that leans on what an
# earlier one left (or on running alone, or on running once) fails here. A line tells as each run starts and ends.

# The GoogleTest binaries that the ctest run in the current (build) folder made, one a line.
gtest_binaries() {
  ctest --show-only=json-v1 | python3 -c '
import json, os, sys
seen = []
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    built = command and command[0].startswith(os.getcwd() + os.sep)
    if built and any(a.startswith("--gtest_filter=") for a in command[1:]) and command[0] not in seen:
        seen.append(command[0])
print("\n".join(seen))'
}

# Seconds one pass of a binary may take before its run counts as hung (BRACKENHOLD_WHOLE_RUN_TIMEOUT); a repeated run
# has that for each of its passes.
whole_run_timeout=${BRACKENHOLD_WHOLE_RUN_TIMEOUT:-900}

# A seed for --gtest_random_seed, 1 to 99999 (0 would make Google Test pick one from the clock).
random_test_seed() {
  echo $(((RANDOM * 32768 + RANDOM) % 99999 + 1))
}

# run_bounded LOG NAME RUN PASSES ARGS...: runs ARGS with its output in LOG, killed (and reported as hung) after
# PASSES times the timeout; prints a line as it starts and as it ends, with the seconds it took. The exit status is
# the run's, or 124 when it hung.
run_bounded() {
  local log=$1 name=$2 run=$3 passes=$4 rc=0 started=$SECONDS
  shift 4
  echo "[test] $name: $run started"
  timeout -k 30 "$((passes * whole_run_timeout))" "$@" >"$log" 2>&1 || rc=$?
  local took=$((SECONDS - started))
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "[test] $name: $run hung (no end after $((passes * whole_run_timeout)) s; killed)" | tee -a "$log" >&2
    return 124
  fi
  if [ "$rc" -eq 0 ]; then
    echo "[test] $name: $run passed in ${took} s"
  else
    echo "[test] $name: $run FAILED (exit $rc) in ${took} s; log $log" >&2
  fi
  return "$rc"
}

# run_whole_and_shuffled SEEDS RANDOM_SEED LOG_FOLDER: SEEDS is a list such as "1 2"; the run under RANDOM_SEED is
# repeated twice. The binaries run side by side, each one's runs in turn. Returns non-zero when a run failed; each
# run's output is in the folder.
run_whole_and_shuffled() {
  local seeds=$1 randomSeed=$2 logs=$3 status=0 binary name seed pids=() names=()
  mkdir -p "$logs"
  echo "[test] each GoogleTest binary whole, then shuffled with each --gtest_random_seed of: $seeds" \
    "(BRACKENHOLD_TEST_SEEDS), then shuffled with seed $randomSeed, drawn at random, and repeated twice" \
    "(BRACKENHOLD_TEST_RANDOM_SEED gives it again)"
  while IFS= read -r binary; do
    name=$(basename "$binary")
    (
      failed=0
      run_bounded "$logs/$name-whole.log" "$name" "whole run" 1 "$binary" || failed=1
      for seed in $seeds; do
        run_bounded "$logs/$name-shuffled-$seed.log" "$name" "shuffled run (seed $seed)" 1 \
          "$binary" --gtest_shuffle --gtest_random_seed="$seed" || failed=1
      done
      run_bounded "$logs/$name-shuffled-$randomSeed-repeated.log" "$name" \
        "shuffled run (seed $randomSeed, drawn at random) repeated twice" 2 \
        "$binary" --gtest_shuffle --gtest_random_seed="$randomSeed" --gtest_repeat=2 || failed=1
      exit "$failed"
    ) &
    pids+=($!)
    names+=("$name")
  done < <(gtest_binaries)
  local i
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "[test] ${names[$i]}: whole, shuffled and repeated runs passed"
    else
      status=1
      echo "[test] ${names[$i]}: FAILED (logs in $logs/${names[$i]}-*.log)" >&2
      grep -H "^\[  FAILED  \]" "$logs/${names[$i]}"-*.log >&2 || true
    fi
  done
  return "$status"
}
