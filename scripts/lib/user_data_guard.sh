# Sourced by scripts/test: the tests must leave the real user-data folder as it was.

# One line per entry of the folder (path, type, size, modification time), or "absent".
user_data_snapshot() {
  local folder="$HOME/.local/share/Lanternfall"
  if [ ! -e "$folder" ]; then
    echo absent
    return 0
  fi
  find "$folder" -printf '%p %y %s %T@\n' | LC_ALL=C sort
}

# Fails with the difference when the folder changed since the snapshot given.
check_user_data_untouched() {
  local before=$1 after
  after=$(user_data_snapshot)
  if [ "$before" != "$after" ]; then
    echo "The tests wrote into $HOME/.local/share/Lanternfall:" >&2
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
    return 1
  fi
}
