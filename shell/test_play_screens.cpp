/*
 * Shows two modal test-play screens over the frame last drawn: a paged view of the game's
 * variables and a paged list of its pictures. Both return at once without TestPlayFlag, copy the
 * screen, switch to the error font and then run their own loop of message pumping, polling and
 * sleeping. What a page holds is worked out as a list of positioned lines by functions that draw
 * nothing, and the screen loops draw those lists. On the way out each spends the presses and
 * resets the blend mode and font, and the destructor of its ScreenCopy puts the frame back.
 */
#include "shell/test_play_screens.h"

#include <algorithm>
#include <iterator>

#include "base/process_globals.h"
#include "base/text_conversions.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/text_input.h"
#include "platform/time.h"
#include "platform/window.h"
#include "screen/picture.h"
#include "screen/picture_table.h"
#include "shell/error_reporter.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/system_state.h"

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

// One run of entries that share a database type. A null header means the run goes on under the
// header before it, and bank matters to NumericEntry alone, as the other entry functions ignore
// it.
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

// Builds the sections in drawing order, the numeric ones first. There is one numeric section even
// with no bank, so its header is present in any case; with three banks the types are 14, 15 and
// 16, and only the first of them has a header.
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

// Also carries the close out of the screen: an EngineMode of -1 ends the application loop, so a
// caller that gets true only has to leave its own loop.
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
      // The caller keeps heldPolls from page to page. Once a hold has passed the limit, the count
      // goes on from 31 to 32 and so on, so each following page ends at its first poll until the
      // key is released.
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

// The copy of the screen the screens draw over, put back into the back buffer and deleted with
// it: what the game captures after them is its own screen.
class ScreenCopy {
 public:
  // The back buffer stays the draw target after this, and the screens rely on that for what they
  // draw. If no image can be made, image_ is not above 0, and both the copy here and the image in
  // Draw are left out.
  ScreenCopy() {
    image_ = kit::CreateRenderTarget(ScreenWidth, ScreenHeight, 0);
    kit::SetDrawTargetImage(kit::kBackBuffer);
    if (image_ > 0) kit::CopyScreenToImage(0, 0, ScreenWidth, ScreenHeight, image_, 0);
  }
  ~ScreenCopy() {
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetDrawColourScale(255, 255, 255);
    Draw();
    kit::DeleteImage(image_);
  }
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

// Lays the entries out in columns of 320, top to bottom, then to the right, then on a new page.
// entriesBefore and entriesAfter count the entries, without headers, up to the page's start and
// end; DrawViewerProgress turns them into the bar.
std::vector<ViewerPage> VariableViewerPages(int windowWidth, int windowHeight, int offset) {
  const int roundedWidth = windowWidth / Magnification * Magnification;
  // The added 20 lets a width slightly under a full column still count as one. At Magnification 1,
  // width 620 gives (620 + 20) / 320 = 2 columns and usable 640; width 800 gives 820 / 320 = 2 as
  // well. There is at least one column.
  const int usable = std::max(1, (roundedWidth + 20) / kColumnWidth) * kColumnWidth;
  const uint32_t sectionColour = Colour(255, 255, 111);

  std::vector<ViewerPage> pages(1);
  const EventInterpreter& main = TheMainInterpreter;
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
    // Looked up again with back() because emplace_back can move the pages. The same count ends one
    // page and starts the next, so the parts of the bar join without a gap.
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
    // Set before the header is placed, so a page break caused by the string section's header
    // counts as outside the numeric variables, and the next page starts on a fresh copy.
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
      // Entries stop earlier than headers to stay clear of the progress bar in the bottom 10
      // pixels. At height 480 the last entry sits at y = 450; a header may still follow at 460,
      // and its first entry then goes to the next column.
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
  // At width 800 with 200 entries, a page that runs from count 46 to count 90 is filled from 5 +
  // 46 * 790 / 200 = 186 to 5 + 90 * 790 / 200 = 360.
  kit::DrawRectangle(5 + first * (width - 10) / n, height - 10, 5 + last * (width - 10) / n, height,
                     Colour(125, 125, 255), 1);
}

void VariableViewer(bool resetOffset) {
  if (!TestPlayFlag) return;
  // The keys that page through the viewer and end it are its own.
  kit::TextInputHold hold;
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
    // The wait is evaluated first, so the last page also stays until a press. A closed window ends
    // the viewer from whichever page it is on.
    if (!ViewerPageWait(heldPolls) || i + 1 == pages.size()) break;
    // A faded page stays under the next one in the numeric variables; later pages start afresh.
    if (!page.breakInNumericSection) copy.Draw();
    DrawOverlay();
  }
  // The press that ended the viewer is its own.
  TheInputState.SpendPresses();
  kit::SetBlendMode(0, 255);
  PutBackGameFont();
}

namespace {

// The picture list's layout and input.
constexpr int kListHeldPolls = 12;
constexpr int kListFooterRoom = 28;
constexpr int kSeparatorRight = 770;
constexpr int kMiniatureHeight = 30;
constexpr int kNarrowWidth = 640;
constexpr int kWideWidth = 800;

// The page the list was left on, for the next opening.
int rememberedListPage = 0;

// Indexed by a picture's Anchor, so the order is part of the meaning: top left, centre, bottom
// left, top right, bottom right, top centre, bottom centre. AnchorName gives an empty text for a
// number outside the table.
const char* const kAnchorNames[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};

std::string AnchorName(int anchor) {
  if (anchor < 0 || anchor >= static_cast<int>(std::size(kAnchorNames))) return "";
  return GetLocalizedText(kAnchorNames[anchor]);
}

std::string SourceText(const Picture& picture) {
  if (picture.FourCorners) return GetLocalizedText("自由変形:");
  if (picture.IsText) return GetLocalizedText("文字列:");
  if (picture.IsShape) return GetLocalizedText("ウィンドウ:");
  return GetLocalizedText("ファイル:");
}

// Where a show or move command ran: map and event, or common event, and the line; empty when
// unknown.
std::string EventText(int32_t mapId, int32_t mapEvent, int32_t commonEvent, int32_t line) {
  const bool onMap = mapEvent >= 0;
  const bool common = commonEvent >= 0;
  if (!onMap && !common) return "";
  auto number = [](bool shown, int32_t n) { return shown ? std::to_string(n) : std::string(); };
  const bool withMap = onMap && mapId >= 0;
  return FormatText("%s%s%s%s%s%s%s%s%s", onMap ? (withMap ? " Map" : " MapEv") : "",
                    number(withMap, mapId).c_str(), withMap ? " Ev" : "",
                    number(onMap, mapEvent).c_str(), common ? GetLocalizedText(" コモン") : "",
                    number(common, commonEvent).c_str(), line >= 0 ? " / " : "",
                    line >= 0 ? GetLocalizedText("行 ") : "", number(line >= 0, line).c_str());
}

std::string FirstEntryLine(Picture& picture) {
  const std::string name = picture.IsText ? picture.TextPart.SourceText : picture.SourceName;
  if (picture.FourCorners) {
    return FormatText(GetLocalizedText("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"),
                      picture.Number, picture.GetValue(13), picture.GetValue(14),
                      picture.GetValue(15), picture.GetValue(16), picture.GetValue(17),
                      picture.GetValue(18), picture.GetValue(19), picture.GetValue(20),
                      SourceText(picture).c_str(), name.c_str());
  }
  return FormatText(GetLocalizedText("■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"),
                    picture.Number, picture.GetValue(0), picture.GetValue(1),
                    AnchorName(picture.Anchor).c_str(), picture.GetValue(2), picture.GetValue(3),
                    SourceText(picture).c_str(), name.c_str());
}

std::string SecondEntryLine(Picture& picture) {
  const int32_t delay = picture.QueuedInts.empty() || picture.QueuedInts.front().empty()
                            ? 0
                            : picture.QueuedInts.front().front();
  return FormatText(
      GetLocalizedText("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
      picture.GetValue(5), picture.GetValue(6), picture.GetValue(11), picture.GetValue(12),
      std::max(picture.Remaining, 0), delay);
}

std::string ThirdEntryLine(const Picture& picture) {
  const std::string shown =
      EventText(picture.ShowMapId, picture.ShowMapEvent, picture.ShowCommonEvent, picture.ShowLine);
  const std::string moved =
      EventText(picture.MoveMapId, picture.MoveMapEvent, picture.MoveCommonEvent, picture.MoveLine);
  return FormatText(GetLocalizedText("　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"),
                    shown.c_str(), moved.c_str());
}

int PageCount(std::size_t count, int rows) {
  // Rounds up: with ten rows, 10 pictures make one page and 11 make two. The cast to int comes
  // before the subtraction, so an empty list gives -1 / 10 = 0 and one page, where an unsigned
  // count would wrap round.
  return (static_cast<int>(count) - 1) / rows + 1;
}

// The miniature of where the picture lies on the screen, beside its first line at y.
void DrawMiniature(Picture& picture, int y) {
  // The divisor that brings picture coordinates down to a box 30 high: at ScreenHeight 480 it is
  // 480 / 30 = 16, or 8 with Magnification 2. The outer limit of 1 prevents a division by 0 on a
  // very low screen.
  const int scale = std::max(1, ScreenHeight / kMiniatureHeight / std::max(1, Magnification));
  const uint32_t frame = Colour(155, 155, 155);
  const uint32_t edge = Colour(255, 105, 105);
  picture.Draw(false);
  if (picture.FourCorners) {
    constexpr int kLeft = 550;
    kit::DrawRectangle(kLeft - 1, y - 1, kLeft + 41, y + 31, frame, 0);
    // DrawnCornerX holds corners 0, 2, 1, 3; DrawnCornerY corners 0, 1, 2, 3.
    const int x[4] = {static_cast<int>(picture.DrawnCornerX[0]) / scale + kLeft,
                      static_cast<int>(picture.DrawnCornerX[2]) / scale + kLeft,
                      static_cast<int>(picture.DrawnCornerX[1]) / scale + kLeft,
                      static_cast<int>(picture.DrawnCornerX[3]) / scale + kLeft};
    int cy[4];
    for (int k = 0; k < 4; ++k) cy[k] = static_cast<int>(picture.DrawnCornerY[k]) / scale + y;
    const uint32_t fill = Colour(105, 55, 55);
    // The corners are numbered row by row, 0 and 1 above 2 and 3. Two triangles sharing the
    // diagonal from 0 to 3 fill the shape, while the outline has to go round as 0, 1, 3, 2 or it
    // would cross itself.
    kit::DrawTriangleShape(x[0], cy[0], x[1], cy[1], x[3], cy[3], fill, 1);
    kit::DrawTriangleShape(x[0], cy[0], x[3], cy[3], x[2], cy[2], fill, 1);
    kit::DrawLineSegment(x[0], cy[0], x[1], cy[1], edge);
    kit::DrawLineSegment(x[1], cy[1], x[3], cy[3], edge);
    kit::DrawLineSegment(x[3], cy[3], x[2], cy[2], edge);
    kit::DrawLineSegment(x[2], cy[2], x[0], cy[0], edge);
    return;
  }
  const int left = ScreenWidth <= kWideWidth ? 500 : 630;
  kit::DrawRectangle(left - 1, y - 1, left + ScreenWidth * kMiniatureHeight / std::max(1, ScreenHeight) + 1,
                     y + 31, frame, 0);
  // Left and right, or top and bottom, may be in reverse order, so they are sorted first. The
  // added 1 keeps a tiny picture visible: at scale 16, 160 to 320 becomes 510 to 521 when left is
  // 500.
  const int x1 = static_cast<int>(std::min(picture.DrawnLeft, picture.DrawnRight)) / scale + left;
  const int x2 = static_cast<int>(std::max(picture.DrawnLeft, picture.DrawnRight)) / scale + left + 1;
  const int y1 = static_cast<int>(std::min(picture.DrawnTop, picture.DrawnBottom)) / scale + y;
  const int y2 = static_cast<int>(std::max(picture.DrawnTop, picture.DrawnBottom)) / scale + y + 1;
  kit::SetBlendMode(1, 120);
  kit::DrawRectangle(x1, y1, x2, y2, Colour(205, 105, 105), 1);
  kit::SetBlendMode(1, 255);
  kit::DrawRectangle(x1, y1, x2, y2, edge, 0);
}

// The bar at the right edge that shows where the page lies in the list.
void DrawPageBar(int first, int end, int count) {
  int left = 0;
  int span = 0;
  if (ScreenWidth >= kWideWidth) {
    left = 780;
    span = ScreenHeight - 10;
  } else if (ScreenWidth <= kNarrowWidth) {
    left = 620;
    span = 470;
  } else {
    return;
  }
  const int n = std::max(1, count);
  kit::SetBlendMode(1, kOverlayOpacity);
  kit::DrawRectangle(left, 5, left + 16, 5 + span, Colour(225, 225, 255), 0);
  kit::DrawRectangle(left, 5 + first * span / n, left + 16, 5 + end * span / n,
                     Colour(125, 125, 255), 1);
  kit::SetBlendMode(1, 255);
}

void DrawListPage(const ScreenCopy& copy, const std::vector<Picture*>& listed, int page) {
  const int lineHeight = PictureListLineHeight();
  const PictureListPage lines = PictureListPageLines(listed, page, ScreenHeight);
  // Starting each page from the copy removes the page before it and stops the overlays from adding
  // up to black.
  copy.Draw();
  DrawOverlay();
  DrawLines(lines.lines);
  const uint32_t separator = Colour(127, 127, 255);
  const int right = std::min(kSeparatorRight, ScreenWidth - 30);
  for (int i = lines.first; i < lines.end; ++i) {
    // Must give the same y as PictureListPageLines. At line height 10 the entries start at 20, 60
    // and 100, and the separator of the first lies at 54, between its third line and the next
    // entry.
    const int y = 2 * lineHeight + (i - lines.first) * 4 * lineHeight;
    kit::DrawLineSegment(0, y + 3 * lineHeight + 4, right, y + 3 * lineHeight + 4, separator);
    DrawMiniature(*listed[static_cast<std::size_t>(i)], y);
  }
  DrawPageBar(lines.first, lines.end, static_cast<int>(listed.size()));
  kit::PresentScreen();
}

}  // namespace

int PictureListLineHeight() { return ChipSize == 16 && Magnification == 1 ? 9 : 10; }

int PictureListRowsPerPage(int windowHeight) {
  const int lineHeight = PictureListLineHeight();
  // Two lines for the heading, 28 pixels for the footer, four lines for each picture: height 480
  // at line height 10 gives (480 - 20 - 28) / 40 = 10 rows. At least 1, because PageCount divides
  // by it.
  return std::max(1, (windowHeight - 2 * lineHeight - kListFooterRoom) / (4 * lineHeight));
}

std::vector<Picture*> ListedPictures(bool underMouseOnly) {
  std::vector<Picture*> listed;
  for (Picture& picture : ThePictureTable.Pictures()) {
    if (picture.Freed) continue;
    if (underMouseOnly && picture.GetValue(8) != 1) continue;
    // Points into the picture table's own vector, so the list holds only while no picture is added
    // to or removed from the table.
    listed.push_back(&picture);
  }
  return listed;
}

PictureListPage PictureListPageLines(const std::vector<Picture*>& listed, int page,
                                     int windowHeight) {
  const int lineHeight = PictureListLineHeight();
  const int rows = PictureListRowsPerPage(windowHeight);
  const int count = static_cast<int>(listed.size());
  page = std::clamp(page, 0, PageCount(listed.size(), rows) - 1);
  PictureListPage result;
  result.first = page * rows;
  result.end = std::min(result.first + rows, count);
  const uint32_t yellow = Colour(255, 255, 111);
  const uint32_t grey = Colour(220, 220, 220);
  result.lines.push_back(
      {0, 0, GetLocalizedText("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"), yellow});
  int y = 2 * lineHeight;
  for (int i = result.first; i < result.end; ++i, y += 4 * lineHeight) {
    Picture& picture = *listed[static_cast<std::size_t>(i)];
    result.lines.push_back({0, y, FirstEntryLine(picture), kWhite});
    result.lines.push_back({0, y + lineHeight, SecondEntryLine(picture), grey});
    result.lines.push_back({0, y + 2 * lineHeight, ThirdEntryLine(picture), grey});
  }
  result.lines.push_back(
      {0, y, FormatText(GetLocalizedText("■■■■  %d / %d ■■■■"), result.end, count), yellow});
  return result;
}

int PictureListOpeningPage() { return rememberedListPage; }

void PictureListWindow() {
  if (!TestPlayFlag) return;
  // The keys that page through the list and end it are its own.
  kit::TextInputHold hold;
  const InputState& input = TheInputState;
  // Read before the loop polls: Shift or the middle button held at opening limits the list to
  // pictures under the mouse for as long as it is open.
  const bool underMouseOnly = input.ShiftHeld || input.MouseMiddleHeld;
  std::vector<Picture*> listed = ListedPictures(underMouseOnly);
  ScreenCopy copy;
  SetErrorFont();
  const int rows = PictureListRowsPerPage(ScreenHeight);
  const int pages = PageCount(listed.size(), rows);
  int page = std::clamp(rememberedListPage, 0, pages - 1);
  bool redraw = true;
  int forwardHeld = 0;
  int backHeld = 0;
  for (;;) {
    if (redraw) {
      DrawListPage(copy, listed, page);
      // Starting the counts again gives each page its own wait of 13 held polls, so a held key
      // turns pages at a steady pace.
      forwardHeld = 0;
      backHeld = 0;
      redraw = false;
    }
    if (WindowClosed()) {
      rememberedListPage = page;
      break;
    }
    TheInputState.Poll();
    forwardHeld = input.ConfirmHeld || input.MouseLeftHeld || input.DownHeld ? forwardHeld + 1 : 0;
    backHeld = input.UpHeld ? backHeld + 1 : 0;
    const bool heldForward = forwardHeld > kListHeldPolls;
    const bool forward = input.ConfirmPressed || input.MouseLeftPressed || input.DownPressed ||
                         input.MouseWheel < 0 || heldForward;
    // On the last page only confirm and the left button go on, out of the list.
    const bool leaveForward = input.ConfirmPressed || input.MouseLeftPressed ||
                              (heldForward && (input.ConfirmHeld || input.MouseLeftHeld));
    const bool back = input.UpPressed || input.MouseWheel > 0 || backHeld > kListHeldPolls;
    // The order of the branches matters: forward turns the page while there is a next one, and
    // only on the last page can it leave the list.
    if (forward && page + 1 < pages) {
      ++page;
      redraw = true;
    } else if (forward && leaveForward) {
      // Going on past the end makes the next opening start at the first page, while cancelling or
      // closing the window keeps the current one.
      rememberedListPage = 0;
      break;
    } else if (back && page > 0) {
      --page;
      redraw = true;
    } else if (input.CtrlPressed || input.CancelHeld || input.MouseRightHeld) {
      rememberedListPage = page;
      break;
    } else {
      kit::SleepMilliseconds(kPollSleepMilliseconds);
    }
  }
  // The press that left the list is its own.
  TheInputState.SpendPresses();
  kit::SetBlendMode(0, 255);
  PutBackGameFont();
}
