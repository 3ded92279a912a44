// The fake MPRIS player over libdbus.
#include "support/fake_mpris_player.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace test_support {
// Answers D-Bus property reads from a thread that owns the dispatching of a private connection.
// The constructor connects, requests the name, registers the object path and only then starts the
// thread; incoming calls reach the handler there, with the player as user data. The status text is
// the state shared with the test's thread, guarded by the mutex.
struct FakeMprisPlayer::Bus {
  DBusConnection* connection = nullptr;
};

struct FakeMprisHandler {
  static DBusHandlerResult Handle(DBusConnection* connection, DBusMessage* message, void* data) {
    auto* player = static_cast<FakeMprisPlayer*>(data);
    // Other calls are left to libdbus, which goes on to its default handling.
    if (!dbus_message_is_method_call(message, "org.freedesktop.DBus.Properties", "Get")) {
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    const char* interface = nullptr;
    const char* property = nullptr;
    DBusMessage* reply;
    // Wrong argument types also end in the error reply. The interface name is read but not
    // compared.
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                              DBUS_TYPE_INVALID) &&
        std::strcmp(property, "PlaybackStatus") == 0) {
      std::string status;
      {
        // Copied out so that the lock is not held while the reply is built and sent.
        std::lock_guard lock(player->mutex_);
        status = player->status_;
      }
      reply = dbus_message_new_method_return(message);
      DBusMessageIter iter;
      DBusMessageIter variant;
      const char* text = status.c_str();
      dbus_message_iter_init_append(reply, &iter);
      // Properties.Get returns its value wrapped in a variant, here one holding a string.
      dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "s", &variant);
      dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text);
      dbus_message_iter_close_container(&iter, &variant);
    } else {
      reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    }
    // The connection keeps its own reference to the queued message, so ours is dropped right
    // after.
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
  }
};

FakeMprisPlayer::FakeMprisPlayer(const std::string& name, std::string status)
    : bus_(std::make_unique<Bus>()), status_(std::move(status)) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) throw std::runtime_error("no session bus for the fake player");
  DBusError error;
  dbus_error_init(&error);
  bus_->connection = dbus_connection_open_private(address, &error);
  if (bus_->connection == nullptr || !dbus_bus_register(bus_->connection, &error)) {
    const std::string text = error.message != nullptr ? error.message : "cannot connect";
    dbus_error_free(&error);
    throw std::runtime_error(text);
  }
  const std::string busName = "org.mpris.MediaPlayer2." + name;
  dbus_bus_request_name(bus_->connection, busName.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
  dbus_error_free(&error);
  static const DBusObjectPathVTable vtable{nullptr, &FakeMprisHandler::Handle, nullptr, nullptr, nullptr, nullptr};
  dbus_connection_register_object_path(bus_->connection, "/org/mpris/MediaPlayer2", &vtable, this);
  thread_ = std::thread([this] {
    // Wakes at least every 20 ms to look at the stop flag; a lost connection ends the loop too.
    while (!stop_ && dbus_connection_read_write_dispatch(bus_->connection, 20)) {
    }
  });
}

FakeMprisPlayer::~FakeMprisPlayer() {
  // Stop, join, then close: the thread uses the connection until it is joined, and a private
  // connection must be closed before its last reference goes.
  stop_ = true;
  thread_.join();
  dbus_connection_close(bus_->connection);
  dbus_connection_unref(bus_->connection);
}

void FakeMprisPlayer::SetStatus(std::string status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}
}  // namespace test_support
