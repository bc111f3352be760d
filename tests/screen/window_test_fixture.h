// The message and choice windows on a headless screen: the text box's scene (fonts, colours) with
// the window skins of the System DB written as images, fresh engine and system state, and the
// frames played as the game's frame runs them (choice window, then message window, with the
// input of that frame), optionally drawn.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "screen/choice_window.h"
#include "screen/message_window.h"
#include "screen/text_codes.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/system_state.h"
#include "tests/support/database_writer.h"
#include "tests/support/image_writer.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/text_box_fixture.h"
#include "tests/support/window_skin_writer.h"

namespace windowtest {

using testsupport::NinePartColour;
using testsupport::WaitCursorColour;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBackground = 0xFF102030u;
// The wait cursor: 16 x 8 per frame, four frames.
constexpr int kCursorWidth = 16;
constexpr int kCursorFrameHeight = 8;
// The choice skins: parts of 8 x 8; the cursor has two frames.
constexpr int kPart = 8;

// One frame's input.
struct Input {
  bool confirm = false, cancel = false, click = false, rightClick = false;
  bool left = false, right = false;
  int direction = 0;
  int mouseX = -1, mouseY = -1;
};

struct WindowGame {
  int magnification = 1;
  int dataVersion = 300;
  int chipSize = 16;
  int waitCursorFrames = 4;
  int choiceCursorFrames = 2;
  // Heights of the image files (0: as the frame counts give them).
  int choiceCursorHeight = 0;
  bool skins = true;
  // System DB type 3, the sound effects (a test that plays them writes their files).
  std::vector<testsupport::SystemDbSound> soundEffects;
};

class WindowTest : public ::testing::Test {
 protected:
  void Start(const WindowGame& game = WindowGame()) {
    testsupport::TextBoxGame box;
    box.magnification = game.magnification;
    box.dataVersion = game.dataVersion;
    box.colours = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}};
    if (game.skins) {
      kit::Surface cursor = game.choiceCursorHeight > 0
                                ? testsupport::SolidImage(3 * kPart, game.choiceCursorHeight,
                                                          testsupport::NinePartColour(0, 5))
                                : testsupport::NinePartSheet(kPart, kPart, game.choiceCursorFrames);
      box.images = {
          {"BasicData/wait.png", testsupport::WaitCursorSheet(kCursorWidth, kCursorFrameHeight, 4)},
          {"BasicData/frame.png", testsupport::NinePartSheet(kPart, kPart, 1)},
          {"BasicData/cursor.png", cursor}};
    }
    scene_ = std::make_unique<testsupport::TextBoxScene>(box);
    ASSERT_TRUE(scene_->Started());
    ChipSize = game.chipSize;
    testsupport::SystemDbContents contents;
    contents.colours = box.colours;
    contents.waitCursor = "BasicData/wait.png";
    contents.choiceFrame = "BasicData/frame.png";
    contents.choiceCursor = "BasicData/cursor.png";
    contents.waitCursorFrames = game.waitCursorFrames;
    contents.choiceCursorFrames = game.choiceCursorFrames;
    contents.soundEffects = game.soundEffects;
    SystemDb = testsupport::BuildSystemDb(contents);
    InstallErrorReporter(&reporter_);
    TheEngineState = EngineState();
    TheSystemState = SystemState();
    TheSystemState.MessageTextSize = box.messageTextSize;
    TheSystemState.MessageSpeed = 100000;  // whole texts in one step unless a test says so
    TheInputState = InputState();
    message_ = std::make_unique<MessageWindow>();
    choice_ = std::make_unique<ChoiceWindow>();
  }

  void TearDown() override {
    choice_.reset();
    message_.reset();
    InstallErrorReporter(nullptr);
    // The system state's main interpreter made the interpreter the source of report positions.
    InstallEventPositionSource(nullptr);
    TheEngineState = EngineState();
    TheSystemState = SystemState();
    TheInputState = InputState();
    scene_.reset();
  }

  // One frame: the input, both updates in the game's order, and the draw when asked.
  void Frame(const Input& input = Input(), bool draw = true) {
    InputState& state = TheInputState;
    state.ConfirmPressed = input.confirm;
    state.CancelPressed = input.cancel;
    state.MouseLeftPressed = input.click;
    state.MouseRightPressed = input.rightClick;
    state.LeftPressed = input.left;
    state.RightPressed = input.right;
    state.Direction4Repeat = input.direction;
    if (input.mouseX >= 0) {
      state.MouseX = input.mouseX;
      state.MouseY = input.mouseY;
    }
    choice_->Update();
    message_->Update();
    if (draw) DrawWindows();
    state = InputState();
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
  }
  void DrawWindows() {
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::Surface& screen = kit::BackBuffer();
    for (int y = 0; y < screen.height; ++y) {
      for (int x = 0; x < screen.width; ++x) screen.Row(y)[x] = kBackground;
    }
    kit::SetBlendMode(0, 255);
    message_->Draw();
    choice_->Draw();
    kit::SetBlendMode(0, 255);
  }

  static std::string Codes(const std::string& text) {
    return ExpandTextCodes(text, 0, 0, 0, false);
  }

  uint32_t Pixel(int x, int y) const { return scene_->Pixel(x, y); }
  kit::Surface Screen() const { return scene_->Screen(); }
  // Any pixel of the colour in the rectangle [x1, x2) x [y1, y2).
  bool AnyPixel(uint32_t colour, int x1, int y1, int x2, int y2) const {
    for (int y = y1; y < y2; ++y) {
      for (int x = x1; x < x2; ++x) {
        if (Pixel(x, y) == (colour | 0xFF000000u)) return true;
      }
    }
    return false;
  }

  MessageWindow& Message() { return *message_; }
  ChoiceWindow& Choice() { return *choice_; }

  std::unique_ptr<testsupport::TextBoxScene> scene_;
  testsupport::RecordingReporter reporter_;
  std::unique_ptr<MessageWindow> message_;
  std::unique_ptr<ChoiceWindow> choice_;
};

}  // namespace windowtest
