// A virtual SDL gamepad for tests: chosen name and VID:PID, settable buttons, axes and hat, and a record of the
// rumble and LED requests it received. SDL's joystick and gamepad subsystems must be running.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tessera::testing {
struct GamepadRequests {
  int rumbleCalls = 0;
  uint16_t rumbleLow = 0;
  uint16_t rumbleHigh = 0;
  int ledCalls = 0;
  uint8_t led[3] = {};
};

class VirtualGamepad {
 public:
  // More buttons than a gamepad has reach the joystick only (a Wii Remote's are numbered up to 25).
  VirtualGamepad(const char* name, uint16_t vendor, uint16_t product, int buttons = SDL_CONTROLLER_BUTTON_MAX)
      : name_(name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = static_cast<uint16_t>(buttons);
    desc.nhats = 1;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name_.c_str();
    desc.userdata = &requests_;
    desc.Rumble = &Rumble;
    desc.SetLED = &SetLed;
    const int deviceIndex = SDL_JoystickAttachVirtualEx(&desc);
    if (deviceIndex < 0) throw std::runtime_error(std::string("virtual joystick: ") + SDL_GetError());
    id_ = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    NameMapping(deviceIndex);
    joystick_ = SDL_JoystickOpen(deviceIndex);
    if (joystick_ == nullptr) throw std::runtime_error(std::string("virtual joystick open: ") + SDL_GetError());
    // SDL2 maps a virtual trigger's whole axis range onto 0..32767: at rest the axis must read its minimum.
    SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    Update();
  }
  VirtualGamepad(const VirtualGamepad&) = delete;
  VirtualGamepad& operator=(const VirtualGamepad&) = delete;
  ~VirtualGamepad() { Detach(); }

  SDL_JoystickID id() const { return id_; }
  const GamepadRequests& requests() const { return requests_; }

  void SetButton(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }
  void SetAxis(int axis, int16_t value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
  // The gamepad's trigger value, 0 to 32767 (SDL rounds odd values down).
  void SetTrigger(int axis, int32_t value) { SetAxis(axis, static_cast<int16_t>(value * 2 - 32768)); }
  void SetHat(uint8_t value) { SDL_JoystickSetVirtualHat(joystick_, 0, value); }
  // Applies what was set, as the event pump would.
  static void Update() { SDL_JoystickUpdate(); }

  void Detach() {
    if (joystick_ == nullptr) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
      if (SDL_JoystickGetDeviceInstanceID(index) == id_) SDL_JoystickDetachVirtual(index);
    }
  }

 private:
  static int SDLCALL Rumble(void* userdata, Uint16 low, Uint16 high) {
    auto* requests = static_cast<GamepadRequests*>(userdata);
    ++requests->rumbleCalls;
    requests->rumbleLow = low;
    requests->rumbleHigh = high;
    return 0;
  }
  static int SDLCALL SetLed(void* userdata, Uint8 red, Uint8 green, Uint8 blue) {
    auto* requests = static_cast<GamepadRequests*>(userdata);
    ++requests->ledCalls;
    requests->led[0] = red;
    requests->led[1] = green;
    requests->led[2] = blue;
    return 0;
  }

  // SDL keeps the mapping it made for the first gamepad of a VID:PID, with that gamepad's name, for every later
  // one: name it after this gamepad, as a process that only ever saw this one would.
  void NameMapping(int deviceIndex) {
    char* made = SDL_GameControllerMappingForDeviceIndex(deviceIndex);
    if (made == nullptr) return;
    std::string mapping(made);
    SDL_free(made);
    const size_t nameStart = mapping.find(',') + 1;
    const size_t nameEnd = mapping.find(',', nameStart);
    if (nameStart == 0 || nameEnd == std::string::npos) return;
    mapping.replace(nameStart, nameEnd - nameStart, name_);
    if (SDL_GameControllerAddMapping(mapping.c_str()) < 0) {
      throw std::runtime_error(std::string("virtual joystick mapping: ") + SDL_GetError());
    }
  }

  std::string name_;
  GamepadRequests requests_;
  SDL_JoystickID id_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};
}  // namespace tessera::testing
