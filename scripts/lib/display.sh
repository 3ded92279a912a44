# Sourced by scripts that open windows: a virtual display when there is none, and the software GPU driver.

# Starts Xvfb on a free display when DISPLAY is unset; it is stopped when the calling script exits. It does not reset
# when its last client leaves: a reset closes a connection opened at that moment, so a process that closes its window
# and opens the next one at once would find no display ("x11 not available").
start_virtual_display() {
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local numberFile
  numberFile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$numberFile" >/dev/null 2>&1 &
  virtual_display_pid=$!
  trap 'kill "$virtual_display_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 1 200); do
    if [ -s "$numberFile" ]; then break; fi
    sleep 0.05
  done
  if [ ! -s "$numberFile" ]; then
    echo "Xvfb did not start" >&2
    rm -f "$numberFile"
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$numberFile")"
  rm -f "$numberFile"
}

# WebGPU runs on Mesa's software Vulkan (lavapipe) unless a driver is chosen already.
use_software_vulkan_by_default() {
  local lavapipe=/usr/share/vulkan/icd.d/lvp_icd.json
  if [ -z "${VK_ICD_FILENAMES:-}" ] && [ -f "$lavapipe" ]; then export VK_ICD_FILENAMES="$lavapipe"; fi
}
