#include "shell/test_play_screens.h"

#include <algorithm>

#include "base/process_globals.h"
#include "base/text_conversions.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "interpreter/variable_store.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/time.h"
#include "platform/window.h"
#include "screen/engine_state.h"
#include "screen/system_state.h"
#include "shell/error_reporter.h"
#include "shell/input_state.h"

namespace {

constexpr int kOverlayOpacity = 190;
constexpr int kPollSleepMilliseconds = 16;
constexpr int kUtf8CodePage = 65001;

// The viewer's layout.
constexpr int kColumnWidth = 320;
constexpr int kViewerLineHeight = 10;
constexpr int kStringCutBytes = 32;
// A confirm or click held for more polls than this ends a page wait.
constexpr int kViewerHeldPolls = 30;
// System DB types named by the viewer: string variables, system strings, system variables, and
// the first numeric bank's (the bank number added).
constexpr int kStringVariableType = 4;
constexpr int kSystemStringType = 5;
constexpr int kSystemVariableType = 6;
constexpr int kFirstBankType = 14;

const uint32_t kWhite = 0xFFFFFFFFu;

uint32_t Colour(int red, int green, int blue) { return kit::MakeColorCode(red, green, blue); }

int DataCount(int type) { return std::max(0, SystemDb.GetDataCount(type)); }

// The viewer's stored horizontal offset: only a pass that scrolls the columns changes it.
int viewerOffset = 0;

struct ViewerSection {
  const char* header;
  int type;
  // The entry's text of data index i.
  std::string (*entry)(int bank, int index, const std::string& name);
  int bank;
};

std::string NumericEntry(int bank, int index, const std::string& name) {
  int32_t value = TheVariableStore.GetInt(variable_number::kNumericFirst +
                                          variable_number::kNumericBankSize * bank + index);
  return FormatText(GetLocalizedText("■V%d-%.2i:%5d(%s)"), bank, index, value, name.c_str());
}

std::string StringEntry(int, int index, const std::string& name) {
  std::string value = FirstBytesAtWholeCharacters(
      TheVariableStore.GetString(variable_number::kStringFirst + index), kStringCutBytes, kUtf8CodePage);
  return FormatText(GetLocalizedText("●S%.2i:%s(%s)"), index, value.c_str(), name.c_str());
}

std::string SystemVariableEntry(int, int index, const std::string& name) {
  int32_t value = TheVariableStore.GetInt(variable_number::kSystemVariableFirst + index);
  return FormatText(GetLocalizedText("★Sys%.2i:%5d(%s)"), index, value, name.c_str());
}

std::string SystemStringEntry(int, int index, const std::string& name) {
  std::string value = FirstBytesAtWholeCharacters(
      TheVariableStore.GetString(variable_number::kSystemStringFirst + index), kStringCutBytes,
      kUtf8CodePage);
  return FormatText(GetLocalizedText("※SysS%.2i:%s(%s)"), index, value.c_str(), name.c_str());
}

std::vector<ViewerSection> ViewerSections() {
  std::vector<ViewerSection> sections;
  const int banks = static_cast<int>(TheVariableStore.NumericBanks.size());
  // The numeric banks share one header, drawn before the first bank.
  for (int bank = 0; bank < std::max(1, banks); ++bank)
    sections.push_back({bank == 0 ? "■通常変数-----" : nullptr, kFirstBankType + bank, &NumericEntry, bank});
  sections.push_back({"■文字列変数---", kStringVariableType, &StringEntry, 0});
  sections.push_back({"■ｼｽﾃﾑ変数-----", kSystemVariableType, &SystemVariableEntry, 0});
  sections.push_back({"■ｼｽﾃﾑ文字列(読み取り専用)---", kSystemStringType, &SystemStringEntry, 0});
  return sections;
}

bool WindowClosed() {
  if (kit::PumpWindowMessages() == 0) return false;
  TheEngineState.EngineMode = -1;
  return true;
}

// Waits for confirm or a click, newly pressed or held a while; false when the window closed.
bool ViewerPageWait(int& heldPolls) {
  for (;;) {
    if (WindowClosed()) return false;
    TheInputState.Poll();
    const InputState& input = TheInputState;
    if (input.ConfirmPressed || input.MouseLeftPressed) return true;
    if (input.ConfirmHeld || input.MouseLeftHeld) {
      if (++heldPolls > kViewerHeldPolls) return true;
    } else {
      heldPolls = 0;
    }
    kit::SleepMilliseconds(kPollSleepMilliseconds);
  }
}

void DrawOverlay() {
  kit::SetBlendMode(1, kOverlayOpacity);
  kit::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, Colour(0, 0, 0), 1);
  kit::SetBlendMode(1, 255);
}

void DrawLines(const std::vector<ScreenTextLine>& lines) {
  for (const ScreenTextLine& line : lines) kit::DrawTextPlain(line.x, line.y, line.text, line.colour);
}

// The copy of the screen the screens draw over, deleted with it.
class ScreenCopy {
 public:
  ScreenCopy() {
    image_ = kit::CreateRenderTarget(ScreenWidth, ScreenHeight, 0);
    kit::SetDrawTargetImage(kit::kBackBuffer);
    if (image_ > 0) kit::CopyScreenToImage(0, 0, ScreenWidth, ScreenHeight, image_, 0);
  }
  ~ScreenCopy() { kit::DeleteImage(image_); }
  ScreenCopy(const ScreenCopy&) = delete;
  ScreenCopy& operator=(const ScreenCopy&) = delete;
  void Draw() const {
    kit::SetBlendMode(0, 255);
    if (image_ > 0) kit::DrawImage(0, 0, image_, 0);
  }

 private:
  int image_ = -1;
};

}  // namespace

std::vector<ViewerPage> VariableViewerPages(int windowWidth, int windowHeight, int offset) {
  const int roundedWidth = windowWidth / Magnification * Magnification;
  const int usable = std::max(1, (roundedWidth + 20) / kColumnWidth) * kColumnWidth;
  const uint32_t sectionColour = Colour(255, 255, 111);

  std::vector<ViewerPage> pages(1);
  const EventInterpreter& main = TheSystemState.MainInterpreter;
  pages[0].lines.push_back({-offset, 0,
                            FormatText(GetLocalizedText("Ev%d CommonEv%d %d行"), main.EventId,
                                       main.CommonEventId, main.Line),
                            kWhite});
  int x = 0;
  int y = 0;
  int drawn = 0;
  bool first = true;
  bool numeric = true;
  auto breakPage = [&] {
    pages.back().entriesAfter = drawn;
    pages.back().breakInNumericSection = numeric;
    pages.emplace_back();
    pages.back().entriesBefore = drawn;
    x = 0;
    y = 0;
  };
  auto nextColumn = [&] {
    x += kColumnWidth;
    y = 0;
    if (x >= usable) breakPage();
  };
  for (const ViewerSection& section : ViewerSections()) {
    numeric = section.entry == &NumericEntry;
    if (section.header != nullptr) {
      if (first) {
        if (windowHeight > 18) {
          y = kViewerLineHeight;
        } else {
          nextColumn();
        }
        first = false;
      } else if (y >= windowHeight - 8) {
        nextColumn();
      }
      pages.back().lines.push_back({x - offset, y, GetLocalizedText(section.header), sectionColour});
      y += kViewerLineHeight;
    }
    const int count = DataCount(section.type);
    for (int index = 0; index < count; ++index) {
      if (y >= windowHeight - 28) nextColumn();
      std::string name = SystemDb.GetDataName(section.type, index);
      pages.back().lines.push_back({x - offset, y, section.entry(section.bank, index, name), kWhite});
      y += kViewerLineHeight;
      ++drawn;
    }
  }
  pages.back().entriesAfter = drawn;
  pages.back().breakInNumericSection = false;
  return pages;
}

void DrawViewerProgress(int first, int last, int total) {
  const int width = ScreenWidth;
  const int height = ScreenHeight;
  const int n = std::max(1, total);
  kit::DrawRectangle(5, height - 10, width - 5, height, Colour(225, 225, 255), 0);
  kit::DrawRectangle(5 + first * (width - 10) / n, height - 10, 5 + last * (width - 10) / n, height,
                     Colour(125, 125, 255), 1);
}

void VariableViewer(bool resetOffset) {
  if (!TestPlayFlag) return;
  if (resetOffset) viewerOffset = 0;
  ScreenCopy copy;
  kit::SetDrawColourScale(255, 255, 255);
  SetErrorFont();
  DrawOverlay();
  int total = 0;
  for (const ViewerSection& section : ViewerSections()) total += DataCount(section.type);
  const std::vector<ViewerPage> pages = VariableViewerPages(ScreenWidth, ScreenHeight, viewerOffset);
  int heldPolls = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const ViewerPage& page = pages[i];
    DrawLines(page.lines);
    kit::SetBlendMode(1, kOverlayOpacity);
    DrawViewerProgress(page.entriesBefore, page.entriesAfter, total);
    kit::SetBlendMode(1, 255);
    kit::PresentScreen();
    if (!ViewerPageWait(heldPolls) || i + 1 == pages.size()) break;
    // A faded page stays under the next one in the numeric variables; later pages start afresh.
    if (!page.breakInNumericSection) copy.Draw();
    DrawOverlay();
  }
  kit::SetBlendMode(0, 255);
  kit::SetDefaultFontSize(TheSystemState.MessageTextSize);
}

// The pictures' list joins once the pictures report their drawn place and mouse-over state.
void PictureListWindow() {}
