// The program: starts the kit, opens the window and shows empty frames at 60 per second until the
// window is closed.
#include <algorithm>
#include <cstdint>
#include <string>

#include "catalogue/message_catalog.h"
#include "platform/events.h"
#include "platform/os.h"
#include "platform/surface.h"
#include "platform/time.h"
#include "platform/window.h"

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int64_t kFrameMicroseconds = 16667;  // 60 frames per second
constexpr uint32_t kEmptyFrameColour = 0xFF000000u;

// Sleeps until the next frame's start; a frame that ran late starts the next one at once and
// moves the schedule, so a stall is not made up with a burst of frames.
void WaitForNextFrame(int64_t& nextFrame) {
  int64_t now = kit::GetNowMicroseconds();
  if (now < nextFrame) {
    kit::SleepMilliseconds(static_cast<int>((nextFrame - now + 999) / 1000));
  } else {
    nextFrame = now;
  }
  nextFrame += kFrameMicroseconds;
}

}  // namespace

int main() {
  LanguageSetting = kit::os::LocaleLanguageName() == "Japanese" ? 0 : 1;
  kit::SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
  kit::SetWindowTitle("Game");
  if (kit::StartKit() != 0) {
    // The window could not be made, or another copy of the game runs from this folder.
    std::string text = GetLocalizedText(
        "起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。");
    kit::os::MessageBox(text, GetLocalizedText("エラー"));
    return 1;
  }
  int64_t nextFrame = kit::GetNowMicroseconds();
  while (kit::PumpWindowMessages() == 0) {
    kit::Surface& frame = kit::BackBuffer();
    std::fill(frame.pixels.begin(), frame.pixels.end(), kEmptyFrameColour);
    WaitForNextFrame(nextFrame);
    kit::PresentBackBuffer();
  }
  kit::ShutdownKit();
  return 0;
}
