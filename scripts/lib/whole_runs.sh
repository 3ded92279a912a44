# Sourced by scripts/test: every GoogleTest binary that ctest knows, run once whole and once shuffled in one
# process, so a test that leans on what an earlier one left (or on running alone) fails here.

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

# run_whole_and_shuffled SEED LOG_FOLDER: returns non-zero when a run failed; each run's output is in the folder.
run_whole_and_shuffled() {
  local seed=$1 logs=$2 status=0 binary name pids=() names=()
  mkdir -p "$logs"
  echo "[test] each GoogleTest binary whole, then shuffled with --gtest_random_seed=$seed (BRACKENHOLD_TEST_SEED)"
  while IFS= read -r binary; do
    name=$(basename "$binary")
    (
      "$binary" >"$logs/$name-whole.log" 2>&1 || exit 1
      "$binary" --gtest_shuffle --gtest_random_seed="$seed" >"$logs/$name-shuffled.log" 2>&1 || exit 2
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
      grep -h "^\[  FAILED  \]" "$logs/${names[$i]}"-*.log >&2 || true
    fi
  done
  return "$status"
}
