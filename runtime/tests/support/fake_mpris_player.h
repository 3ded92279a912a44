// A small MPRIS player on the session bus for the media-session tests: it owns a player name and answers
// the PlaybackStatus property with whatever the test sets, from its own thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace test_support {
class FakeMprisPlayer {
 public:
  // Connects to $DBUS_SESSION_BUS_ADDRESS and takes "org.mpris.MediaPlayer2.<name>"; throws when it cannot.
  explicit FakeMprisPlayer(const std::string& name, std::string status);
  ~FakeMprisPlayer();
  FakeMprisPlayer(const FakeMprisPlayer&) = delete;
  FakeMprisPlayer& operator=(const FakeMprisPlayer&) = delete;

  void SetStatus(std::string status);

 private:
  struct Bus;
  std::unique_ptr<Bus> bus_;
  std::mutex mutex_;
  std::string status_;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  friend struct FakeMprisHandler;
};
}  // namespace test_support
