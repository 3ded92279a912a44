// MPRIS over libdbus: list the bus names, ask every "org.mpris.MediaPlayer2." name for its playback status.
#include "platform/media_sessions.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace platform {
namespace {
// Answers whether a media player on the user's D-Bus session bus reports that it is playing.
// Connect finds the bus address, opens a private connection and registers on it, and the resulting
// object keeps that connection until it is destroyed. AnyPlaying then lists the bus names and
// queries the matching players one after another, stopping at the first that is playing. A failed
// call counts as no players or no status, not as an error.
constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
// Applies to one call, and AnyPlaying blocks for the list and then for the players in turn: with
// three players it can take up to 4 * 200 = 800 ms.
constexpr int kCallTimeoutMs = 200;

// Pairs init with free so that an error's message is released on each return path. Text needed
// later must be copied out before the scope ends.
struct ErrorScope {
  ErrorScope() { dbus_error_init(&error); }
  ~ErrorScope() { dbus_error_free(&error); }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
  DBusError error;
};

// Owns one reference to a message and drops it at scope end; null is allowed, so a failed call can
// be wrapped before it is checked.
struct MessageRef {
  explicit MessageRef(DBusMessage* m) : message(m) {}
  ~MessageRef() {
    if (message != nullptr) dbus_message_unref(message);
  }
  MessageRef(const MessageRef&) = delete;
  MessageRef& operator=(const MessageRef&) = delete;
  DBusMessage* message;
};

std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != 0) {
    return address;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0) {
    // With XDG_RUNTIME_DIR=/run/user/1000 the result is unix:path=/run/user/1000/bus, provided
    // that the socket exists.
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ignored;
    if (std::filesystem::exists(socket, ignored)) return "unix:path=" + socket.string();
  }
  return {};
}

class DbusMediaSessions final : public MediaSessions {
 public:
  explicit DbusMediaSessions(DBusConnection* connection) : connection_(connection) {}
  ~DbusMediaSessions() override {
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }

  bool AnyPlaying() override {
    for (const std::string& name : PlayerNames()) {
      if (PlaybackStatus(name) == "Playing") return true;
    }
    return false;
  }

 private:
  // The reply to `call`, or null.
  DBusMessage* Call(DBusMessage* call) {
    ErrorScope error;
    // An error reply also comes back as null. The caller owns a non-null reply, hence the
    // MessageRef around each use.
    return dbus_connection_send_with_reply_and_block(connection_, call, kCallTimeoutMs, &error.error);
  }

  std::vector<std::string> PlayerNames() {
    std::vector<std::string> names;
    MessageRef call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "ListNames"));
    if (call.message == nullptr) return names;
    MessageRef reply(Call(call.message));
    if (reply.message == nullptr) return names;
    DBusMessageIter iter;
    DBusMessageIter array;
    if (!dbus_message_iter_init(reply.message, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
      return names;
    }
    dbus_message_iter_recurse(&iter, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
      const char* name = nullptr;
      dbus_message_iter_get_basic(&array, &name);
      // The list also holds unique names such as :1.5 and other services, which the prefix filters
      // out. The pointer belongs to the reply, so the name is copied.
      if (std::string_view(name).starts_with(kPlayerPrefix)) names.emplace_back(name);
      dbus_message_iter_next(&array);
    }
    return names;
  }

  std::string PlaybackStatus(const std::string& player) {
    MessageRef call(dbus_message_new_method_call(player.c_str(), "/org/mpris/MediaPlayer2",
                                                 "org.freedesktop.DBus.Properties", "Get"));
    if (call.message == nullptr) return {};
    const char* interface = "org.mpris.MediaPlayer2.Player";
    const char* property = "PlaybackStatus";
    // libdbus takes the address of each string pointer, which is why the two texts are held in
    // variables.
    if (!dbus_message_append_args(call.message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                  DBUS_TYPE_INVALID)) {
      return {};
    }
    MessageRef reply(Call(call.message));
    if (reply.message == nullptr) return {};
    DBusMessageIter iter;
    DBusMessageIter variant;
    if (!dbus_message_iter_init(reply.message, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) {
      return {};
    }
    // Properties.Get wraps its value in a variant, so the string sits one level down.
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return {};
    const char* status = nullptr;
    dbus_message_iter_get_basic(&variant, &status);
    // Copied into the returned string before the reply that owns the text is released.
    return status;
  }

  DBusConnection* connection_;
};
}  // namespace

std::unique_ptr<MediaSessions> MediaSessions::Connect(std::string* error) {
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    *error = "no D-Bus session bus";
    return nullptr;
  }
  ErrorScope failure;
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &failure.error);
  if (connection == nullptr) {
    *error = failure.error.message != nullptr ? failure.error.message : "cannot connect to the session bus";
    return nullptr;
  }
  // Keeps libdbus from ending the whole process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  // The bus accepts method calls only from registered connections, so this must succeed before the
  // object is handed out.
  if (!dbus_bus_register(connection, &failure.error)) {
    *error = failure.error.message != nullptr ? failure.error.message : "cannot register on the session bus";
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return nullptr;
  }
  return std::make_unique<DbusMediaSessions>(connection);
}
}  // namespace platform
