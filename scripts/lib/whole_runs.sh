# Sourced by scripts/test: every GoogleTest binary that ctest knows, run once whole and then shuffled under each of
# several seeds, each run in one process, so a test that leans on what an earlier one left (or on running alone)
# fails here.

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

# Seconds one whole or shuffled run of a binary may take before it counts as hung (BRACKENHOLD_WHOLE_RUN_TIMEOUT).
whole_run_timeout=${BRACKENHOLD_WHOLE_RUN_TIMEOUT:-900}

# run_bounded LOG NAME RUN ARGS...: runs ARGS with its output in LOG, killed (and reported as hung) after the
# timeout; the exit status is the run's, or 124 when it hung.
run_bounded() {
  local log=$1 name=$2 run=$3 rc=0
  shift 3
  timeout -k 30 "$whole_run_timeout" "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "[test] $name: the $run run hung (no end after ${whole_run_timeout} s; killed)" | tee -a "$log" >&2
    return 124
  fi
  return "$rc"
}

# run_whole_and_shuffled SEEDS LOG_FOLDER: SEEDS is a list such as "1 2 3"; returns non-zero when a run failed; each
# run's output is in the folder.
run_whole_and_shuffled() {
  local seeds=$1 logs=$2 status=0 binary name seed pids=() names=()
  mkdir -p "$logs"
  echo "[test] each GoogleTest binary whole, then shuffled with each --gtest_random_seed of: $seeds (BRACKENHOLD_TEST_SEEDS)"
  while IFS= read -r binary; do
    name=$(basename "$binary")
    (
      failed=0
      run_bounded "$logs/$name-whole.log" "$name" whole "$binary" || failed=1
      for seed in $seeds; do
        run_bounded "$logs/$name-shuffled-$seed.log" "$name" "shuffled (seed $seed)" \
          "$binary" --gtest_shuffle --gtest_random_seed="$seed" || failed=1
      done
      exit "$failed"
    ) &
    pids+=($!)
    names+=("$name")
  done < <(gtest_binaries)
  local i
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "[test] ${names[$i]}: whole and shuffled passed"
    else
      status=1
      echo "[test] ${names[$i]}: FAILED (logs in $logs/${names[$i]}-*.log)" >&2
      grep -H "^\[  FAILED  \]" "$logs/${names[$i]}"-*.log >&2 || true
    fi
  done
  return "$status"
}
