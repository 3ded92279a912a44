// The sensor-report queue, the wheel notches and the tilt release on focus loss.
#include "hle/wpad/remote_events.h"

#include "hle/wpad/host_input.h"
#include "hle/wpad/remote_state.h"
#include "hle/wpad/wiimote_host.h"
#include "tessera/window/sdl_input.h"

namespace TorvikWiimote {
namespace {
constexpr double kMaxGyroRadiansPerSecond = 40.0;
constexpr double kMaxAccelerationMetresPerSecondSquared = 60.0;

// Only gyroscope reports enter the queue, each carrying the latest acceleration. An acceleration
// with the same timestamp as the newest queued report replaces that report's value, so the pair
// matches whichever of the two arrives first.
void QueueSensorUpdate(const tessera::sdl::SensorUpdate& update) {
  const Vec v{update.values[0], update.values[1], update.values[2]};
  if (update.sensor == tessera::sdl::SensorKind::Gyroscope) {
    // Written so that a report that is not a number is refused too.
    if (!(Len(v) < kMaxGyroRadiansPerSecond)) return;
    // When the queue is full the oldest report is dropped, which keeps it at 512 entries if nobody
    // drains it.
    if (g_local.sensorReports.size() >= kMaxSensorReports) g_local.sensorReports.pop_front();
    g_local.sensorReports.push_back({update.timestampNs, {v.x, v.z, -v.y}, g_local.lastAcceleration});
    return;
  }
  if (!(Len(v) < kMaxAccelerationMetresPerSecondSquared)) return;
  g_local.lastAcceleration = DualSenseAccelerationInG(update.values);
  if (!g_local.sensorReports.empty() && g_local.sensorReports.back().timestampNs == update.timestampNs) {
    g_local.sensorReports.back().acceleration = g_local.lastAcceleration;
  }
}
}  // namespace

void HandleSdlEvent(const SDL_Event& event) {
  const WiimoteHost& host = Host();
  if (host.tapeReplaying()) return;
  if (const auto update = tessera::sdl::gamepad_sensor_update(event)) {
    // An empty dualSenseId equals no joystick, so reports are ignored until a controller has been
    // chosen.
    if (g_local.dualSenseId == update->joystick && !host.inputBlocked()) QueueSensorUpdate(*update);
    return;
  }
  if (const auto wheel = tessera::sdl::mouse_wheel_vertical(event)) {
    // Notches add up until they are consumed elsewhere, hence += and not an assignment.
    if (DualSenseGamepad() == nullptr && !host.inputBlocked()) g_local.wheelNotches += *wheel;
    return;
  }
  if (const auto windowId = tessera::sdl::focus_lost_window(event)) {
    if (!g_local.tiltMode) return;
    // Relative mouse mode is released along with tilt, so the mouse is not left captured by a
    // window that lost focus.
    g_local.tiltMode = false;
    host.setRelativeMouseMode(host.windowFromId(*windowId), false);
  }
}
}  // namespace TorvikWiimote
