/*
 * Puts a text box on a headless screen under chosen settings and reads the resulting pixels back.
 * The constructor copies the process-wide settings into Saved, overwrites them, starts the kit,
 * writes the data folder and loads fonts and icons; the destructor puts the copies back. Draw
 * renders into the back buffer, which Pixel, Screen and Bounds then read, so they show the last
 * drawing. As the settings are shared by the whole process, scenes must end in the reverse order
 * of their making.
 */
#include "tests/support/text_box_fixture.h"

#include <algorithm>
#include <filesystem>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "platform/draw.h"
#include "platform/window.h"
#include "screen/text_box.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/system_state.h"
#include "tests/support/image_writer.h"
#include "tests/support/test_paths.h"

namespace testsupport {

// The member initialisers read the globals at the moment the object is made, so making it is the
// whole act of saving. A global that the scene newly changes needs a member here and a line in the
// destructor.
struct TextBoxScene::Saved {
  int screenWidth = ScreenWidth, screenHeight = ScreenHeight, magnification = Magnification;
  int chipSize = ChipSize, frameUnit = FrameUnit, softMode = SoftModeSetting;
  int sampleFilter = SampleFilterSetting;
  BasicData basicData = TheBasicData;
  Database systemDb = SystemDb;
  std::string gameFolder = GameFolderPath;
  int messageTextSize = TheSystemState.MessageTextSize;
  int textShadow = TheSystemState.TextShadow;
  int rubyTextSize = TheSystemState.RubyTextSize;
  int fontThickness = TheSystemState.FontThickness;
  int pictureTextSpeed = TheSystemState.PictureTextSpeed;
  std::string textEntryFace = TheSystemState.TextEntryFontFace;
  int legacyLayout = TheEngineState.LegacyTextLayout;
  int choiceCount = TheEngineState.ChoiceCount;
  FontSet fonts = TheFontSet;
};

TextBoxScene::TextBoxScene(const TextBoxGame& game) : saved_(std::make_unique<Saved>()) {
  Magnification = game.magnification;
  // The screen is kept in magnified pixels: 320 x 240 at magnification 2 gives 640 x 480.
  ScreenWidth = game.width * game.magnification;
  ScreenHeight = game.height * game.magnification;
  ChipSize = 16;
  FrameUnit = 1;
  SoftModeSetting = 0;
  kit_ = std::make_unique<HeadlessKit>(ScreenWidth, ScreenHeight);
  SampleFilterSetting = game.sampleFilter;
  kit::SetSampleFilter(game.sampleFilter);

  folder_ = MakeScratchFolder("text_box");
  data_ = folder_ + "/Data/";
  std::filesystem::create_directories(data_ + "BasicData");
  GameFolderPath = data_;
  for (const auto& [name, pixels] : game.images) WritePng(pixels, data_ + name, true);

  // The tables are sized and cleared first, so that no value of an earlier test stays and the
  // numbers below have an element to land in. A number in settingsBytes must be below
  // kSettingsByteCount.
  TheBasicData.SettingsBytes.assign(BasicData::kSettingsByteCount, 0);
  TheBasicData.Settings16.assign(BasicData::kSetting16Count, 0);
  TheBasicData.Texts.assign(BasicData::kTextCount, std::string());
  TheBasicData.Settings16[BasicData::kSetting16DataVersion] =
      static_cast<int16_t>(game.dataVersion);
  for (const auto& [number, value] : game.settingsBytes) {
    TheBasicData.SettingsBytes[number] = static_cast<int8_t>(value);
  }
  // Faces past the fourth are ignored, and slots without a face keep the empty text assigned
  // above.
  for (std::size_t i = 0; i < game.faces.size() && i < 4; ++i) {
    TheBasicData.Texts[3 + i] = game.faces[i];
  }
  SystemDbContents contents;
  contents.colours = game.colours;
  SystemDb = BuildSystemDb(contents);

  TheSystemState.MessageTextSize = game.messageTextSize;
  TheSystemState.TextShadow = game.textShadow;
  TheSystemState.RubyTextSize = game.rubyTextSize;
  TheSystemState.FontThickness = 5;
  TheEngineState.LegacyTextLayout = game.dataVersion <= 202 ? 1 : 0;
  TheEngineState.ChoiceCount = 0;
  // Last, because the images, faces and sizes set above have to be in place when the fonts and
  // icons are made.
  LoadFonts();
}

TextBoxScene::~TextBoxScene() {
  const Saved& s = *saved_;
  // The scene's font set is replaced while its kit still exists; the kit goes after it.
  TheFontSet = s.fonts;
  kit_.reset();
  // The fonts the restored set had cached belong to the kit before this scene's, gone as well.
  TheFontSet.ClearCache();
  RemoveScratchFolder(folder_);
  ScreenWidth = s.screenWidth;
  ScreenHeight = s.screenHeight;
  Magnification = s.magnification;
  ChipSize = s.chipSize;
  FrameUnit = s.frameUnit;
  SoftModeSetting = s.softMode;
  SampleFilterSetting = s.sampleFilter;
  TheBasicData = s.basicData;
  SystemDb = s.systemDb;
  GameFolderPath = s.gameFolder;
  TheSystemState.MessageTextSize = s.messageTextSize;
  TheSystemState.TextShadow = s.textShadow;
  TheSystemState.RubyTextSize = s.rubyTextSize;
  TheSystemState.FontThickness = s.fontThickness;
  TheSystemState.PictureTextSpeed = s.pictureTextSpeed;
  TheSystemState.TextEntryFontFace = s.textEntryFace;
  TheEngineState.LegacyTextLayout = s.legacyLayout;
  TheEngineState.ChoiceCount = s.choiceCount;
}

void TextBoxScene::LoadFonts() {
  CreateGameFonts();
  LoadIconList();
}

void TextBoxScene::Draw(TextBox& box, double angle, double zoomX, double zoomY,
                        uint32_t background) {
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::Surface& screen = kit::BackBuffer();
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) screen.Row(y)[x] = background;
  }
  // The measure pass runs at angle 0 and zoom 1 whatever the caller asked; the angle and zooms
  // reach the draw pass alone.
  box.Render(false, 0.0, 1.0, 1.0);
  box.Render(true, angle, zoomX, zoomY);
}

// The alpha is forced to opaque, so tests can compare with 0xFFrrggbb whatever alpha the buffer
// holds.
uint32_t TextBoxScene::Pixel(int x, int y) const { return kit_->Pixel(x, y) | 0xFF000000u; }

kit::Surface TextBoxScene::Screen() const { return kit::BackBuffer(); }

// Rows run from top to bottom, so the first match fixes y1 and the last one y2, while x needs a
// minimum and a maximum. A single match at (5, 7) gives 5, 7, 6, 8. Alpha is ignored on both sides
// of the comparison.
std::vector<int> TextBoxScene::Bounds(uint32_t colour) const {
  const kit::Surface& screen = kit::BackBuffer();
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if ((screen.Row(y)[x] | 0xFF000000u) != (colour | 0xFF000000u)) continue;
      if (x1 == -1 || x < x1) x1 = x;
      if (y1 == -1) y1 = y;
      x2 = std::max(x2, x + 1);
      y2 = y + 1;
    }
  }
  return {x1, y1, x2, y2};
}

}  // namespace testsupport
