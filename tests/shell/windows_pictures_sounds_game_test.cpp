// Messages, pictures and sound effects in the running game, at the edges where they used to
// fail: a message speed of 0, a string picture at zoom 0, a filter on a cut picture of a split
// sheet, sound effects whose handles and delayed stops share a frame or a slot, and a resampled
// effect and music started again while they play. Each game is written by the fixture writers
// and played through the real start-up, headless, the frames taken as presented and the sound
// as the kit mixed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/picture_builder.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int kEnterKey = 28;
constexpr int32_t kDone = 2000000;
// The system value of the message speed.
constexpr int32_t kMessageSpeedValue = 9000009;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// A common event started at once that runs its script once, then sets kDone.
CommonEvent RunsOnce(EventScript& script) {
  return testsupport::MakeCommonEventWhile("Once", script.VariableOperation(kDone, 1, 0).Finish(),
                                           0x21, kDone, 0);
}

EventScript& ShowPicture(EventScript& script, const std::string& source, int32_t splitX,
                         int32_t splitY, int32_t pattern, int32_t zoom, int32_t pictureSource = 0,
                         int32_t number = 1, int32_t x = 20, int32_t y = 20) {
  testsupport::PictureWord word;
  word.Source = pictureSource;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, 0, splitX, splitY, pattern, 255, x, y, zoom, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {source});
}

class WindowsPicturesSoundsGameTest : public shelltest::ShellTest {
 protected:
  // The variables of an earlier game in this process are gone before the game starts.
  void SetUp() override {
    ShellTest::SetUp();
    TheVariableStore.Reset();
  }
};

// The message speed written 0: the window opens at the slowest speed there is, so the player,
// pressing confirm, still reads the message to its end and closes it.
TEST_F(WindowsPicturesSoundsGameTest, AMessageAtSpeedZeroStillRevealsAndCloses) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  script.VariableOperation(kMessageSpeedValue, 0, 0).Message("Hi");
  game.commonEvents.push_back(RunsOnce(script));
  ASSERT_TRUE(game.Write(folder));
  auto closedAt = std::make_shared<int>(0);
  kit::headless::SetPresentHook([closedAt](int presented) {
    kit::headless::SetKey(kEnterKey, TheEngineState.WindowOpen && presented % 2 == 0);
    if (*closedAt == 0 && TheEngineState.EngineMode == 1 && TheVariableStore.GetInt(kDone) == 1) {
      *closedAt = presented;
    }
  });
  kit::headless::SetFrameLimit(240);
  ASSERT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  EXPECT_GT(*closedAt, 0) << "the message never closed";
}

// A string picture shown at zoom 0 (as a pop-in starts): its characters draw nothing, which is
// no failure, so nothing is reported.
TEST_F(WindowsPicturesSoundsGameTest, AStringPictureAtZoomZeroReportsNothing) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  ShowPicture(script, "AB", 1, 1, 1, 0, 2);
  game.commonEvents.push_back(RunsOnce(script));
  ASSERT_TRUE(game.Write(folder));
  auto frames = std::make_shared<int>(0);
  kit::headless::SetPresentHook([frames](int) {
    // Confirm held, so that a report would not hold the game.
    if (++*frames == 1) kit::headless::SetKey(kEnterKey, true);
  });
  kit::headless::SetFrameLimit(40);
  ASSERT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  EXPECT_GE(*frames, 40);
  EXPECT_EQ(Occurrences(ReadText(folder + "Game_ErrorLog.txt"), "Can't Draw Message."), 0)
      << ReadText(folder + "Game_ErrorLog.txt");
}

// A sheet of two frames, red and green, shown cut to its frames' top-left 16 x 16 at pattern 2
// and inverted: the green frame's cut, inverted, is what shows.
TEST_F(WindowsPicturesSoundsGameTest, AFilterOnACutPictureOfASplitSheetKeepsEveryPattern) {
  constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
  struct Case {
    int32_t pattern;
    uint32_t shown;
  };
  for (const Case& c : {Case{2, 0xFFFF00FFu}, Case{1, 0xFF00FFFFu}}) {
    SCOPED_TRACE(c.pattern);
    TheVariableStore.Reset();  // the first game's variables
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    EventScript script;
    ShowPicture(script, "<CUT/X0-16/Y0-16>Picture/Sheet.png", 2, 1, c.pattern, 100);
    script.Command(command_code::kEffect, {testsupport::EffectWord(0, 24), 0, 1, 1, 0, 0, 0});
    game.commonEvents.push_back(RunsOnce(script));
    ASSERT_TRUE(game.Write(folder));
    {
      testsupport::HeadlessKit writer;
      kit::Surface sheet(64, 32, kRed);
      for (int y = 0; y < 32; ++y) std::fill(sheet.Row(y) + 32, sheet.Row(y) + 64, kGreen);
      std::filesystem::create_directories(folder + "Data/Picture");
      ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Sheet.png", sheet));
    }
    auto shown = std::make_shared<std::vector<uint32_t>>();
    kit::headless::SetPresentHook([shown](int) {
      if (TheEngineState.EngineMode != 1 || TheVariableStore.GetInt(kDone) != 1) return;
      const kit::Surface& frame = kit::headless::PresentedFrame();
      shown->push_back(frame.Row(28)[28] | 0xFF000000u);
      shown->push_back(frame.Row(40)[40] | 0xFF000000u);
    });
    kit::headless::SetFrameLimit(60);
    ASSERT_EQ(RunGame("", folder), 0);
    ShutdownGame();
    kit::headless::SetPresentHook(nullptr);
    ASSERT_GE(shown->size(), 4u) << testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    // Inside the cut, the inverted frame; past it (16 pixels from 20), not the picture.
    EXPECT_EQ(rendertest::Hex(shown->at(shown->size() - 2)), rendertest::Hex(c.shown));
    EXPECT_NE(shown->back(), c.shown);
    std::filesystem::remove_all(folder + "Data");
  }
}

// A picture of four bands 100 pixels wide, shown at 1 % far right and far down in the window:
// each shows its four bands as four pixels where it lies.
TEST_F(WindowsPicturesSoundsGameTest, APictureShrunkFarIsDrawnFarFromTheOrigin) {
  const uint32_t bands[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  ShowPicture(script, "Picture/Across.png", 1, 1, 1, 1, 0, 1, 328, 20);
  ShowPicture(script, "Picture/Down.png", 1, 1, 1, 1, 0, 2, 20, 328);
  game.commonEvents.push_back(RunsOnce(script));
  ASSERT_TRUE(game.Write(folder));
  {
    testsupport::HeadlessKit writer;
    kit::Surface across(400, 400), down(400, 400);
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 400; ++x) {
        across.Row(y)[x] = bands[x / 100];
        down.Row(y)[x] = bands[y / 100];
      }
    }
    std::filesystem::create_directories(folder + "Data/Picture");
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Across.png", across));
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Down.png", down));
  }
  auto last = std::make_shared<kit::Surface>();
  kit::headless::SetPresentHook([last](int) {
    if (TheEngineState.EngineMode == 1 && TheVariableStore.GetInt(kDone) == 1) {
      *last = kit::headless::PresentedFrame();
    }
  });
  kit::headless::SetFrameLimit(60);
  ASSERT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  ASSERT_GE(last->height, 340);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rendertest::Hex(last->Row(21)[328 + i] | 0xFF000000u), rendertest::Hex(bands[i]));
    EXPECT_EQ(rendertest::Hex(last->Row(328 + i)[21] | 0xFF000000u), rendertest::Hex(bands[i]));
  }
}

// ---- Sound effects, heard in the kit's mixed output ----

// Three sound effects: slot 0 a short beep (0.1 s), slot 1 a long hum (3 s), slot 2 a rustle of
// 22.05 kHz stereo (0.5 s); one music, a longer rustle (2 s) whose frames from 100 ms on are the
// effect's.
constexpr int32_t kBeep = 0, kHum = 1, kRustle = 2;
constexpr int32_t kStopSlot = 0xFFFF;

// Noise of 22.05 kHz stereo from a frame on, the channels unlike each other: no stretch of it
// repeats.
testsupport::AudioSignal Rustle(long long from, long long frames) {
  testsupport::AudioSignal signal;
  signal.channels = 2;
  signal.rate = 22050;
  uint32_t state = 12345;
  for (long long i = 0; i < (from + frames) * 2; ++i) {
    state = state * 1664525u + 1013904223u;
    if (i >= from * 2) signal.samples.push_back(static_cast<float>(state >> 8) / (1 << 24) - 0.5f);
  }
  return signal;
}

// The sample count of the mixed output at every present, and the present at which the script
// had run.
struct Heard {
  std::vector<std::size_t> samplesAt;
  int start = -1;
  // The loudest sample between the presents from and to after the script's, 0 when the output
  // does not reach so far.
  float Loudest(int from, int to) const {
    if (start < 0 || start + to >= static_cast<int>(samplesAt.size())) return 0.0f;
    const std::vector<float>& output = kit::headless::KeptMixedOutput();
    float loudest = 0.0f;
    const std::size_t end = std::min(output.size(), samplesAt[start + to] * kit::kMixChannels);
    for (std::size_t i = samplesAt[start + from] * kit::kMixChannels; i < end; ++i) {
      loudest = std::max(loudest, std::fabs(output[i]));
    }
    return loudest;
  }
};

class SoundEffectsGameTest : public WindowsPicturesSoundsGameTest {
 protected:
  // Plays the script for 120 presents; check runs while the kit still holds the output.
  void Run(EventScript& script, const std::function<void(const Heard&)>& check) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.system.soundEffects = {{"SE/Beep.wav"}, {"SE/Hum.wav"}, {"SE/Rustle.wav"}};
    game.system.bgm = {{"BGM/Rustle.wav"}};
    game.commonEvents.push_back(RunsOnce(script));
    ASSERT_TRUE(game.Write(folder));
    ASSERT_TRUE(testsupport::WriteBytes(
        folder + "Data/SE/Beep.wav",
        testsupport::WriteWav(testsupport::SineSignal(440, 0.5f, 4800, kit::kMixRate, 2))));
    ASSERT_TRUE(testsupport::WriteBytes(
        folder + "Data/SE/Hum.wav",
        testsupport::WriteWav(testsupport::SineSignal(220, 0.5f, 3 * kit::kMixRate,
                                                      kit::kMixRate, 2))));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/SE/Rustle.wav",
                                        testsupport::WriteWav(Rustle(2205, 11025))));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/Rustle.wav",
                                        testsupport::WriteWav(Rustle(0, 2 * 22050))));
    kit::headless::KeepMixedOutput(true);
    auto heard = std::make_shared<Heard>();
    kit::headless::SetPresentHook([heard](int) {
      heard->samplesAt.push_back(kit::headless::KeptMixedOutput().size() / kit::kMixChannels);
      if (heard->start < 0 && TheEngineState.EngineMode == 1 &&
          TheVariableStore.GetInt(kDone) == 1) {
        heard->start = static_cast<int>(heard->samplesAt.size()) - 1;
      }
    });
    kit::headless::SetFrameLimit(120);
    ASSERT_EQ(RunGame("", folder), 0);
    ASSERT_GE(heard->start, 0);
    check(*heard);
    ShutdownGame();
  }
  // 140: play a sound effect (kStopSlot stops) after a delay on a channel.
  static EventScript& PlayEffect(EventScript& script, int32_t slot, int32_t delay,
                                 int32_t channel) {
    return script.Command(command_code::kSound, {testsupport::SoundWord(0, 2, slot), delay, 0, 0, 0, 0, channel});
  }
  // 140: play a music at once from a position in milliseconds.
  static EventScript& PlayMusic(EventScript& script, int32_t slot, int32_t from) {
    return script.Command(command_code::kSound, {testsupport::SoundWord(0, 0, slot), 0, 0, from});
  }
};

// The same effect on channel 0 now and again 30 frames later: the first play's end does not
// take the sound from the second, which is heard.
TEST_F(SoundEffectsGameTest, AnEffectPlayedAgainOnChannelZeroAfterADelayIsHeard) {
  EventScript script;
  PlayEffect(script, kBeep, 0, 0);
  PlayEffect(script, kBeep, 30, 0);
  Run(script, [](const Heard& heard) {
    EXPECT_GT(heard.Loudest(0, 5), 0.2f);     // the first beep
    EXPECT_LT(heard.Loudest(12, 26), 0.01f);  // over
    EXPECT_GT(heard.Loudest(28, 42), 0.2f);   // the second
  });
}

// A delayed stop of channel 1 and an effect of channel 2 due in the same frame: the stop ends
// the hum, and the beep still starts.
TEST_F(SoundEffectsGameTest, ADelayedStopLetsAnEffectDueInTheSameFrameStart) {
  EventScript script;
  PlayEffect(script, kHum, 0, 1);
  PlayEffect(script, kStopSlot, 30, 1);
  PlayEffect(script, kBeep, 30, 2);
  Run(script, [](const Heard& heard) {
    EXPECT_GT(heard.Loudest(5, 25), 0.2f);    // the hum
    EXPECT_GT(heard.Loudest(29, 40), 0.2f);   // the beep, started as the hum stopped
    EXPECT_LT(heard.Loudest(50, 80), 0.01f);  // the hum stopped, the beep over
  });
}

// A resampled stereo effect played again on channel 0 while it plays, and the music in force
// played again from 100 ms while it plays: each start is heard as the effect's first, a start
// from silence, in both channels. The starts are found by their left channel.
TEST_F(SoundEffectsGameTest, AResampledEffectAndMusicSoundTheSameAtEachStart) {
  EventScript script;
  PlayEffect(script, kRustle, 0, 0).Wait(15);
  PlayEffect(script, kRustle, 0, 0).Wait(15);
  PlayMusic(script, 0, 100).Wait(15);
  PlayMusic(script, 0, 100).Wait(15);
  Run(script, [](const Heard&) {
    const std::vector<float>& output = kit::headless::KeptMixedOutput();
    const long long frames = static_cast<long long>(output.size()) / kit::kMixChannels;
    const long long kCompared = 3000;  // frames of each start
    long long first = 0;
    while (first < frames && output[first * 2] == 0.0f && output[first * 2 + 1] == 0.0f) ++first;
    // Where the effect's first start is heard again, by the left channel.
    std::vector<long long> again;
    for (long long i = first + 1; i + kCompared < frames; ++i) {
      bool same = true;
      for (long long j = 0; same && j < 64; ++j)
        same = std::fabs(output[(i + j) * 2] - output[(first + j) * 2]) < 1e-5f;
      if (same) again.push_back(i);
    }
    ASSERT_GE(again.size(), 2u) << "the effect's and the music's second starts are not heard";
    // The effect's second start, and the music's last.
    for (long long second : {again.front(), again.back()}) {
      SCOPED_TRACE(second == again.front() ? "effect" : "music");
      float loudest = 0.0f, worst = 0.0f;
      long long at = 0;
      for (long long i = 0; i < kCompared * kit::kMixChannels; ++i) {
        loudest = std::max(loudest, std::fabs(output[first * 2 + i]));
        const float difference = std::fabs(output[second * 2 + i] - output[first * 2 + i]);
        if (difference > worst) worst = difference, at = i;
      }
      EXPECT_GT(loudest, 0.2f);
      EXPECT_LT(worst, 1e-5f) << "frame " << at / 2 << (at % 2 ? " right" : " left");
    }
  });
}

}  // namespace
