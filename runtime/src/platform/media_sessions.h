// Whether another application plays media: on Linux, MPRIS players on the user's D-Bus session bus.
#pragma once

#include <memory>
#include <string>

namespace platform {
class MediaSessions {
 public:
  // A private connection to the session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; nothing is
  // launched); null with the reason in `error` when there is none.
  static std::unique_ptr<MediaSessions> Connect(std::string* error);
  virtual ~MediaSessions() = default;
  // Whether any player on the bus reports PlaybackStatus "Playing"; false when the bus cannot be asked.
  virtual bool AnyPlaying() = 0;
};
}  // namespace platform
