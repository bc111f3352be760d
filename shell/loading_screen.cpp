/*
 * Draws the start-up picture with its gauge and fades, and keeps the window title and the
 * test-play overlay up to date. During loading the caller drives DrawStartupImage and
 * BuildWindowTitle with numbers that are partly commands and partly progress; once frames run,
 * UpdateTitleBar is called for each of them and counts its own calls to get the drawn rate. Both
 * halves keep their state in two file-level structs, one for image handles and one for title
 * counters, and ResetLoadingScreen returns both to their first values. Texts and positions come
 * from the game's basic data, with defaults where an entry is absent.
 */
#include "shell/loading_screen.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/text_conversions.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "interpreter/main_interpreter.h"
#include "map/current_map.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "platform/time.h"
#include "platform/window.h"
#include "screen/image_cache.h"
#include "screen/picture_image_list.h"
#include "screen/picture_table.h"
#include "shell/error_reporter.h"
#include "shell/main/map_scene.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_recorder.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

namespace {

// Game.dat values of the loading screen and the titles.
constexpr int kTextTitlePlus = 8;
constexpr int kTextLoadingImage = 9;
constexpr int kTextGaugeImage = 10;
constexpr int kTextLoadingTitle = 11;
constexpr int kTextWindowTitle = 12;
constexpr int kSettingGaugeX = 19;
constexpr int kSettingGaugeY = 20;
constexpr int kFadeInBit = 1;
constexpr int kFadeOutBit = 2;

// These two values are commands to DrawStartupImage and lie outside the draw range, so they cannot
// be mistaken for progress. Within the range, -100 to -1 is the fade-in, 0 to 100 the gauge and
// 101 to 199 the fade-out.
constexpr int kLoadImages = -1000;
constexpr int kFreeImages = -999;
constexpr int kFirstDrawValue = -100;
constexpr int kLastDrawValue = 199;
constexpr int kMissingTextX = 10;
constexpr int kMissingTextY = 120;
constexpr int kMissingTextSize = 14;
constexpr int kMissingTextMilliseconds = 1500;
constexpr int kGaugeCells = 4;
constexpr int kReplayClockX = 530;
constexpr int kReplayClockY = 460;
constexpr int kFrameTimeRing = 5;
// FrameTimeBar reaches this limit at 55 ms: ten strokes, five squares and six stars.
constexpr int kMaxBarSigns = 21;

const uint32_t kWhite = 0xFFFFFFFFu;

// A handle of -1 means that no image is loaded, and drawing skips it. The sizes are in image
// pixels, before Magnification.
struct LoadingScreen {
  int background = -1;
  int backgroundWidth = 0;
  int backgroundHeight = 0;
  int gauge = -1;
  int gaugeWidth = 0;
  int gaugeHeight = 0;
  bool gaugeAdditive = false;
};

// What UpdateTitleBar remembers between frames. The shown values record what the title last said,
// so that an unchanged title is not written again.
struct TitleState {
  bool gaugeTemplate = false;  // a loading title with "<GUAGE>" was used
  int drawnFrames = 0;
  int secondMark = 0;
  bool secondMarkSet = false;
  int drawnRate = 0;
  int previousMode = 0;
  bool shownOnce = false;
  int shownDrawnRate = -1;
  int shownMeasuredRate = -1;
  int shownLevel = -1;
  int commandSamples[kFrameTimeRing] = {};
  int sampleIndex = 0;
};

LoadingScreen loading;
TitleState title;

// The static empty string lets the function return a reference also for an index the data does not
// have, as with shorter text lists.
const std::string& GameText(int index) {
  static const std::string empty;
  const std::vector<std::string>& texts = TheBasicData.Texts;
  return index >= 0 && index < static_cast<int>(texts.size()) ? texts[index] : empty;
}

// A value the data does not have reads as 0, which puts the gauge at the left or top edge.
int GameSetting16(int index) {
  const std::vector<int16_t>& values = TheBasicData.Settings16;
  return index >= 0 && index < static_cast<int>(values.size()) ? values[index] : 0;
}

// Setting the handle back to -1 makes a second call harmless.
void FreeImage(int& handle) {
  if (handle != -1) kit::DeleteImage(handle);
  handle = -1;
}

// Loads one loading image; false when it cannot be read.
bool LoadImage(const std::string& name, int& handle, int& width, int& height) {
  // On failure the handle stays -1 and the sizes are untouched, so the later draws simply leave
  // this image out.
  handle = kit::LoadImageFile(GameFolderPath + name);
  if (handle == -1) return false;
  kit::GetImageSize(handle, &width, &height);
  return true;
}

std::string SoftModeText() {
  return SoftModeSetting >= 1 ? GetLocalizedText("【ソフトウェアモード】") : "";
}

std::string DefaultWindowTitle() {
  return GetLocalizedText("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
}

// The plain title goes in first, so a "<TITLE_PLUS>" written inside the title text is filled in as
// well. The closing bracket keeps "<TITLE>" from matching the longer tag.
std::string WithTitles(std::string text) {
  text = ReplaceAll(text, "<TITLE>", GameText(BasicData::kTextTitle));
  return ReplaceAll(text, "<TITLE_PLUS>", GameText(kTextTitlePlus));
}

// The game's own window-title template, or the default one, with its titles filled in.
std::string GameWindowTitle(const std::string& softText) {
  // The game's own template is read only from UTF-8 data; with other data, or an empty template,
  // the default title is used.
  std::string text = TheBasicData.IsUtf8() == 1 ? GameText(kTextWindowTitle) : std::string();
  if (text.empty()) text = DefaultWindowTitle();
  return ReplaceAll(WithTitles(text), "<SOFT>", softText);
}

const char* FrameSkipName(int level, bool testPlay) {
  static const char* const kTestPlayNames[] = {"NoSkip", "Skipx2", "Skipx3"};
  static const char* const kNames[] = {"高スペック用/なめらか", "中スペック用/ノーマル",
                                       "低スペック用/ガクガク"};
  // The clamp keeps the index inside both three-name tables.
  level = std::clamp(level, 0, 2);
  return testPlay ? kTestPlayNames[level] : GetLocalizedText(kNames[level]);
}

// The test-play frame-time text: the longest recent frame time, then a bar of up to 21 signs.
std::string FrameTimeBar() {
  // The times are in microseconds: 33400 gives "33.4ms".
  int64_t longest = 0;
  for (int64_t value : TheEngineState.FrameStartTimes) longest = std::max(longest, value);
  std::string text = FormatText("%I64d.%I64d", longest / 1000, (longest % 1000) / 100) + "ms";
  std::string bar = GetLocalizedText("■");
  std::string star = GetLocalizedText("★");
  int signs = 0;
  // One step per whole millisecond, with a coarser scale as the time grows: a stroke for each of 0
  // to 9, a square at multiples of 3 up to 25, a star at multiples of 5 above. A longest time of
  // 33.4 ms gives ten strokes, five squares (12, 15, 18, 21, 24) and one star (30).
  for (int64_t i = 0; i <= longest / 1000 && signs < kMaxBarSigns; ++i) {
    if (i < 10) {
      text += "|";
    } else if (i <= 25 && i % 3 == 0) {
      text += bar;
    } else if (i > 25 && i % 5 == 0) {
      text += star;
    } else {
      // A millisecond without a sign does not count towards the limit.
      continue;
    }
    ++signs;
  }
  return text;
}

// The test-play overlay while F8 is held: what runs and what is loaded.
void DrawDebugOverlay() {
  // The overlay is laid out from top to bottom with a running y, so each list begins where the one
  // before it ended. It changes the blend mode, the colour scale and the default font; the blend
  // mode is put back to 0 and the font by PutBackGameFont at the end.
  const uint32_t red = kit::MakeColorCode(255, 120, 120);
  const uint32_t black = kit::MakeColorCode(0, 0, 0);
  constexpr int kLineHeight = 12;
  kit::SetDrawColourScale(255, 255, 255);
  kit::SetBlendMode(1, 180);
  kit::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, black, 1);
  kit::SetBlendMode(0, 255);
  SetErrorFont();
  const int pictureCount = static_cast<int>(std::as_const(ThePictureTable).Pictures().size());
  const int imageFileCount = static_cast<int>(PictureImages.size());
  kit::DrawTextPlain(0, 0,
                     FormatText(GetLocalizedText("[デバッグデータ]　　[ピクチャ %d(画像数%d)] "
                                                 "ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]"),
                                pictureCount, imageFileCount, kit::GetFrameDrawnImageCount(),
                                TheSoundManager.CountLoaded()),
                     kWhite);

  // A list starts after its label, however long the label's language makes it.
  auto afterLabel = [](const std::string& label) {
    constexpr int kListX = 120;
    constexpr int kLabelGap = 8;
    // With a label 130 pixels wide the list starts at 138; with one of 80 it starts at 120.
    return std::max(kListX, kit::GetTextWidthPlain(label) + kLabelGap);
  };
  int y = 22;
  const std::string runnersLabel = GetLocalizedText("[実行中並列コモン]");
  kit::DrawTextPlain(0, y, runnersLabel, red);
  int x = afterLabel(runnersLabel);
  // Runners without an interpreter are passed over. A full row continues at the left edge of the
  // next, under the label.
  for (const CommonEventRunner& runner : TheMap.Runners) {
    if (const EventInterpreter* interpreter = runner.Interpreter()) {
      kit::DrawTextPlain(x, y, FormatText("%d(%d),", runner.Number(), interpreter->Line), kWhite);
      x += 60;
    }
    if (x > ScreenWidth - 50) {
      y += kLineHeight;
      x = 0;
    }
  }

  y += 15;
  const std::string eventsLabel = GetLocalizedText("[実行中イベント]");
  kit::DrawTextPlain(0, y, eventsLabel, red);
  // Follows the call chain from the main interpreter through the last child of each level, down to
  // the innermost one. Nothing is listed when the main interpreter has no commands.
  const EventInterpreter* level = &TheMainInterpreter;
  if (!level->Commands.IsNone()) {
    std::string text;
    int x = afterLabel(eventsLabel);
    int levels = 0;
    while (level != nullptr) {
      const EventInterpreter* child = level->Children.empty() ? nullptr : &level->Children.back();
      std::string eventId = level->EventId == -1 ? "" : IntToText(level->EventId);
      std::string commonId = level->CommonEventId == -1 ? "" : IntToText(level->CommonEventId);
      if (levels > 0) text += " -> ";
      // An id of -1 prints neither its prefix nor its number. A level that has a child shows the
      // line before its current one.
      text += FormatText(GetLocalizedText("<%s%s%s%s %d行>"), level->EventId == -1 ? "" : "Ev",
                         eventId.c_str(), level->CommonEventId == -1 ? "" : GetLocalizedText(" ｺﾓﾝ"),
                         commonId.c_str(), child ? level->Line - 1 : level->Line);
      ++levels;
      // Four levels fill a row. The arrow is drawn at the row's end and the count starts again at
      // 0, so the next row does not open with a second arrow.
      if (levels % 4 == 0 && child != nullptr) {
        kit::DrawTextPlain(x, y, text + " -> ", kWhite);
        text.clear();
        levels = 0;
        y += kLineHeight;
        x = 10;
      }
      level = child;
    }
    kit::DrawTextPlain(x, y, text, kWhite);
  }

  kit::DrawTextPlain(0, y + 22, GetLocalizedText("[読込ピクチャ]"), red);
  y += 34;
  for (const PictureImageEntry& entry : PictureImages) {
    kit::DrawTextPlain(0, y, entry.Name, kWhite);
    y += kLineHeight;
  }
  kit::DrawTextPlain(0, y + 12, GetLocalizedText("[読込サウンド]"), red);
  y += 24;
  // The three sound lists take their names from the system database types 1 to 3, one above the
  // kind's index. Slots without a loaded handle are skipped.
  for (int kind = 0; kind < 3; ++kind) {
    for (int slot = 0; slot < TheEngineState.SoundListLimits[kind]; ++slot) {
      if (TheSoundManager.HandleBySlot[kind].count(slot) == 0) continue;
      kit::DrawTextPlain(0, y, SystemDb.GetString(kind + 1, slot, 0), kWhite);
      y += kLineHeight;
    }
  }
  // Sounds loaded by file name have no database slot to name them, so their map keys are printed.
  for (const auto& byName : SoundSlotByFileName) {
    for (const auto& entry : byName) {
      kit::DrawTextPlain(0, y, entry.first, kWhite);
      y += kLineHeight;
    }
  }
  kit::DrawTextPlain(320, 62, GetLocalizedText("[読込スプライト]"), red);
  // The graphic list in its entry order.
  std::vector<const std::string*> sprites(GraphicHandleLists.size(), nullptr);
  // The map is ordered by its own keys, so it is turned round here: each name goes to the place
  // its entry number gives. The pointers refer to the map's keys and hold only while the map is
  // unchanged; places without a name stay null and are skipped below.
  for (const auto& [name, entry] : GraphicIndexByName) {
    if (entry >= 0 && static_cast<std::size_t>(entry) < sprites.size()) sprites[entry] = &name;
  }
  int spriteY = 76;
  for (const std::string* name : sprites) {
    if (name == nullptr) continue;
    kit::DrawTextPlain(320, spriteY, *name, kWhite);
    spriteY += kLineHeight;
  }

  // Darkens the lower part once more, over any list that ran down that far, so the picture numbers
  // drawn next stay readable.
  kit::SetBlendMode(1, 120);
  kit::DrawRectangle(0, 300, ScreenWidth, ScreenHeight, black, 1);
  kit::SetBlendMode(0, 255);
  // The picture numbers in table order: eleven in the first row, ten in each after.
  x = 0;
  y = 322;
  const std::vector<Picture>& pictures = std::as_const(ThePictureTable).Pictures();
  for (std::size_t j = 0; j < pictures.size(); ++j) {
    kit::DrawTextPlain(x, y, FormatText("%d,", pictures[j].Number), kWhite);
    x += 60;
    if (j > 0 && j % 10 == 0) {
      x = 0;
      y += kLineHeight;
    }
  }
  // A text entry drawn later in the frame draws in its own font again.
  PutBackGameFont();
}

}  // namespace

// The function-local static is built at first use, so an observer can be set before this file's
// other globals are initialised.
std::function<void(int)>& StartupImageObserver() {
  static std::function<void(int)> observer;
  return observer;
}

// An empty function removes the observer, since DrawStartupImage tests it before the call.
void SetStartupImageObserver(std::function<void(int value)> observer) {
  StartupImageObserver() = std::move(observer);
}

void DrawStartupImage(int value) {
  // The observer hears every value, the load and free commands and out-of-range ones included,
  // before anything is done with it.
  if (StartupImageObserver()) StartupImageObserver()(value);
  if (value == kFreeImages) {
    FreeImage(loading.background);
    FreeImage(loading.gauge);
    loading.gaugeWidth = loading.gaugeHeight = 0;
    return;
  }
  // An empty name means the game has no such image and is not reported. A named image that cannot
  // be loaded is reported, and the start-up goes on without it.
  if (value == kLoadImages) {
    std::string missing;
    const std::string& backgroundName = GameText(kTextLoadingImage);
    std::string gaugeName = GameText(kTextGaugeImage);
    if (!backgroundName.empty() && !LoadImage(backgroundName, loading.background,
                                              loading.backgroundWidth, loading.backgroundHeight))
      missing += FormatText(GetLocalizedText("%s が見つかりません"), backgroundName.c_str()) + "\r\n\r\n";
    // The "<LIGHT>" tag is not part of the file name: it selects blend mode 2 for the gauge and
    // must be cut out before the name is used for loading.
    if (FindSkippingEscapes(gaugeName, "<LIGHT>", 0) >= 0) {
      loading.gaugeAdditive = true;
      gaugeName = ReplaceAll(gaugeName, "<LIGHT>", "");
    }
    if (!gaugeName.empty() &&
        !LoadImage(gaugeName, loading.gauge, loading.gaugeWidth, loading.gaugeHeight))
      missing += FormatText(GetLocalizedText("%s が見つかりません"), gaugeName.c_str()) + "\r\n\r\n";
    // The message has to be presented here and held for a while, as the next draw would cover it.
    if (!missing.empty()) {
      kit::SetDefaultFontSize(kMissingTextSize);
      kit::DrawTextPlain(kMissingTextX, kMissingTextY, missing, kWhite);
      kit::PresentScreen();
      kit::SleepMilliseconds(kMissingTextMilliseconds);
    }
    return;
  }
  if (value < kFirstDrawValue || value > kLastDrawValue) return;

  kit::FlushMaskedDrawArea();
  kit::SetBlendMode(1, 255);
  if (loading.background != -1)
    kit::DrawImageStretched(0, 0, loading.backgroundWidth * Magnification,
                            loading.backgroundHeight * Magnification, loading.background, 1);
  // During the fade-in there is no gauge yet. For an image 200 pixels wide, value 37 shows its
  // left 74 pixels and value 150 all 200.
  if (value >= 0 && loading.gauge != -1) {
    // The fade-out values keep the gauge full; it is never drawn wider than its image.
    int width = std::min(value, 100) * loading.gaugeWidth / 100;
    int x = GameSetting16(kSettingGaugeX);
    int y = GameSetting16(kSettingGaugeY);
    kit::SetBlendMode(loading.gaugeAdditive ? 2 : 1, 255);
    // At value 0 the width is 0 and there is nothing to draw. The target corners are magnified
    // while the source region stays in image pixels, so the gauge is cut off, not squeezed.
    if (width > 0)
      kit::DrawImageRegionStretched(x * Magnification, y * Magnification,
                                    (x + width) * Magnification,
                                    (y + loading.gaugeHeight) * Magnification, 0, 0, width,
                                    loading.gaugeHeight, loading.gauge, 1);
  }
  // Each fade has its own bit in the settings byte; without it the picture is drawn at full
  // brightness at those values.
  int fades = UnsignedSettingsByte(BasicData::kByteLoadingFades);
  int fadeAlpha = -1;
  // The black cover thins out as the value rises to 0: -100 gives 255, -50 gives 127.
  if (value < 0 && (fades & kFadeInBit)) fadeAlpha = -value * 255 / 100;
  // The cover thickens from 2 at value 101 to 252 at value 199, the last one drawn.
  if (value > 100 && (fades & kFadeOutBit)) fadeAlpha = (value - 100) * 255 / 100;
  if (fadeAlpha >= 0) {
    kit::SetBlendMode(1, fadeAlpha);
    kit::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, kit::MakeColorCode(0, 0, 0), 1);
  }
  kit::SetBlendMode(1, 255);
  kit::PresentScreen();
}

// Step -1 sets the game's normal title after loading; another step is the number of filled gauge
// cells, so 2 gives two filled and two empty ones. The tag is spelt "<GUAGE>" in the data and must
// be matched that way.
void BuildWindowTitle(bool firstStart, int step) {
  (void)firstStart;
  std::string text;
  if (TheBasicData.IsUtf8() == 1) {
    if (step == -1) {
      kit::SetWindowTitle(GameWindowTitle(""));
      kit::PumpWindowMessages();
      return;
    }
    text = ReplaceAll(WithTitles(GameText(kTextLoadingTitle)), "<SOFT>", SoftModeText());
    // The flag stays set until ResetLoadingScreen.
    if (text.find("<GUAGE>") != std::string::npos) title.gaugeTemplate = true;
  }
  // Reached with an empty text when the data is not UTF-8 or names no loading title; the built-in
  // text, which has a gauge, then stands in.
  if (text.empty()) {
    if (step == -1) {
      kit::SetWindowTitle(GameWindowTitle(""));
      kit::PumpWindowMessages();
      return;
    }
    text = GetLocalizedText("起動中です、初期化処理を行っています <GUAGE>  <SOFT>");
    title.gaugeTemplate = true;
  }
  if (title.gaugeTemplate) {
    std::string cells;
    for (int cell = 0; cell < kGaugeCells; ++cell)
      cells += GetLocalizedText(cell < step ? "■ " : "□ ");
    text = ReplaceAll(text, "<GUAGE>", cells);
    text = ReplaceAll(text, "<SOFT>", SoftModeText());
  }
  kit::SetWindowTitle(text);
  kit::PumpWindowMessages();
}

void UpdateTitleBar() {
  int now = kit::GetNowMilliseconds();
  // The first call starts the first second, so time spent before it does not count.
  if (!title.secondMarkSet) {
    title.secondMarkSet = true;
    title.secondMark = now;
  }
  ++title.drawnFrames;
  // The rate is the number of calls since the mark, not scaled to an exact second: 61 calls in
  // 1016 ms show as 61.
  if (now - title.secondMark >= 1000) {
    title.drawnRate = title.drawnFrames;
    title.drawnFrames = 0;
    title.secondMark = now;
  }

  if (ReplayMode) {
    // The clock reckons 60 frames to the second, so 216000 make an hour: 7384 frames read
    // 00:02:03.
    int frames = TheInputRecorder.FramesReplayed;
    kit::DrawTextPlain(kReplayClockX, kReplayClockY,
                       FormatText("%.2i:%.2i:%.2i", frames / 216000, (frames % 216000) / 3600,
                                  (frames % 3600) / 60),
                       kit::MakeColorCode(235, 235, 255));
  }

  EngineState& engine = TheEngineState;
  SystemState& system = TheSystemState;
  // Mode 0 shows the game's title and 1 the running figures. The requests -10 and -11 force a
  // fresh title of either kind and are turned into 0 and 1 below.
  int mode = engine.TitleBarMode;
  // In a steady mode 0 the title is written once, on the change, and then left alone.
  if ((mode == 0 && title.previousMode != 0) || mode == -10) {
    std::string text = GameWindowTitle(SoftModeText());
    if (!system.TitleOverride.empty()) text = system.TitleOverride;
    kit::SetWindowTitle(text);
    engine.TitleBarMode = 0;
  } else if (mode == 1 || mode == -11) {
    engine.TitleBarMode = 1;
    if (TestPlayFlag) {
      // The test-play title is renewed on every fifth drawn frame, and when the count restarts at
      // a new second.
      if (title.drawnFrames % kFrameTimeRing == 0) {
        title.commandSamples[title.sampleIndex] = engine.CommandsThisFrame;
        title.sampleIndex = (title.sampleIndex + 1) % kFrameTimeRing;
        // Showing the largest of the last five samples keeps a short peak of commands visible for
        // a while; 12345 commands read as 12.3k.
        int largest = 0;
        for (int sample : title.commandSamples) largest = std::max(largest, sample);
        int64_t drawTime = engine.FrameDrawTimes[0];
        // Window coordinates are divided by the magnification to give positions in the game's own
        // pixels.
        int divisor = Magnification >= 2 ? Magnification : 1;
        std::string line = FormatText(
            GetLocalizedText("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 "
                             "[(%d.%dk)Ev処理]=%s"),
            title.drawnRate, drawTime / 1000, (drawTime % 1000) / 100,
            FrameSkipName(system.FrameSkipLevel, true), UpdateFrameCounter(false),
            TheInputState.MouseWindowX / divisor, TheInputState.MouseWindowY / divisor,
            kit::GetFrameDrawnImageCount(), largest / 1000, (largest % 1000) / 100,
            FrameTimeBar().c_str());
        kit::SetWindowTitle(line);
      }
    } else {
      int measured = system.MeasuredFps;
      int level = system.FrameSkipLevel;
      // The mode as it came (a request of -11 included) against the mode after the last update.
      if (!title.shownOnce || mode != title.previousMode ||
          title.shownDrawnRate != title.drawnRate || title.shownMeasuredRate != measured ||
          title.shownLevel != level) {
        std::string line;
        if (engine.MouseConfineAllowed == 1) {
          line = FormatText(
              GetLocalizedText("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更 / "
                               "F9:カーソルロック[%s]"),
              title.drawnRate, measured, FrameSkipName(level, false),
              kit::IsCursorConfined() ? "ON" : "OFF");
        } else {
          line = FormatText(GetLocalizedText("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更"),
                            title.drawnRate, measured, FrameSkipName(level, false));
        }
        kit::SetWindowTitle(line);
        title.shownOnce = true;
        title.shownDrawnRate = title.drawnRate;
        title.shownMeasuredRate = measured;
        title.shownLevel = level;
      }
    }
  }
  if (TestPlayFlag && TheInputState.F8Held) DrawDebugOverlay();
  // Publishes the rate for the rest of the program; it is 0 until the first second is over.
  system.DrawnFps = title.drawnRate;
  // Stores the mode after a request was resolved, so a later -11 still differs from the stored 1
  // and forces a new title.
  title.previousMode = engine.TitleBarMode;
}

// The images must be freed before the structs are overwritten, or their handles would be lost. The
// fresh title state also starts a new rate count and forgets the gauge flag.
void ResetLoadingScreen() {
  FreeImage(loading.background);
  FreeImage(loading.gauge);
  loading = LoadingScreen();
  title = TitleState();
}
