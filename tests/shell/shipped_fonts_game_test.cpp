// Fonts a game ships in its data folder, named by Game.dat as the face of its messages and string
// pictures. Each game shows "ABab1" in a string picture and a message, returns to the title when
// the message is confirmed and shows them again; a parallel event takes a screenshot. Every face
// that holds the glyphs draws as its twin (a plain file of the same glyphs and outline format
// under a plain name) draws, in process before and after the return to the title and through the
// built program; a face of strikes only draws its own glyphs, one whose glyphs fail to load
// another face's; nothing is drawn blank, nothing is reported, and no font stays registered after
// the run. A face that cannot be made at all is reported once and falls back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/event_command_code.h"
#include "platform/font.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/surface.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/font_files.h"
#include "tests/support/game_child.h"
#include "tests/support/picture_builder.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::FontKind;

constexpr int32_t kShotTaken = 2000009;
constexpr int kEnterKey = 28;
// Presents of a run: the frame read before the return to the title (the loading screen is
// gone and the message shown), the confirm, and the frame read after the title's return.
constexpr int kFirstShot = 90;
constexpr int kConfirm = 100;
constexpr int kSecondShot = 300;
constexpr int kFrameLimit = 320;

struct GameFont {
  const char* label;
  FontKind kind;
  const char* file;   // in the data folder; none for a game that ships no font
  const char* face;   // Game.dat's face of messages and pictures, the font's family
};

constexpr GameFont kTwin{"twin", FontKind::TrueType, "Twin.ttf", "Kuvo Twin"};
// FreeType hints CFF outlines otherwise than TrueType ones: their twin is of the same format.
constexpr GameFont kCffTwin{"cff twin", FontKind::Cff, "Twin.ttf", "Kuvo Twin"};
constexpr GameFont kStandIn{"stand-in", FontKind::TrueType, nullptr, "No Such Face"};

// What a run showed.
struct Shown {
  kit::Surface before, after;
  bool returnedToTitle = false;
};

int Differences(const kit::Surface& a, const kit::Surface& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int count = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    count += (a.pixels[i] | 0xFF000000u) != (b.pixels[i] | 0xFF000000u);
  return count;
}

// Pixels of text colour 0 (white).
int WhitePixels(const kit::Surface& frame) {
  int count = 0;
  for (uint32_t pixel : frame.pixels) count += (pixel | 0xFF000000u) == 0xFFFFFFFFu;
  return count;
}

class ShippedFontsGameTest : public shelltest::ShellTest {
 protected:
  // The game of a font in a folder of its own (ending in "/"), showing its texts after a wait of
  // some frames; without the message, the picture stays and the game does not return.
  static std::string WriteGame(const GameFont& font, const std::string& folder, int wait = 0,
                               bool message = true) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.gameDat.texts[3] = font.face;
    testsupport::PictureWord word;
    word.Source = 2;
    EventScript show;
    if (wait > 0) show.Wait(wait);
    show.Command(command_code::kPicture,
                 {word.Word(), 1, 0, 1, 1, 1, 255, 20, 20, 100, 0, 0,
                  testsupport::PictureColour(100, 100, 100)},
                 {testsupport::kFontCharacters});
    if (message) show.Message(testsupport::kFontCharacters).ReturnToTitle();
    game.commonEvents.push_back(testsupport::MakeCommonEvent("Show", show.Finish(), 0x21));
    EventScript shot;
    shot.Wait(kFirstShot - 30).FileOperation(4, "shot.png").VariableOperation(kShotTaken, 1, 0);
    game.commonEvents.push_back(
        testsupport::MakeCommonEventWhile("Shot", shot.Finish(), 0x22, kShotTaken, 0));
    EXPECT_TRUE(game.Write(folder));
    std::string error;
    if (font.file) {
      EXPECT_TRUE(testsupport::WriteFontFile(font.kind, folder + "Data/" + font.file, font.face,
                                             &error))
          << error;
    }
    return folder;
  }

  std::string FolderOf(const GameFont& font) {
    std::string name = font.label;
    std::replace(name.begin(), name.end(), ' ', '_');
    return folder + name + "/";
  }

  // Runs the game of a font in process: the frames before and after the return to the title.
  Shown RunInProcess(const GameFont& font) {
    const std::string game = WriteGame(font, FolderOf(font));
    const int installedBefore = kit::CountInstalledFonts(font.face);
    Shown shown;
    kit::headless::SetPresentHook([&shown](int presented) {
      if (TheEngineState.EngineMode == 0) shown.returnedToTitle = true;
      if (presented == kFirstShot) shown.before = kit::headless::PresentedFrame();
      if (presented == kConfirm) kit::headless::SetKey(kEnterKey, true);
      if (presented == kConfirm + 2) kit::headless::SetKey(kEnterKey, false);
      if (presented == kSecondShot) shown.after = kit::headless::PresentedFrame();
    });
    kit::headless::SetFrameLimit(kFrameLimit);
    EXPECT_EQ(RunGame("", game), 0) << font.label;
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    AsAFreshProcess();
    const std::string log = game + "Game_ErrorLog.txt";
    EXPECT_TRUE(!std::filesystem::exists(log) || std::filesystem::file_size(log) == 0)
        << font.label << ": " << testsupport::ReadWholeFile(log);
    // The game's font went with the game.
    EXPECT_EQ(kit::CountInstalledFonts(font.face), installedBefore) << font.label;
    return shown;
  }

  // Runs the game of a font through the built program: its screenshot.
  kit::Surface RunProgram(const GameFont& font) {
    const std::string game = FolderOf(font);
    std::filesystem::remove(game + "shot.png");
    testsupport::GameChildRun run = testsupport::RunGameChild(
        std::string(KUVO_BINARY_DIR) + "/Game", game,
        {"KUVO_HEADLESS_FRAMES=" + std::to_string(kFirstShot + 30)});
    EXPECT_EQ(run.exitCode, 0) << font.label << ": " << run.Describe();
    kit::Surface pixels;
    int image = kit::LoadImageFile(game + "shot.png");
    EXPECT_NE(image, -1) << font.label << ": no screenshot";
    if (image != -1 && kit::ReadImagePixels(image, pixels)) kit::DeleteImage(image);
    return pixels;
  }
};

TEST_F(ShippedFontsGameTest, EveryShippedFaceDrawsItsOwnGlyphsBeforeAndAfterAReturnToTheTitle) {
  struct SameAsTwin {
    GameFont font;
    const GameFont& twin;
  };
  const SameAsTwin sameAsTwin[] = {
      {{"symbol", FontKind::Symbol, "Signs.ttf", "Kuvo Signs"}, kTwin},
      {{"collection", FontKind::Collection, "Pair.ttc", "Kuvo Pair"}, kTwin},
      {{"cff", FontKind::Cff, "Cubic.ttf", "Kuvo Cubic"}, kCffTwin},
      {{"strikes beside outlines", FontKind::Strikes, "Boxes.ttf", "Kuvo Boxes"}, kTwin},
      {{"a family the system has", FontKind::TrueType, "DejaVu.ttf", "DejaVu Sans"}, kTwin},
      {{"Arial", FontKind::TrueType, "Arial.ttf", "Arial"}, kTwin},
      {{"MS Gothic", FontKind::TrueType, "Gothic.ttf", "MS Gothic"}, kTwin},
  };
  // Strikes only: its own glyphs, neither the outlines' nor the stand-in's. Damaged glyph
  // offsets: another face's glyphs, but glyphs.
  const GameFont strikesOnly{"strikes only", FontKind::BitmapOnly, "Pixel.ttf", "Kuvo Pixel"};
  const GameFont damaged{"damaged offsets", FontKind::DamagedOffsets, "Broken.ttf", "Kuvo Broken"};
  const GameFont* ownGlyphs[] = {&strikesOnly, &damaged};
  const Shown standIn = RunInProcess(kStandIn);
  const Shown twin = RunInProcess(kTwin);
  const Shown cffTwin = RunInProcess(kCffTwin);
  for (const Shown* shown : {&twin, &cffTwin}) {
    ASSERT_TRUE(shown->returnedToTitle);
    ASSERT_GT(WhitePixels(shown->before), 20);
    ASSERT_GT(Differences(shown->before, standIn.before), 20);
    ASSERT_GT(Differences(shown->after, standIn.after), 20);
  }
  for (const SameAsTwin& row : sameAsTwin) {
    const Shown shown = RunInProcess(row.font);
    const Shown& expected = &row.twin == &kTwin ? twin : cffTwin;
    EXPECT_TRUE(shown.returnedToTitle) << row.font.label;
    EXPECT_EQ(Differences(shown.before, expected.before), 0) << row.font.label;
    EXPECT_EQ(Differences(shown.after, expected.after), 0) << row.font.label;
  }
  for (const GameFont* font : ownGlyphs) {
    const Shown shown = RunInProcess(*font);
    EXPECT_TRUE(shown.returnedToTitle) << font->label;
    EXPECT_GT(WhitePixels(shown.before), 20) << font->label;
    EXPECT_GT(WhitePixels(shown.after), 20) << font->label;
    EXPECT_GT(Differences(shown.before, twin.before), 20) << font->label;
    if (font == &strikesOnly) {
      EXPECT_GT(Differences(shown.before, standIn.before), 20);
      EXPECT_GT(Differences(shown.after, standIn.after), 20);
    }
  }

  // The built program draws the same.
  const kit::Surface standInShot = RunProgram(kStandIn);
  const kit::Surface twinShot = RunProgram(kTwin);
  const kit::Surface cffTwinShot = RunProgram(kCffTwin);
  ASSERT_GT(WhitePixels(twinShot), 20);
  EXPECT_GT(Differences(twinShot, standInShot), 20);
  for (const SameAsTwin& row : sameAsTwin) {
    EXPECT_EQ(Differences(RunProgram(row.font), &row.twin == &kTwin ? twinShot : cffTwinShot), 0)
        << row.font.label;
  }
  for (const GameFont* font : ownGlyphs) {
    const kit::Surface shot = RunProgram(*font);
    EXPECT_GT(WhitePixels(shot), 20) << font->label;
    EXPECT_GT(Differences(shot, twinShot), 20) << font->label;
    if (font == &strikesOnly) EXPECT_GT(Differences(shot, standInShot), 20);
  }
}

// A font file replaced in test play, after the start, by one that cannot be read (an author's
// font half copied while the game runs): its face, registered and found, cannot be made. That is
// reported once, with the face's name, and the picture goes on in the fallback face.
TEST_F(ShippedFontsGameTest, AFaceThatCannotBeMadeIsReportedOnceAndFallsBack) {
  const GameFont font{"replaced", FontKind::TrueType, "Gone.ttf", "Kuvo Gone"};
  const std::string game = WriteGame(font, FolderOf(font), 20, false);
  kit::Surface shown;
  bool replaced = false;
  // The report's band waits for a confirm.
  kit::headless::SetKey(kEnterKey, true);
  kit::headless::SetPresentHook([&](int presented) {
    kit::headless::SetKey(kEnterKey, true);
    // Once the game plays (its fonts registered), before its texts show.
    if (TheEngineState.EngineMode == 1 && !replaced) {
      std::ofstream(game + "Data/Gone.ttf", std::ios::binary | std::ios::trunc) << "not a font";
      replaced = true;
    }
    if (presented == kFirstShot) shown = kit::headless::PresentedFrame();
  });
  kit::headless::SetFrameLimit(kFirstShot + 10);
  EXPECT_EQ(RunGame("Test_Of_Main", game), 0);
  kit::headless::SetPresentHook(nullptr);
  ShutdownGame();
  EXPECT_GT(WhitePixels(shown), 20);
  const std::string log = testsupport::ReadWholeFile(game + "Game_ErrorLog.txt");
  EXPECT_EQ(testsupport::CountOccurrences(log, "This font was not generable."), 1u) << log;
  EXPECT_EQ(testsupport::CountOccurrences(log, "Kuvo Gone"), 1u) << log;
}

// The keyboard entry drawn in a face the game chose for it (system string 67), whose file is
// replaced in test play by one that cannot be read: the entry's text still shows, in the
// stand-in, beside its cursor.
TEST_F(ShippedFontsGameTest, AnEntryInAFaceThatCannotBeMadeShowsItsText) {
  constexpr int32_t kEntryFace = 9900067;
  constexpr int32_t kTyped = 3000001;
  // Lit pixels of the entry at the first shot: with the face readable or replaced, and with
  // no text (the cursor alone).
  auto litPixels = [&](const char* label, bool replace, const char* text) {
    const GameFont font{label, FontKind::TrueType, "Gone.ttf", "Kuvo Gone"};
    const std::string game = FolderOf(font);
    testsupport::TinyGame tiny;
    tiny.AddMap(20, 15);
    EventScript ask;
    ask.Wait(20)
        .StringOperation(kEntryFace, testsupport::StringSource::Literal,
                         testsupport::StringOp::Assign, 0, font.face)
        .StringOperation(kTyped, testsupport::StringSource::Literal,
                         testsupport::StringOp::Assign, 0, text)
        .StringOperation(kTyped, testsupport::StringSource::Keyboard,
                         testsupport::StringOp::Assign, 16, "", "",
                         testsupport::string_flag::kStartWithDestination);
    tiny.commonEvents.push_back(testsupport::MakeCommonEvent("Ask", ask.Finish(), 0x21));
    EXPECT_TRUE(tiny.Write(game));
    std::string error;
    EXPECT_TRUE(testsupport::WriteFontFile(font.kind, game + "Data/" + font.file, font.face,
                                           &error))
        << error;
    kit::Surface shown;
    bool replaced = false;
    kit::headless::SetPresentHook([&](int presented) {
      // Once the game plays (its fonts registered), before the entry opens.
      if (replace && TheEngineState.EngineMode == 1 && !replaced) {
        std::ofstream(game + "Data/Gone.ttf", std::ios::binary | std::ios::trunc) << "not a font";
        replaced = true;
      }
      if (presented == kFirstShot) shown = kit::headless::PresentedFrame();
    });
    kit::headless::SetFrameLimit(kFirstShot + 10);
    EXPECT_EQ(RunGame("Test_Of_Main", game), 0) << label;
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    AsAFreshProcess();
    return static_cast<int>(std::count_if(shown.pixels.begin(), shown.pixels.end(),
                                          [](uint32_t pixel) { return (pixel & 0xFFFFFFu) != 0; }));
  };
  const int cursorOnly = litPixels("entry cursor", false, "");
  ASSERT_GT(cursorOnly, 0);
  EXPECT_GT(litPixels("entry kept", false, testsupport::kFontCharacters), cursorOnly + 20);
  EXPECT_GT(litPixels("entry replaced", true, testsupport::kFontCharacters), cursorOnly + 20);
}

}  // namespace
