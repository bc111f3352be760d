// The system keys: which key acts under which Game.dat byte, Game.ini setting and test-play
// state, the window-size and full-screen steps against a headless desktop, the screenshot and
// the copy of the selected choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "data/basic_data.h"
#include "interpreter/interpreter_world.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/font.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/os.h"
#include "platform/window.h"
#include "screen/picture_table.h"
#include "shell/download_job.h"
#include "shell/download_service.h"
#include "shell/main/start_up.h"
#include "shell/system_keys_service.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/picture_builder.h"
#include "tests/support/test_paths.h"

namespace {

// 2024-03-05 07:08:09.
kit::LocalTime ShotTime() {
  kit::LocalTime time;
  time.year = 2024;
  time.month = 3;
  time.day = 5;
  time.hour = 7;
  time.minute = 8;
  time.second = 9;
  return time;
}

enum class Key { F4, F5, F8, F9, F11, F11Shift, F12, Screenshot };

class SystemKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartUpState();
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480);
    MainWindowHandle = kit::GetMainWindowHandle();
    kit::SetWindowStateHook(TrackWindowMaximize);
    ScreenWidth = 640;
    ScreenHeight = 480;
    TheBasicData.SettingsBytes.assign(BasicData::kSettingsByteCount, 0);
    TheEngineState.EngineMode = 1;
    folder_ = testsupport::MakeScratchFolder("system_keys");
    ExeFolder = folder_;
    // The graphics reload of F11 goes to the executable's folder, which the test removes.
    workingFolder_ = std::filesystem::current_path();
  }
  void TearDown() override {
    std::filesystem::current_path(workingFolder_);
    kit_.reset();
    testsupport::RemoveScratchFolder(folder_);
    ResetStartUpState();
  }

  static void SetByte(int index, int value) {
    TheBasicData.SettingsBytes[static_cast<std::size_t>(index)] = static_cast<int8_t>(value);
  }

  // One poll in which the key is newly pressed, then the system keys.
  static void Press(Key key) {
    TheInputState = InputState();
    InputState& input = TheInputState;
    switch (key) {
      case Key::F4: input.F4Pressed = 1; break;
      case Key::F5: input.F5Pressed = 1; break;
      case Key::F8: input.F8Pressed = 1; break;
      case Key::F9: input.F9Pressed = 1; break;
      case Key::F11: input.F11Pressed = 1; break;
      case Key::F11Shift: input.F11Pressed = input.ShiftHeld = 1; break;
      case Key::F12: input.F12Pressed = 1; break;
      case Key::Screenshot: input.ScreenshotKeyHeld = 1; break;
    }
    HandleSystemKeys(false);
    TheInputState = InputState();
  }

  std::string folder_;

 private:
  std::filesystem::path workingFolder_;
  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

// Whether each key acted: in and outside test play, its Game.dat byte and Game.ini setting.
TEST_F(SystemKeysTest, EachKeyActsOnlyUnderItsConditions) {
  struct Case {
    Key key;
    int testPlay;
    int byte;  // -1: none
    int iniSetting;
    bool acts;
  };
  const Case cases[] = {
      {Key::F4, 0, 22, 1, true},          {Key::F4, 0, -1, 1, false},
      {Key::F5, 1, 23, 1, true},          {Key::F5, 1, -1, 1, false},
      {Key::F8, 0, 24, 1, true},          {Key::F8, 0, -1, 1, false},
      {Key::F11, 0, 25, 1, true},         {Key::F11, 0, -1, 1, false},
      {Key::F11Shift, 1, -1, 1, true},    {Key::F11Shift, 0, -1, 1, false},
      {Key::F12, 0, 26, 1, true},         {Key::F12, 0, 26, 0, false},
      {Key::F12, 1, -1, 1, false},        {Key::Screenshot, 0, 27, 1, true},
      {Key::Screenshot, 0, 27, 0, false}, {Key::Screenshot, 0, -1, 1, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.key) << " test play " << c.testPlay
                                    << " byte " << c.byte << " setting " << c.iniSetting);
    TestPlayFlag = c.testPlay;
    if (c.byte >= 0) SetByte(c.byte, 1);
    F12ResetSetting = c.iniSetting;
    ScreenShotSetting = c.iniSetting;
    kit::headless::SetLocalTime(ShotTime());
    const double scale = kit::GetWindowScale();
    const int level = TheSystemState.FrameSkipLevel;
    const int title = TheEngineState.TitleBarMode;
    Press(c.key);
    kit::PumpWindowMessages();
    bool acted = false;
    switch (c.key) {
      case Key::F4: acted = kit::GetWindowScale() != scale; break;
      case Key::F5: acted = TheSystemState.FrameSkipLevel != level; break;
      case Key::F8: acted = TheEngineState.TitleBarMode != title; break;
      case Key::F11:
      case Key::F11Shift: acted = WindowMaximized == 1; break;
      case Key::F12: acted = TheEngineState.EngineMode == 0; break;
      case Key::Screenshot:
        acted = kit::os::PathExists(folder_ + "ScreenShot_2024_0305_07_08_09.png");
        break;
      default: break;
    }
    EXPECT_EQ(acted, c.acts);
  }
}

TEST_F(SystemKeysTest, F5CyclesTheFrameSkipAndF8TogglesAPendingTitleModeAsTheModeItRebuilds) {
  SetByte(23, 1);
  SetByte(24, 1);
  for (int expected : {1, 2, 0, 1}) {
    Press(Key::F5);
    EXPECT_EQ(TheSystemState.FrameSkipLevel, expected);
  }
  struct Case {
    int before, after;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{-10, 1}, Case{-11, 0}}) {
    TheEngineState.TitleBarMode = c.before;
    Press(Key::F8);
    EXPECT_EQ(TheEngineState.TitleBarMode, c.after) << c.before;
  }
}

// Keys kept by a waiting report act at the next call, once, beside the keys of that call's poll.
TEST_F(SystemKeysTest, DeferredKeysActOnceAtTheNextCall) {
  SetByte(23, 1);
  SetByte(24, 1);
  TheEngineState.TitleBarMode = 0;
  TheInputState = InputState();
  TheInputState.F5Pressed = 1;
  DeferSystemKeys();
  EXPECT_TRUE(SystemKeysDeferred());
  EXPECT_EQ(TheSystemState.FrameSkipLevel, 0) << "nothing acts while the report waits";
  Press(Key::F8);
  EXPECT_FALSE(SystemKeysDeferred());
  EXPECT_EQ(TheSystemState.FrameSkipLevel, 1);
  EXPECT_EQ(TheEngineState.TitleBarMode, 1);
  Press(Key::F8);
  EXPECT_EQ(TheSystemState.FrameSkipLevel, 1) << "the kept F5 acted once";
}

TEST_F(SystemKeysTest, F9TogglesTheCursorLockWhereTheGameAllowsIt) {
  WindowModeSetting = 1;
  TheEngineState.MouseConfined = 1;
  TheEngineState.MouseConfineAllowed = 0;
  Press(Key::F9);
  EXPECT_EQ(TheEngineState.MouseConfined, 1);
  TheEngineState.MouseConfineAllowed = 1;
  Press(Key::F9);
  EXPECT_EQ(TheEngineState.MouseConfined, 0);
  EXPECT_FALSE(kit::IsCursorConfined());
  EXPECT_EQ(TheEngineState.TitleBarMode, -10);
  Press(Key::F9);
  EXPECT_EQ(TheEngineState.MouseConfined, 1);
  EXPECT_TRUE(kit::IsCursorConfined());
}

// A 1920 x 1040 usable desktop with a 30-pixel title bar: a 640 x 480 game fits at scale 2,
// not at 3.
TEST_F(SystemKeysTest, F4StepsTheWindowLargerThenMaximisedWithoutFrameThenBack) {
  SetByte(22, 1);
  WindowModeSetting = 1;
  Press(Key::F4);
  kit::PumpWindowMessages();
  EXPECT_DOUBLE_EQ(kit::GetWindowScale(), 2.0);
  EXPECT_EQ(kit::GetWindowStyle(), kit::kWindowStyleFramed);
  Press(Key::F4);
  kit::PumpWindowMessages();
  EXPECT_EQ(WindowMaximized, 1);
  EXPECT_EQ(kit::GetWindowStyle(), kit::kWindowStyleFrameless);
  EXPECT_EQ(kit::GetClientSize().width, 1920);
  Press(Key::F4);
  kit::PumpWindowMessages();
  EXPECT_EQ(WindowMaximized, 0);
  EXPECT_EQ(kit::GetWindowStyle(), kit::kWindowStyleFramed);
  EXPECT_DOUBLE_EQ(kit::GetWindowScale(), 1.0);
  EXPECT_EQ(kit::GetClientSize().width, 640);
  // A window placed above the desktop comes back down.
  kit::SetWindowPosition(100, -50);
  Press(Key::F4);
  EXPECT_EQ(kit::GetWindowOrigin().y, 0);
}

// The maximise and restore of F4 and F11 go to the game window the start-up took; a handle
// that names no open window leaves it as it is.
TEST_F(SystemKeysTest, F4AndF11MaximiseAndRestoreTheWindowOfTheKeptHandle) {
  SetByte(22, 1);
  SetByte(25, 1);
  WindowModeSetting = 1;
  const kit::WindowHandle game = MainWindowHandle;
  for (Key key : {Key::F4, Key::F11}) {
    SCOPED_TRACE(key == Key::F4 ? "F4" : "F11");
    kit::SetWindowScale(2.0, -1.0);  // the next F4 maximises
    MainWindowHandle = 0;
    Press(key);
    kit::PumpWindowMessages();
    EXPECT_FALSE(kit::IsWindowMaximized());
    MainWindowHandle = game;
    Press(key);
    kit::PumpWindowMessages();
    EXPECT_TRUE(kit::IsWindowMaximized());
    MainWindowHandle = 0;
    Press(key);
    kit::PumpWindowMessages();
    EXPECT_TRUE(kit::IsWindowMaximized());
    MainWindowHandle = game;
    Press(key);
    kit::PumpWindowMessages();
    EXPECT_FALSE(kit::IsWindowMaximized());
  }
}

TEST_F(SystemKeysTest, F11SwitchesFromFullScreenFromTheWindowAndFromTheMaximisedWindow) {
  SetByte(25, 1);
  WindowModeSetting = 0;
  kit::SetWindowedMode(false);
  Press(Key::F11);
  kit::PumpWindowMessages();
  EXPECT_TRUE(kit::IsWindowedMode());
  EXPECT_EQ(WindowModeSetting, 1);
  EXPECT_EQ(WindowMaximized, 0);
  EXPECT_DOUBLE_EQ(kit::GetWindowScale(), 1.0);

  Press(Key::F11);
  kit::PumpWindowMessages();
  EXPECT_EQ(WindowMaximized, 1);
  EXPECT_EQ(kit::GetWindowStyle(), kit::kWindowStyleFrameless);
  EXPECT_EQ(WindowModeSetting, 1);

  Press(Key::F11);
  kit::PumpWindowMessages();
  EXPECT_EQ(WindowMaximized, 0);
  EXPECT_EQ(kit::GetWindowStyle(), kit::kWindowStyleFramed);
}

// A tap of F5 of one millisecond, between two passes of the game loop: the frame skip changes
// once.
TEST_F(SystemKeysTest, AOneMillisecondTapOfF5ChangesTheFrameSkipOnce) {
  constexpr int kF5 = 63;
  SetByte(23, 1);
  const int level = TheSystemState.FrameSkipLevel;
  auto pass = [] {
    kit::PumpWindowMessages();
    TheInputState.Poll();
    HandleSystemKeys(false);
  };
  pass();
  kit::headless::QueueKey(1, kF5, true);
  kit::headless::QueueKey(10, kF5, false);  // the headless pump takes 100 microseconds
  for (int pump = 0; pump < 12; ++pump) kit::PumpWindowMessages();
  pass();
  EXPECT_EQ(TheSystemState.FrameSkipLevel, (level + 1) % 3);
  pass();
  pass();
  EXPECT_EQ(TheSystemState.FrameSkipLevel, (level + 1) % 3);
}

TEST_F(SystemKeysTest, F12ClearsThePicturesAndAsksForARestartFromTheTitle) {
  SetByte(26, 1);
  ThePictureTable.Pictures().emplace_back().Number = 4;
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::DrawRectangle(0, 0, 640, 480, kit::MakeColorCode(200, 200, 200), 1);
  Press(Key::F12);
  EXPECT_TRUE(ThePictureTable.Pictures().empty());
  EXPECT_EQ(TheEngineState.EngineMode, 0);
  EXPECT_EQ(TheEngineState.ReinitPending, 1);
  EXPECT_EQ(TheSystemState.StartKind, 1);
  EXPECT_EQ(kit::headless::PresentedFrame().Row(240)[320], 0xFF000000u);
}

// The reset abandons a download still coming in: the game sees it failed at once, and the job
// ends without the file.
TEST_F(SystemKeysTest, F12AbandonsARunningDownload) {
  const std::string served = testsupport::MakeScratchFolder("system_keys_served");
  {
    testsupport::LocalHttpServer server(served);
    ASSERT_TRUE(server.Started());
    DownloadRequest request;
    request.Url = server.Url("/slow/s.bin");
    request.TargetFolder = "dl/";
    StartDownloadJob(request);
    ASSERT_TRUE(TheDownloadJob.Busy);
    SetByte(26, 1);
    Press(Key::F12);
    EXPECT_EQ(TheDownloadJob.Progress[5], -1);
    EXPECT_TRUE(TheDownloadJob.Cancel.load());
    // The slow answer would take hours: the worker ends on the abandon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TheDownloadJob.WorkerRunning() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    PollDownload();
    EXPECT_FALSE(TheDownloadJob.WorkerRunning());
    EXPECT_FALSE(TheDownloadJob.Busy);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "dl/s.bin"));
  }
  testsupport::RemoveScratchFolder(served);
}

// The maximised mark follows the player's own maximise and restore too.
TEST_F(SystemKeysTest, TheMaximisedMarkFollowsThePlayer) {
  kit::headless::PlayerMaximize(true);
  kit::PumpWindowMessages();
  EXPECT_EQ(WindowMaximized, 1);
  kit::headless::PlayerMaximize(false);
  kit::PumpWindowMessages();
  EXPECT_EQ(WindowMaximized, 0);
}

TEST_F(SystemKeysTest, ScreenshotSavesTheScreenNamedByTheLocalTimeAndKeepsTwoInOneSecond) {
  SetByte(27, 1);
  kit::headless::SetLocalTime(ShotTime());
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::SetBlendMode(0, 255);
  kit::DrawRectangle(0, 0, 640, 480, kit::MakeColorCode(10, 20, 30), 1);
  kit::DrawRectangle(100, 50, 200, 150, kit::MakeColorCode(250, 0, 0), 1);
  const kit::Surface screen = kit::BackBuffer();
  Press(Key::Screenshot);
  EXPECT_EQ(TheEngineState.TitleBarMode, -10);
  EXPECT_EQ(kit::GetWindowTitle(), "Taking Screenshot. Please wait.");

  const std::string first = folder_ + "ScreenShot_2024_0305_07_08_09.png";
  int image = kit::LoadImageFile(first);
  ASSERT_GT(image, 0);
  kit::Surface saved;
  ASSERT_TRUE(kit::ReadImagePixels(image, saved));
  EXPECT_EQ(saved.width, 640);
  EXPECT_EQ(saved.pixels, screen.pixels);
  kit::DeleteImage(image);

  // The band shown over the middle fifth, (0, 90, 0) at alpha 180 over the screen; the back
  // buffer holds the screen without it.
  const kit::Surface& shown = kit::headless::PresentedFrame();
  const uint32_t band = shown.Row(240)[5];
  EXPECT_NEAR(static_cast<int>((band >> 8) & 0xFF), (90 * 180 + 20 * 75) / 255, 2);
  EXPECT_EQ(shown.Row(150)[5], screen.Row(150)[5]);
  EXPECT_EQ(kit::BackBuffer().pixels, screen.pixels);

  Press(Key::Screenshot);
  EXPECT_TRUE(kit::os::PathExists(first));
  EXPECT_TRUE(kit::os::PathExists(folder_ + "ScreenShot_2024_0305_07_08_09_2.png"));
  EXPECT_FALSE(kit::os::PathExists(first + ".part"));
}

// The band's two lines: "taken" and the file's name after a written screenshot; the failure
// alone, where the first line stands, when the folder takes no file (here it is gone), and no
// file name. Judged by the white pixels of each line's rows and where the first line begins.
TEST_F(SystemKeysTest, AScreenshotThatCouldNotBeWrittenShowsTheFailureAndNoName) {
  SetByte(27, 1);
  kit::headless::SetLocalTime(ShotTime());
  const int font = kit::CreateFontHandle("", 12, -1, 0);
  auto widthOf = [&](const std::string& text) {
    return kit::GetTextWidthWithFont(text.c_str(), static_cast<int>(text.size()), font);
  };
  struct Case {
    const char* label;
    std::string folder;
    std::string firstLine;
    bool nameShown;
  };
  const Case cases[] = {
      {"written", folder_, "Screenshot taken", true},
      {"a folder that takes no file", folder_ + "gone/", "Failed to save the screenshot.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExeFolder = c.folder;
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetBlendMode(0, 255);
    kit::DrawRectangle(0, 0, 640, 480, kit::MakeColorCode(10, 20, 30), 1);
    Press(Key::Screenshot);
    EXPECT_EQ(kit::os::PathExists(folder_ + "ScreenShot_2024_0305_07_08_09.png"), c.nameShown);
    const kit::Surface& shown = kit::headless::PresentedFrame();
    // The first line at 480 / 2.1, the name at 480 / 1.9.
    auto whiteIn = [&](int top, int bottom, int& left) {
      int count = 0;
      left = 640;
      for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < 640; ++x) {
          const uint32_t p = shown.Row(y)[x];
          if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200) {
            ++count;
            left = std::min(left, x);
          }
        }
      }
      return count;
    };
    int left = 0, nameLeft = 0;
    EXPECT_GT(whiteIn(228, 250, left), 0);
    EXPECT_NEAR(left, (640 - widthOf(c.firstLine)) / 2, 2);
    EXPECT_EQ(whiteIn(252, 276, nameLeft) > 0, c.nameShown);
    std::filesystem::remove(folder_ + "ScreenShot_2024_0305_07_08_09.png");
  }
  kit::DeleteFontHandle(font);
}

TEST_F(SystemKeysTest, F2CopiesTheSelectedChoiceRowWithoutItsCodes) {
  SelectedTextToClipboardSetting = 1;
  ClipboardUseSetting = 1;
  // A colour code (5, one parameter byte) and a literal backslash (1) in escape form.
  TheEngineState.ChoiceRowTexts[3] = std::string("Buy \x01\x03\x05\x07red") + "\x01\x02\x01" + " potions";
  TheEngineState.ChoiceCursorRow = 3;
  TheInputState = InputState();
  TheInputState.F2Pressed = 1;
  HandleSystemKeys(false);
  EXPECT_EQ(kit::os::GetClipboardText(), "Buy red\\ potions");

  // Without the Game.ini clipboard setting nothing is copied.
  kit::os::SetClipboardText("kept");
  ClipboardUseSetting = 0;
  HandleSystemKeys(false);
  EXPECT_EQ(kit::os::GetClipboardText(), "kept");
}

// Without a selected choice F2 copies the top-most shown string picture under the mouse; a
// shape above it and a string picture elsewhere are passed over.
TEST_F(SystemKeysTest, F2CopiesTheStringPictureUnderTheMouse) {
  SelectedTextToClipboardSetting = 1;
  ClipboardUseSetting = 1;
  TheEngineState.ChoiceCursorRow = -1;
  ThePictureTable.Clear(1);
  testsupport::PictureShow("Elsewhere").At(400, 300).OnText(ThePictureTable, 2, 2);
  testsupport::PictureShow(std::string("Open \x01\x03\x05\x07the gate"))
      .At(100, 100)
      .OnText(ThePictureTable, 5, 5);
  testsupport::PictureShow("<SQUARE>").Size(60, 60).At(90, 90).On(ThePictureTable, 7, 7);
  TheInputState = InputState();
  TheInputState.MouseX = 104;
  TheInputState.MouseY = 104;
  TheInputState.F2Pressed = 1;
  kit::os::SetClipboardText("before");
  HandleSystemKeys(false);
  EXPECT_EQ(kit::os::GetClipboardText(), "Open the gate");

  // Nothing under the mouse: the clipboard is left alone.
  kit::os::SetClipboardText("before");
  TheInputState.MouseX = 5;
  TheInputState.MouseY = 5;
  HandleSystemKeys(false);
  EXPECT_EQ(kit::os::GetClipboardText(), "before");
  ThePictureTable.Clear(1);
}

}  // namespace
