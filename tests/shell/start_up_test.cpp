/*
 * Starts small games built on disk and checks what start-up made of them. A test writes Game.dat,
 * archives or Game.ini into the fixture's scratch folder, calls StartGame with a command line and
 * that folder, and then reads the process globals, the kit's state, the message boxes shown and
 * the files left behind. StartGame gives 0 for a game that started and -1 for a refused one. The
 * globals outlive a single start, so a test that starts more than once runs TearDown and SetUp in
 * between. The last two tests go further, through a whole RunGame and through ExitGame in a child
 * process.
 */
#include "shell/main/start_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/process_globals.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/archive_keys.h"
#include "platform/file.h"
#include "platform/kit_options.h"
#include "platform/window.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/tiny_game.h"

namespace {

// Stored data-kind values of the archive header and the kinds they stand for.
constexpr uint16_t kStoredKind10 = 0;
constexpr uint16_t kStoredKind11 = 300;

class StartUpTest : public shelltest::ShellTest {
 protected:
  // Binary mode keeps CR LF pairs as they are, which the Game.ini comparisons rely on. A missing
  // file reads as an empty string, so this cannot tell it from an empty file.
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The temporary stream closes at the end of the statement, so the file is complete before
  // StartGame looks at it. Parent folders are not created and a failed write goes unreported, so
  // the folder must exist already.
  void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
};

TEST(CommandLineTest, SplitsAtBlanksIntoFiftySlots) {
  // Leading, trailing and doubled blanks make no empty words, and a tab separates like a space.
  // The slots after the last word hold empty strings.
  std::vector<std::string> words = SplitCommandLine("  Test_Of_Main\t-f  MyData ");
  ASSERT_EQ(words.size(), 50u);
  EXPECT_EQ(words[0], "Test_Of_Main");
  EXPECT_EQ(words[1], "-f");
  EXPECT_EQ(words[2], "MyData");
  EXPECT_EQ(words[3], "");
  // A word is cut at 255 characters: 300 go in and 255 come back.
  EXPECT_EQ(SplitCommandLine(std::string(300, 'a'))[0].size(), 255u);
}

TEST_F(StartUpTest, DataFolderGameOpensAtTheGameSizeTimesTheMagnification) {
  WriteDataFolder(GameDat(320, 240));
  ASSERT_EQ(StartGame("", folder), 0);
  EXPECT_TRUE(kit::IsKitStarted());
  EXPECT_EQ(ExeFolder, folder);
  EXPECT_EQ(GameFolderPath, folder + "Data/");
  EXPECT_EQ(Magnification, 2);
  EXPECT_EQ(ScreenWidth, 640);
  EXPECT_EQ(ScreenHeight, 480);
  EXPECT_EQ(kit::GetScreenSize().width, 640);
  EXPECT_EQ(TestPlayFlag, 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(StartUpTest, ScreenAndFrameSettingsFollowGameDat) {
  // The first four fields are what Game.dat stores, the last two what start-up must derive from
  // them.
  struct Case {
    int width, height, framesPerSecond, magnification;
    int screenWidth, frameUnit;
  };
  // The width is the stored width times the magnification, 400 x 2 = 800. The frame unit is 60
  // divided by the frame rate: 30 gives 2, 20 gives 3, and 120 would give 0 in whole numbers, so
  // it is raised to 1.
  const Case cases[] = {
      {320, 240, 60, 3, 640, 1},  // the 320 x 240 double size wins over the stored magnification
      {400, 300, 30, 2, 800, 2},
      {640, 480, 0, 1, 640, 60},  // a frame rate of 0 counts as 1
      {640, 480, 120, 1, 640, 1},  // above 60 still one frame per frame, never 0
      {640, 480, 20, 0, 640, 3},  // a stored magnification of 0 counts as 1
  };
  for (const Case& c : cases) {
    // The fixture has already run SetUp once, so even the first case tears down first; each case
    // then gets its own folder and globals.
    TearDown();
    SetUp();
    WriteDataFolder(GameDat(c.width, c.height, c.framesPerSecond, c.magnification));
    ASSERT_EQ(StartGame("", folder), 0);
    EXPECT_EQ(ScreenWidth, c.screenWidth) << c.width << " " << c.magnification;
    EXPECT_EQ(FrameUnit, c.frameUnit) << c.framesPerSecond;
  }
}

TEST_F(StartUpTest, SingleArchiveNamedAfterThePrefixIsTheData) {
  WriteArchive("Data.kuvo", kStoredKind10, ArchiveKeyTextForKind(10), GameDat(800, 600));
  ASSERT_EQ(StartGame("", folder), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ScreenWidth, 800);
  EXPECT_EQ(ScreenHeight, 600);
  // The extension is held without its dot.
  EXPECT_EQ(kit::GetArchiveExtension(), "kuvo");
  EXPECT_EQ(kit::GetArchivePriority(), 0);
}

TEST_F(StartUpTest, ArchivesOfTheDataFolderAreJudgedTogether) {
  // Two archives of one kind, and a stray file with the extension that is not an archive:
  // it is passed over wherever the listing puts it.
  WriteArchive("Data/BasicData.kuvo", kStoredKind11, ArchiveKeyTextForKind(11), GameDat(720, 480),
               8, "Game.dat");
  // This archive has the same stored kind as the first but no Game.dat, so the width of 720 below
  // can only come from BasicData.kuvo.
  WriteArchive("Data/Map.kuvo", kStoredKind11, ArchiveKeyTextForKind(11), {1, 2, 3}, 8, "x.bin");
  WriteFile(folder + "Data/zz.kuvo", "not an archive");
  ASSERT_EQ(StartGame("", folder), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ScreenWidth, 720);
}

TEST_F(StartUpTest, PrefixFromTheCommandLineChoosesAnotherFolder) {
  WriteDataFolder(GameDat(800, 600), "MyData");
  ASSERT_EQ(StartGame("-f MyData", folder), 0);
  EXPECT_EQ(DataPrefix, "MyData/");
  EXPECT_EQ(GameFolderPath, folder + "MyData/");
  EXPECT_EQ(ScreenWidth, 800);

  TearDown();
  SetUp();
  // No MyData folder exists this time, so the prefix has to lead to the archive of that name. The
  // two widths tell the sources apart: 720 from the archive, 800 from the default folder.
  WriteArchive("MyData.kuvo", kStoredKind10, ArchiveKeyTextForKind(10), GameDat(720, 480));
  WriteDataFolder(GameDat(800, 600));  // the default folder is not looked at
  ASSERT_EQ(StartGame("-f MyData", folder), 0);
  EXPECT_EQ(ScreenWidth, 720);
}

TEST_F(StartUpTest, PrefixAsTheLastWordTakesTheEmptyWord) {
  // DataPrefix "/" stands for the executable's folder itself.
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "/BasicData/Game.dat", GameDat(800, 600)));
  // The word after -f is the prefix. Here that is the next unused slot, which is empty, and the
  // slash added to it gives "/".
  StartGame("Test_Of_Main -f", folder);
  EXPECT_EQ(DataPrefix, "/");
  EXPECT_EQ(TestPlayFlag, 1);
}

TEST_F(StartUpTest, TestPlayWritesTheKitLogAndReadsThePositionStopFile) {
  WriteDataFolder(GameDat());
  WriteFile(folder + "Game_PosErrorStop.txt", "");
  ASSERT_EQ(StartGame("Test_Of_Main", folder), 0);
  EXPECT_EQ(TestPlayFlag, 1);
  // Only the lowest bit is compared; the other bits are left open.
  EXPECT_EQ(PosErrorStopBits & 1, 1);
  // The whole log is compared, so a line added to start-up's logging must be added here too. Its
  // lines end in LF alone, unlike those of Game.ini.
  EXPECT_EQ(ReadFile(folder + "Log.txt"), "Main Initializing System\nBasic game information file loaded\n");
}

TEST_F(StartUpTest, WordsAfterTheFortiethAreNotExamined) {
  WriteDataFolder(GameDat());
  std::string line;
  // The fillers take slots 0 to 39 and Test_Of_Main lands in slot 40. That is still inside the
  // fifty slots, so the word is split off but must not switch test play on.
  for (int i = 0; i < 40; ++i) line += "w ";
  ASSERT_EQ(StartGame(line + "Test_Of_Main", folder), 0);
  EXPECT_EQ(TestPlayFlag, 0);
}

struct Refusal {
  const char* name;
  const char* japanese;
  const char* english;
};

// Parameter 0 runs the cases in a Japanese locale, 1 in an English one.
class RefusalTest : public StartUpTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefusalTest, EachRefusalShowsItsBoxInTheLocaleLanguage) {
  bool japanese = GetParam() == 0;
  SetLocale(japanese ? "ja_JP.UTF-8" : "en_US.UTF-8");
  struct Case {
    std::function<void()> write;
    std::string japanese;
    std::string english;
  };
  std::vector<uint8_t> dat = GameDat();
  // The order matters: the loop creates the Data folder from index 2 on, because the first two
  // cases need it absent. {F} stands for the scratch folder, known only at run time.
  const std::vector<Case> cases = {
      {[] {},
       "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n {F}Data/",
       "The following game data folder could not be found, abort startup.\r\n\r\n {F}Data/"},
      {[&] { WriteArchive("Data.kuvo", 5, "", dat); },
       "以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n {F}Data.kuvo",
       "Failed to load the following game data. Abort startup.\r\n\r\n {F}Data.kuvo"},
      {[&] { WriteArchive("Data/old.kuvo", kStoredKind10, ArchiveKeyTextForKind(10), dat, 7); },
       "以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n old.kuvo",
       "The following encrypted data is too old format and The following encrypted data could not be read.\r\nStartup has been aborted.\r\n\r\n old.kuvo"},
      {[&] { WriteArchive("Data/odd.kuvo", 77, "", dat); },
       "以下の暗号化データは、現在の Game.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n odd.kuvo",
       "The following encrypted data cannot be loaded because of unknown versions that cannot be made to work with the current Game.exe.\r\nStartup has been aborted.\r\n\r\n odd.kuvo"},
      {[&] {
         // Written in the order b, a, while the expected text names a.kuvo first.
         WriteArchive("Data/b.kuvo", kStoredKind11, ArchiveKeyTextForKind(11), dat);
         WriteArchive("Data/a.kuvo", kStoredKind10, ArchiveKeyTextForKind(10), dat);
       },
       "以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n a.kuvo\r\n\r\n b.kuvo",
       "The following two types of encrypted data are different Data cannot be read unless the encryption versions are unified.\r\nStartup has been aborted.\r\n\r\n a.kuvo\r\n\r\n b.kuvo"},
      {[&] { WriteFile(folder + "Data/fake.kuvo", "plain text"); },
       "以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n Data/fake.kuvo",
       "The following game data could not be read or recognized as game data due to too old versions. Abort startup.\r\n\r\n Data/fake.kuvo"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (i > 0) {
      TearDown();
      SetUp();
      // The locale is set again after each SetUp rather than relied on to survive it.
      SetLocale(japanese ? "ja_JP.UTF-8" : "en_US.UTF-8");
      if (i >= 2) {
        ASSERT_TRUE(kit::os::CreateFolder(folder + "Data"));
      }
    }
    cases[i].write();
    EXPECT_EQ(StartGame("", folder), -1) << i;
    // A refusal comes before the kit is started.
    EXPECT_FALSE(kit::IsKitStarted());
    ASSERT_EQ(Boxes().size(), 1u) << i;
    EXPECT_EQ(Boxes()[0].caption, "Error!");
    std::string expected = japanese ? cases[i].japanese : cases[i].english;
    std::size_t at = expected.find("{F}");
    // Just the first two cases show a full path; the others give a name or a path relative to the
    // game folder and hold no {F}.
    if (at != std::string::npos) expected.replace(at, 3, folder);
    EXPECT_EQ(Boxes()[0].text, expected) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, RefusalTest, ::testing::Values(0, 1));

TEST_F(StartUpTest, KeyFileKindWithoutAKeyIsAReadError) {
  // Stored kind 1000 takes its key from a separate file, Game.kuvo, which this test does not
  // write. The box differs from the other refusals: its caption is "Read Error" and its text
  // leaves out the folder.
  WriteArchive("Data.kuvo", 1000, "", GameDat());
  EXPECT_EQ(StartGame("", folder), -1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Read Error");
  EXPECT_EQ(Boxes()[0].text, "Failed to load the following game data. Abort startup.\r\n\r\n Data.kuvo");
}

TEST_F(StartUpTest, KeyFileKindTakesTheKeyOfTheKeyFile) {
  WriteArchive("Data.kuvo", 1000, "FileKeyText1234", GameDat(800, 600));
  // The key file shares the archives' extension but holds the key. Its text must equal the one
  // Data.kuvo was written with.
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Game.kuvo",
                                            testsupport::BuildArchiveKeyFile("FileKeyText1234", 0)));
  ASSERT_EQ(StartGame("", folder), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ScreenWidth, 800);
}

TEST_F(StartUpTest, FailedStartMarkForcesAWindowAndWarns) {
  WriteDataFolder(GameDat());
  // A run that ends properly leaves Start=0, so Start=1 marks a start that never finished.
  // WindowModeFlag=0 asks for full screen and has to lose to the forced window.
  WriteFile(folder + "Game.ini", "Start=1\r\nWindowModeFlag=0\r\nFrameSkip=1\r\n");
  ASSERT_EQ(StartGame("", folder), 0);
  EXPECT_TRUE(kit::IsWindowedMode());
  // The setting itself changes, not just the current mode, which is why the rewritten Game.ini
  // carries WindowModeFlag=1.
  EXPECT_EQ(WindowModeSetting, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].caption, "Starting up, initializing system");
  // The mark is written again before the kit starts.
  EXPECT_EQ(ReadFile(folder + "Game.ini").rfind("Start=1\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n", 0), 0u);
}

TEST_F(StartUpTest, SoftwareModeWritesNoMark) {
  WriteDataFolder(GameDat());
  WriteFile(folder + "Game.ini", "SoftModeFlag=1\r\n");
  ASSERT_EQ(StartGame("", folder), 0);
  EXPECT_EQ(kit::GetUseHardwareRendering(), 0);
  EXPECT_EQ(ReadFile(folder + "Game.ini"), "SoftModeFlag=1\r\n");
}

TEST_F(StartUpTest, TwentyFourBitDesktopStartsFullScreenWithANotice) {
  // The caption's language follows the number stored in Game.dat; no locale is set here.
  for (int language : {1, 0}) {
    TearDown();
    SetUp();
    WriteDataFolder(GameDat(640, 480, 60, 1, language));
    kit::headless::SetDesktopColorDepth(24);
    ASSERT_EQ(StartGame("", folder), 0);
    EXPECT_FALSE(kit::IsWindowedMode());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, language == 1 ? "Adjusting Display Mode" : "画面モード調整");
  }
}

TEST_F(StartUpTest, DisplayChosenInGameIniOrTheOneUnderTheCursor) {
  WriteDataFolder(GameDat());
  kit::headless::SetDisplays({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}, {});
  // x = 2000 lies on the second display, which begins at 1920.
  kit::headless::SetCursorDesktopPosition({2000, 10});
  ASSERT_EQ(StartGame("", folder), 0);
  EXPECT_EQ(CursorMonitorRect, (kit::Rect{1920, 0, 3200, 1024}));
  // The cursor's display is recorded as a rectangle only; the kit's display index stays 0.
  EXPECT_EQ(kit::GetDisplayIndex(), 0);

  TearDown();
  SetUp();
  WriteDataFolder(GameDat());
  kit::headless::SetDisplays({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}, {});
  WriteFile(folder + "Game.ini", "Display_Number=2\r\n");
  ASSERT_EQ(StartGame("", folder), 0);
  // Display_Number counts from 1 and the kit's index from 0, so 2 becomes 1. With a display
  // chosen, the cursor's rectangle stays empty.
  EXPECT_EQ(kit::GetDisplayIndex(), 1);
  EXPECT_EQ(CursorMonitorRect, kit::Rect());
}

TEST_F(StartUpTest, WholeRunEndsOnCloseAndLeavesTheStartMarkCleared) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  ASSERT_TRUE(game.Write(folder));
  WriteFile(folder + "Game_ErrorLog.txt", "old report\r\n");
  WriteFile(folder + "Game.ini", "FrameSkip=2\r\n");
  // Nothing else in this test ends the game, so the limit is what brings RunGame back.
  kit::headless::SetFrameLimit(200);
  EXPECT_EQ(RunGame("", folder), 0);
  // The game window, kept for the window commands and the windows that belong to it.
  EXPECT_NE(MainWindowHandle, 0u);
  EXPECT_EQ(MainWindowHandle, kit::GetMainWindowHandle());
  EXPECT_FALSE(kit::os::PathExists(folder + "Game_ErrorLog.txt"));
  EXPECT_EQ(TheSystemState.FrameSkipLevel, 2);
  ShutdownGame();
  std::string ini = ReadFile(folder + "Game.ini");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u);
  // The leading line break makes sure a whole key is matched, not the tail of a longer one.
  EXPECT_NE(ini.find("\r\nFrameSkip=2\r\n"), std::string::npos);
  EXPECT_FALSE(kit::IsKitStarted());
}

TEST_F(StartUpTest, ExitGameEndsTheProcessWhileAWorkerThreadRuns) {
  // In this style the child process runs the test again from its beginning instead of going on
  // from a fork, which suits a test that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No StartGame runs here to set the executable's folder.
  ExeFolder = folder;
  EXPECT_EXIT(
      {
        // A thread still joinable when the process ends normally would abort it.
        static std::thread worker([] {
          // The loop never ends, so the thread cannot be joined and ExitGame has to finish with it
          // still running.
          for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        testsupport::RemoveScratchFolder(folder);  // the end skips TearDown
        ExitGame(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
