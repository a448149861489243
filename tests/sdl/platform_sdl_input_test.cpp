// Any button is the one key: controllers, joysticks, mouse and touch on the
// real SDL platform, with SDL's virtual joysticks and made-up touch events.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/plat/extras.h"
#include "app/plat/platform.h"
#include "support/headless_sdl.h"

namespace {

// One frame's sample of the two keys, after the frame's events.
struct Sample {
  int space;
  int esc;
};
Sample Frame() {
  PlatPump();
  return Sample{PlatKeyDown(ScanSpace), PlatKeyDown(ScanEsc)};
}

class SdlInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatInit(640, 480, 16, 60, false, false), 0);
    PlatSetFramePacing(false);
  }
  void TearDown() override {
    if (stick_) {
      SDL_JoystickClose(stick_);
    }
    if (device_ >= 0) {
      SDL_JoystickDetachVirtual(device_);
    }
    PlatEnd();
  }

 public:
  // Plugs in a virtual device while the game runs and holds a handle on
  // it to press its buttons.
  void Plug(SDL_JoystickType type) {
    device_ = SDL_JoystickAttachVirtual(type, 6, 16, 0);
    ASSERT_GE(device_, 0) << SDL_GetError();
    stick_ = SDL_JoystickOpen(device_);
    ASSERT_NE(stick_, nullptr) << SDL_GetError();
  }
  void Press(int button, bool down) { SDL_JoystickSetVirtualButton(stick_, button, down ? 1 : 0); }

 protected:
  int device_ = -1;
  SDL_Joystick* stick_ = nullptr;
};

void PushFinger(Uint32 type, SDL_FingerID finger) {
  SDL_Event event{};
  event.type = type;
  event.tfinger.touchId = 1;
  event.tfinger.fingerId = finger;
  event.tfinger.x = 0.5f;
  event.tfinger.y = 0.5f;
  SDL_PushEvent(&event);
}

void PushMouse(Uint32 type, Uint32 which, Uint8 button) {
  SDL_Event event{};
  event.type = type;
  event.button.which = which;
  event.button.button = button;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&event);
}

void PushKey(Uint32 type, SDL_Scancode code, Uint8 repeat = 0) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat;
  event.key.keysym.scancode = code;
  event.key.keysym.sym = SDL_GetKeyFromScancode(code);
  SDL_PushEvent(&event);
}

}  // namespace

TEST_F(SdlInputTest, AControllerPluggedInWhilePlayingWorksAtOnce) {
  Frame();
  Plug(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
  ASSERT_TRUE(SDL_IsGameController(device_));
  Frame();  // the device arrives
  struct Case {
    SDL_GameControllerButton button;
    Sample held;
  };
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_A, {1, 0}},     {SDL_CONTROLLER_BUTTON_B, {1, 0}},
      {SDL_CONTROLLER_BUTTON_START, {1, 0}}, {SDL_CONTROLLER_BUTTON_DPAD_UP, {1, 0}},
      {SDL_CONTROLLER_BUTTON_BACK, {0, 1}},
  };
  SDL_GameController* controller = SDL_GameControllerOpen(device_);
  ASSERT_NE(controller, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GameControllerGetStringForButton(c.button));
    // The virtual device's own button behind this controller button.
    const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(controller, c.button);
    ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_BUTTON);
    Press(bind.value.button, true);
    const Sample held = Frame();
    EXPECT_EQ(held.space, c.held.space);
    EXPECT_EQ(held.esc, c.held.esc);
    Press(bind.value.button, false);
    const Sample released = Frame();
    EXPECT_EQ(released.space, 0);
    EXPECT_EQ(released.esc, 0);
  }
  SDL_GameControllerClose(controller);
}

TEST_F(SdlInputTest, EveryButtonOfAJoystickWithoutMappingIsSpace) {
  Plug(SDL_JOYSTICK_TYPE_ARCADE_PAD);
  ASSERT_FALSE(SDL_IsGameController(device_)) << "this virtual device got a controller mapping";
  Frame();
  for (const int button : {0, 4, 9, 15}) {
    SCOPED_TRACE(button);
    Press(button, true);
    const Sample held = Frame();
    EXPECT_EQ(held.space, 1);
    EXPECT_EQ(held.esc, 0);
    Press(button, false);
    EXPECT_EQ(Frame().space, 0);
  }
  // Two buttons held: Space lasts until both are up.
  Press(1, true);
  Press(2, true);
  EXPECT_EQ(Frame().space, 1);
  Press(1, false);
  EXPECT_EQ(Frame().space, 1);
  Press(2, false);
  EXPECT_EQ(Frame().space, 0);
}

// A tap whose press and release both fall between two frames (a clicker,
// an arcade button, a quick finger) counts as down in the next frame and up
// in the one after, whatever made it.
TEST_F(SdlInputTest, APressAndReleaseBetweenTwoFramesCountsForOneFrame) {
  Plug(SDL_JOYSTICK_TYPE_ARCADE_PAD);
  Frame();
  struct Case {
    const char* name;
    void (*tap)(SdlInputTest& test);
    Sample down;
  };
  const Case cases[] = {
      {"a joystick button",
       [](SdlInputTest& test) {
         test.Press(3, true);
         SDL_PumpEvents();  // the press reaches the queue before the release
         test.Press(3, false);
       },
       {1, 0}},
      {"a touch",
       [](SdlInputTest&) {
         PushFinger(SDL_FINGERDOWN, 7);
         PushFinger(SDL_FINGERUP, 7);
       },
       {1, 0}},
      {"a mouse button",
       [](SdlInputTest&) {
         PushMouse(SDL_MOUSEBUTTONDOWN, 0, SDL_BUTTON_LEFT);
         PushMouse(SDL_MOUSEBUTTONUP, 0, SDL_BUTTON_LEFT);
       },
       {1, 0}},
      {"the Space key",
       [](SdlInputTest&) {
         PushKey(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
         PushKey(SDL_KEYUP, SDL_SCANCODE_SPACE);
       },
       {1, 0}},
      {"the Esc key",
       [](SdlInputTest&) {
         PushKey(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
         PushKey(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
       },
       {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.tap(*this);
    const Sample tapped = Frame();
    EXPECT_EQ(tapped.space, c.down.space);
    EXPECT_EQ(tapped.esc, c.down.esc);
    const Sample after = Frame();
    EXPECT_EQ(after.space, 0);
    EXPECT_EQ(after.esc, 0);
  }
  // D as well, which is read on its own.
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_D);
  PushKey(SDL_KEYUP, SDL_SCANCODE_D);
  PlatPump();
  EXPECT_EQ(PlatKeyDown(ScanD), 1);
  PlatPump();
  EXPECT_EQ(PlatKeyDown(ScanD), 0);
  // A held key repeating is no new press once it is let go.
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_SPACE, 1);
  EXPECT_EQ(Frame().space, 0);
}

TEST_F(SdlInputTest, AButtonHeldWhenItsDeviceIsUnpluggedIsLetGo) {
  Plug(SDL_JOYSTICK_TYPE_ARCADE_PAD);
  Frame();
  Press(0, true);
  EXPECT_EQ(Frame().space, 1);
  SDL_JoystickClose(stick_);
  stick_ = nullptr;
  ASSERT_EQ(SDL_JoystickDetachVirtual(device_), 0);
  device_ = -1;
  EXPECT_EQ(Frame().space, 0);
}

TEST_F(SdlInputTest, TouchesAndMouseButtonsAreSpace) {
  PushFinger(SDL_FINGERDOWN, 1);
  EXPECT_EQ(Frame().space, 1);
  PushFinger(SDL_FINGERDOWN, 2);  // a second finger
  PushFinger(SDL_FINGERUP, 1);
  EXPECT_EQ(Frame().space, 1);
  PushFinger(SDL_FINGERUP, 2);
  EXPECT_EQ(Frame().space, 0);

  for (const Uint8 button : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE}) {
    SCOPED_TRACE(button);
    PushMouse(SDL_MOUSEBUTTONDOWN, 0, button);
    const Sample held = Frame();
    EXPECT_EQ(held.space, 1);
    EXPECT_EQ(held.esc, 0);
    PushMouse(SDL_MOUSEBUTTONUP, 0, button);
    EXPECT_EQ(Frame().space, 0);
  }
  // The click SDL makes up for a touch is not a second press: the touch's
  // own release lets Space go even if the made-up release never comes.
  PushFinger(SDL_FINGERDOWN, 3);
  PushMouse(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID, SDL_BUTTON_LEFT);
  EXPECT_EQ(Frame().space, 1);
  PushFinger(SDL_FINGERUP, 3);
  EXPECT_EQ(Frame().space, 0);
}

TEST(SdlScreenFitTest, WholeScalesWhereTheyCoverMostOfTheDisplay) {
  struct Case {
    int outW;
    int outH;
    PlatRect fit;
  };
  const Case cases[] = {
      {1920, 1080, {320, 60, 1280, 960}},    // 2× covers 89 % of the height
      {1280, 1024, {0, 32, 1280, 960}},      // exactly 2× across
      {1366, 768, {171, 0, 1024, 768}},      // 1× would cover 62 %: 1.6×
      {640, 480, {0, 0, 640, 480}},          // one to one
      {800, 600, {0, 0, 800, 600}},          // 1× covers 80 %: 1.25×
      {3840, 2160, {640, 120, 2560, 1920}},  // 4× covers 89 %
      {2560, 1440, {320, 0, 1920, 1440}},    // exactly 3×
      {1024, 768, {0, 0, 1024, 768}},        // 1.6×
      {1000, 480, {180, 0, 640, 480}},       // wide: 1× fills the height
      {320, 240, {0, 0, 320, 240}},          // smaller than the screen: halved
      {500, 1000, {0, 312, 500, 375}},       // tall and narrow: fitted across
      {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.outW << "x" << c.outH);
    const PlatRect fit = PlatFitScreen(c.outW, c.outH, 640, 480);
    EXPECT_EQ(fit.x, c.fit.x);
    EXPECT_EQ(fit.y, c.fit.y);
    EXPECT_EQ(fit.w, c.fit.w);
    EXPECT_EQ(fit.h, c.fit.h);
  }
}

// What ends a demo: any key, button, click or touch that went down since the
// last question, once; a release, a key's auto-repeat of nothing new or
// mere motion does not count.
TEST_F(SdlInputTest, AnyInputIsAnyPressSinceTheLastQuestion) {
  Frame();
  EXPECT_FALSE(PlatAnyInput()) << "nothing yet";
  struct Case {
    const char* name;
    void (*push)();
    bool counts;
  };
  const Case cases[] = {
      {"a key that is not the game's", [] { PushKey(SDL_KEYDOWN, SDL_SCANCODE_Q); }, true},
      {"its release", [] { PushKey(SDL_KEYUP, SDL_SCANCODE_Q); }, false},
      {"a click", [] { PushMouse(SDL_MOUSEBUTTONDOWN, 0, SDL_BUTTON_LEFT); }, true},
      {"the click let go", [] { PushMouse(SDL_MOUSEBUTTONUP, 0, SDL_BUTTON_LEFT); }, false},
      {"a touch", [] { PushFinger(SDL_FINGERDOWN, 7); }, true},
      {"the touch lifted", [] { PushFinger(SDL_FINGERUP, 7); }, false},
      {"nothing", [] {}, false},
  };
  for (const Case& c : cases) {
    c.push();
    Frame();
    EXPECT_EQ(PlatAnyInput(), c.counts) << c.name;
    EXPECT_FALSE(PlatAnyInput()) << c.name << ": asked again";
  }
  Plug(SDL_JOYSTICK_TYPE_ARCADE_STICK);
  Frame();
  PlatAnyInput();
  Press(0, true);
  Frame();
  EXPECT_TRUE(PlatAnyInput()) << "a joystick's button";
  Press(0, false);
  Frame();
  EXPECT_FALSE(PlatAnyInput()) << "its release";
}
