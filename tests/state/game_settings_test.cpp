/*
 * Checks the reading and writing of Game.ini down to single bytes. WriteIni puts raw text where
 * ReadGameIni looks for it, and ReadIni fetches what WriteGameIni produced. Five results come back
 * through the pointers that Read passes, the others through globals such as ProxySetting. Those
 * globals outlive a read, so ResetGameSettings has to come between writing values and reading them
 * back.
 */
#include "state/game_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/game_folders.h"
#include "catalogue/message_catalog.h"
#include "tests/shell/shell_test_fixture.h"

namespace {

class GameSettingsTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ExeFolder = folder;
  }
  void WriteIni(const std::string& text) {
    // Binary mode keeps \r\n and bare \n as the case spells them. The temporary stream closes at
    // the end of the statement, so the text is complete before Read opens the file.
    std::ofstream(folder + "Game.ini", std::ios::binary) << text;
  }
  std::string ReadIni() {
    std::ifstream in(folder + "Game.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // No case expects -5, so a value that ReadGameIni leaves unset shows up as a failure.
  int start = -5, soft = -5, window = -5, sound = -5, skip = -5;
  void Read() { EXPECT_EQ(ReadGameIni(&start, &soft, &window, &sound, &skip), 1); }
};

TEST_F(GameSettingsTest, MissingFileGivesTheDefaults) {
  Read();
  EXPECT_EQ(start, 0);
  EXPECT_EQ(window, 1);
  EXPECT_EQ(sound, 3);
  EXPECT_EQ(ScreenShotSetting, 1);
  EXPECT_EQ(F12ResetSetting, 1);
  EXPECT_EQ(ClipboardUseSetting, 1);
  EXPECT_EQ(DisplayNumberSetting, 0);
  EXPECT_EQ(ProxySetting, "");
}

TEST_F(GameSettingsTest, ValuesAreReadWithTheirCharacterCounts) {
  struct Case {
    const char* text;
    int window;
    int skip;
  };
  const Case cases[] = {
      {"WindowModeFlag=-1\r\n", -1, 0},         // two characters: the sign and a digit
      {"WindowModeFlag=123\r\n", 12, 0},        // only two characters are read
      {"FrameSkip = 2\r\n", 1, 2},              // blanks are removed first
      {"WindowModeFlag=x\r\nFrameSkip=7", 0, 7},  // no digits read as 0
  };
  // The cases share one fixture, so leftovers would show: 123 gives window 12, and the next file,
  // which has no WindowModeFlag, must bring it back to 1.
  for (const Case& c : cases) {
    WriteIni(c.text);
    Read();
    EXPECT_EQ(window, c.window) << c.text;
    EXPECT_EQ(skip, c.skip) << c.text;
  }
}

TEST_F(GameSettingsTest, ProxyValuesLoseOnlyACarriageReturn) {
  struct Case {
    const char* text;
    const char* proxy;
    const char* port;
  };
  const Case cases[] = {
      {"Proxy=my host\r\nProxyPort=8080\r\n", "myhost", "8080"},
      {"Proxy=myhost\nProxyPort=8080\n", "myhost", "8080"},  // bare line feeds keep every character
      {"Proxy=\nProxyPort=80", "", "80"},                    // an empty value and a last line
  };
  // The last case expects an empty proxy right after "myhost", so an empty value has to overwrite
  // the old one.
  for (const Case& c : cases) {
    WriteIni(c.text);
    Read();
    EXPECT_EQ(ProxySetting, c.proxy) << c.text;
    EXPECT_EQ(ProxyPortSetting, c.port) << c.text;
  }
}

TEST_F(GameSettingsTest, DamagedFileFallsBackToDefaults) {
  // The explicit length keeps the zero byte, where a plain C string would end after two bytes. 13
  // covers the literal's 12 bytes and its closing zero.
  WriteIni(std::string("\x01\xff\x00garbage=\xfe", 13));
  Read();
  EXPECT_EQ(start, 0);
  EXPECT_EQ(window, 1);
  EXPECT_EQ(sound, 3);
  EXPECT_EQ(skip, 0);
}

TEST_F(GameSettingsTest, OnlyTheFirst5000BytesAreRead) {
  // The marks and the line break take 4998 bytes, so just the "Fr" of FrameSkip falls within the
  // first 5000 and the setting stays at 0.
  WriteIni(std::string(4996, '#') + "\r\nFrameSkip=2\r\n");
  Read();
  EXPECT_EQ(skip, 0);
}

TEST_F(GameSettingsTest, WrittenFileIsByteExactAndReadsBack) {
  LanguageSetting = 1;
  SoftModeSetting = 1;
  WindowModeSetting = 0;
  SoundModeSetting = 2;
  ProxySetting = "proxy.example";
  ProxyPortSetting = "3128";
  ASSERT_TRUE(WriteGameIni(1, 2));
  EXPECT_EQ(ReadIni(),
            "Start=1\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\nSEandBGM=2  # 0:No Sound 1:Only SE "
            "2:Only BGM 3:SE+BGM ON\r\nFrameSkip=2\r\nProxy=proxy.example\r\nProxyPort=3128\r\n"
            "ScreenShotFlag=1\r\nF12_Reset=1\r\nDisplay_Number=0\r\nOld_DirectX_Use=0\r\n"
            "ClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\nSelectedText_to_ClipBoard_F2=0\r\n");
  // ProxySetting and ProxyPortSetting still hold the values assigned above; without the reset the
  // last two checks could pass on those.
  ResetGameSettings();
  Read();
  EXPECT_EQ(start, 1);
  EXPECT_EQ(soft, 1);
  EXPECT_EQ(window, 0);
  EXPECT_EQ(sound, 2);
  EXPECT_EQ(skip, 2);
  EXPECT_EQ(ProxySetting, "proxy.example");
  EXPECT_EQ(ProxyPortSetting, "3128");
}

TEST_F(GameSettingsTest, JapaneseFileCarriesTheJapaneseComment) {
  LanguageSetting = 0;
  ASSERT_TRUE(WriteGameIni(0, 0));
  EXPECT_NE(ReadIni().find("SEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\n"),
            std::string::npos);
}

// The first failed write of a run shows the box; the later ones of the same run fail quietly.
TEST_F(GameSettingsTest, FailedWriteShowsTheWritingErrorBoxOncePerRun) {
  ExeFolder = folder + "missing/";
  for (int language : {0, 1}) {
    // The reset also starts a new run for the once-only box; without it the second language would
    // get no box.
    ResetGameSettings();
    LanguageSetting = language;
    kit::os::ClearRecordedMessageBoxes();
    EXPECT_FALSE(WriteGameIni(1, 0));
    EXPECT_FALSE(WriteGameIni(0, 0));
    EXPECT_FALSE(WriteGameIni(0, 1));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, language == 0 ? "書き込みエラー" : "Writing Error");
    EXPECT_EQ(Boxes()[0].text, language == 0 ? "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"
                                             : "Cannot write to Game.ini \r\nCheck Access Permission settings.");
  }
}

}  // namespace
