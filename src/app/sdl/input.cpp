// Input: the window's events, the one key in all its forms, and the random
// numbers. (The clock has a file of its own: a page has another.)
//
// Space is the keyboard's Space, any button of a game controller but its
// Back button, any button of a joystick without a controller mapping (an
// arcade button on a USB encoder), a mouse button or a touch on the screen;
// Esc is the keyboard's Esc or a controller's Back. Buttons, mouse and touch
// are tracked from events into held sets that the frame samples once, as
// it samples the keyboard. A press released again before the frame reads
// its key (a quick tap, a clicker, an arcade button) still counts: down in
// that frame, up in the next.
#include <algorithm>
#include <chrono>
#include <random>
#include <utility>

#include "app/sdl/state.h"

namespace platsdl {
namespace {

enum KeySlot { SlotSpace = 0, SlotEsc = 1, SlotD = 2 };

void Hold(std::set<HeldInput>& held, bool down, const HeldInput& input) {
  if (down) {
    held.insert(input);
    plat.pressedSinceRead[&held == &plat.heldEsc ? SlotEsc : SlotSpace] = true;
  } else {
    held.erase(input);
  }
}

void NoteKeyPress(const SDL_KeyboardEvent& key) {
  if (key.repeat) {
    return;
  }
  switch (key.keysym.scancode) {
    case SDL_SCANCODE_SPACE:
      plat.pressedSinceRead[SlotSpace] = true;
      break;
    case SDL_SCANCODE_ESCAPE:
      plat.pressedSinceRead[SlotEsc] = true;
      break;
    case SDL_SCANCODE_D:
      plat.pressedSinceRead[SlotD] = true;
      break;
    default:
      break;
  }
}

// Whether the key is down now or was pressed since it was last read; the
// read forgets the press.
int Sampled(KeySlot slot, bool down) {
  const bool pressed = plat.pressedSinceRead[slot];
  plat.pressedSinceRead[slot] = false;
  return down || pressed ? 1 : 0;
}

void ForgetDevice(int kind, long long device) {
  for (std::set<HeldInput>* held : {&plat.heldSpace, &plat.heldEsc}) {
    std::erase_if(*held, [&](const HeldInput& input) { return input.kind == kind && input.device == device; });
  }
}

void ForgetPointers() {
  for (std::set<HeldInput>* held : {&plat.heldSpace, &plat.heldEsc}) {
    std::erase_if(*held, [](const HeldInput& input) { return input.kind == HeldMouse || input.kind == HeldTouch; });
  }
}

// A device plugged in (or there at start-up) is opened at once. A joystick
// that SDL knows as a game controller is taken through its controller.
void OpenDevice(const SDL_Event& event) {
  if (event.type == SDL_CONTROLLERDEVICEADDED) {
    if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
      plat.controllers.push_back(controller);
    }
  } else if (!SDL_IsGameController(event.jdevice.which)) {
    if (SDL_Joystick* joystick = SDL_JoystickOpen(event.jdevice.which)) {
      plat.joysticks.push_back(joystick);
    }
  }
}

void CloseDevice(const SDL_Event& event) {
  if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
    const SDL_JoystickID id = event.cdevice.which;
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(id);
    const auto found = std::find(plat.controllers.begin(), plat.controllers.end(), controller);
    if (controller && found != plat.controllers.end()) {
      SDL_GameControllerClose(controller);
      plat.controllers.erase(found);
    }
    ForgetDevice(HeldController, id);
  } else {
    const SDL_JoystickID id = event.jdevice.which;
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id);
    const auto found = std::find(plat.joysticks.begin(), plat.joysticks.end(), joystick);
    if (joystick && found != plat.joysticks.end()) {
      SDL_JoystickClose(joystick);
      plat.joysticks.erase(found);
    }
    ForgetDevice(HeldJoystick, id);
  }
}

// Alt+Enter and F11 switch between full screen and a window.
bool IsScreenToggle(const SDL_KeyboardEvent& key) {
  if (key.repeat) {
    return false;
  }
  const SDL_Keycode code = key.keysym.sym;
  return code == SDLK_F11 || ((code == SDLK_RETURN || code == SDLK_KP_ENTER) && (key.keysym.mod & KMOD_ALT));
}

void Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_JOYBUTTONDOWN:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_FINGERDOWN:
      plat.inputSeen = true;
      break;
    default:
      break;
  }
  switch (event.type) {
    case SDL_QUIT:
      plat.quitSeen = true;
      break;
    case SDL_KEYDOWN:
      if (IsScreenToggle(event.key)) {
        ToggleFullScreen();
      }
      NoteKeyPress(event.key);
      break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_JOYDEVICEADDED:
      OpenDevice(event);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEREMOVED:
      CloseDevice(event);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
      const HeldInput input{HeldController, event.cbutton.which, event.cbutton.button};
      Hold(event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK ? plat.heldEsc : plat.heldSpace, down, input);
      break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // A controller's buttons arrive as controller events too.
      if (!SDL_GameControllerFromInstanceID(event.jbutton.which)) {
        Hold(plat.heldSpace, event.type == SDL_JOYBUTTONDOWN,
             HeldInput{HeldJoystick, event.jbutton.which, event.jbutton.button});
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // A touch also arrives as a mouse click made up by SDL: counted once.
      if (event.button.which != SDL_TOUCH_MOUSEID) {
        Hold(plat.heldSpace, event.type == SDL_MOUSEBUTTONDOWN, HeldInput{HeldMouse, 0, event.button.button});
      }
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
      Hold(plat.heldSpace, event.type == SDL_FINGERDOWN,
           HeldInput{HeldTouch, static_cast<long long>(event.tfinger.touchId),
                     static_cast<long long>(event.tfinger.fingerId)});
      break;
    case SDL_WINDOWEVENT:
      // A release that happens elsewhere may never reach the window.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        ForgetPointers();
      }
      // The window lost what it showed (uncovered, resized, shown again):
      // the next frame is drawn whatever it asks for.
      if (event.window.event != SDL_WINDOWEVENT_FOCUS_GAINED && event.window.event != SDL_WINDOWEVENT_FOCUS_LOST &&
          event.window.event != SDL_WINDOWEVENT_ENTER && event.window.event != SDL_WINDOWEVENT_LEAVE) {
        plat.windowStale = true;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void StartInput() {
  // Buttons on a stand keep working when the window is not focused.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // No controller support is no reason to stop: the keyboard still plays.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void EndInput() {
  for (SDL_GameController* controller : plat.controllers) {
    SDL_GameControllerClose(controller);
  }
  for (SDL_Joystick* joystick : plat.joysticks) {
    SDL_JoystickClose(joystick);
  }
}

}  // namespace platsdl

using namespace platsdl;

int PlatPump() {
  if (!plat.running) {
    return 1;  // no window: nothing left to run
  }
  // With vsync the present itself waits for the display.
  if (plat.framePacing && !plat.vsync) {
    WaitForInputTime();
  }
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    Handle(event);
  }
  return plat.quitSeen ? 1 : 0;
}

int PlatKeyDown(int scanCode) {
  if (!plat.running) {
    return 0;
  }
  const Uint8* keyboard = SDL_GetKeyboardState(nullptr);
  switch (scanCode) {
    case ScanSpace:
      return Sampled(SlotSpace, keyboard[SDL_SCANCODE_SPACE] || !plat.heldSpace.empty());
    case ScanEsc:
      return Sampled(SlotEsc, keyboard[SDL_SCANCODE_ESCAPE] || !plat.heldEsc.empty());
    case ScanD:
      return Sampled(SlotD, keyboard[SDL_SCANCODE_D]);
    default:
      return 0;
  }
}

bool PlatAnyInput() {
  const bool seen = plat.inputSeen;
  plat.inputSeen = false;
  return seen;
}

int PlatRandom(int max) {
  return DrawFlightRandom(plat.rng, max);
}

void PlatSeedSupply(std::function<bool(std::uint64_t&)> supply) {
  plat.seedSupply = std::move(supply);
}

std::uint64_t PlatSeed() {
  std::uint64_t supplied = 0;
  // Not PlatInit's own call: a page that starts afresh would waste a seed.
  if (plat.running && plat.seedSupply && plat.seedSupply(supplied)) {
    plat.rng = SeedFlightRandom(supplied);
    return supplied;
  }
  // The device's bits, mixed with the clock in case it gives the same ones
  // every time (some browsers' and old systems' do).
  std::random_device device;
  const std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const std::uint64_t seed = bits ^ (now * 0x9e3779b97f4a7c15u);
  plat.rng = SeedFlightRandom(seed);
  return seed;
}
