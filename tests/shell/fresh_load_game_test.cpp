// A load made in play against a fresh process's load of the same save, through the real game:
// every save section, the presented frames, the system strings and values, the engine state and
// the sound manager's slots; and the faults the comparison found: frames drawn over what the last
// frame left (a moving picture's trail, the old game's screen after a load), the old play's
// values of the engine state, and the old play's sounds by name in the manager's slots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/sound.h"
#include "platform/surface.h"
#include "platform/text_input.h"
#include "shell/download_job.h"
#include "shell/main/start_up.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/play_holders.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/picture_builder.h"
#include "tests/support/save_load_comparison.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EffectWord;
using testsupport::EventScript;
using command_code::kSaveLoad;
using command_code::kSound;

constexpr int32_t V2 = 2000002;  // the stage: the test sets it, the stage's event moves it on
constexpr int32_t V3 = 2000003;  // the failed read's target
constexpr int32_t V7 = 2000007;  // the SE number the stage after the load plays
constexpr int32_t V8 = 2000008;  // 1 opens the text entry
constexpr int32_t V9 = 2000009;  // 1 opens the message and the choices
constexpr int32_t S3 = 3000003;  // the text entry's target
constexpr int32_t S4 = 3000004;  // the download's text
constexpr int32_t kMouseConfineAllowed = 9000069;
constexpr int kEnterScanCode = 28;

// Stages: 10 saves slot 1 (the save holds 1); 20 makes the game busy (21); 30 loads slot 1;
// 40 plays SE number V7 (41).
constexpr int32_t kSaveStage = 10, kSaved = 1, kBusyStage = 20, kBusy = 21, kLoadStage = 30;
constexpr int32_t kPlayStage = 40, kPlayed = 41;
// Frames compared after the load.
constexpr int kComparedFrames = 40;

constexpr int kSquare = 60;
constexpr uint32_t kSquareColour = 0xFF20C040u;

const int32_t kSeByName = testsupport::SoundWord(0, 2, 0, 2);
const int32_t kBgmByName = testsupport::SoundWord(0, 0, 0, 2);
const int32_t kSeByOperand = testsupport::SoundWord(0, 2, 0, 1);

EventScript& ShowSquare(EventScript& script, int32_t number, int32_t x, int32_t y) {
  testsupport::PictureWord word;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, 0, 1, 1, 1, 255, x, y, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {"Picture/Square.png"});
}

EventScript& MoveSquare(EventScript& script, int32_t number, int32_t x, int32_t y, int32_t frames) {
  testsupport::PictureWord word;
  word.Action = 1;
  return script.Command(command_code::kPicture, {word.Word(), number, frames, 0, 0, 1, 255, x, y, 100, 0, 0,
                                                 testsupport::PictureColour(100, 100, 100)});
}

// The game: a 20 x 15 map with no tile images (it draws nothing), a 60 x 60 square picture, two
// sounds. The save before it holds nothing but its stage; the busy stage shows, plays and starts
// everything a play can hold outside the save.
struct FreshLoadGame {
  // The save's transition setting for the load's fade: -1 the default.
  int32_t LoadFadeFrames = -1;
  std::string DownloadUrl;
  EventScript AfterLoad;

  void Write(const std::string& folder) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    EventScript save;
    if (LoadFadeFrames >= 0) save.Command(command_code::kTransitionSetting, {-1, LoadFadeFrames});
    save.VariableOperation(V2, kSaved, 0).Command(kSaveLoad, {0, 1});

    EventScript busy;
    // A read of a User DB type that does not exist: its report is the last error text.
    busy.Database(99, 0, 0, testsupport::DbFlags(0, 0, 2, 1), V3)
        .Command(command_code::kTransitionSetting, {-1, 300})
        .Command(kSound, {kSeByName, 0, 0, 0, 0, 0, 0}, {"SE/long.wav"})
        .Command(kSound, {kBgmByName, 0, 0, 0, 0, 0, 0}, {"BGM/a.wav"});
    ShowSquare(busy, 1, 0, 0);
    MoveSquare(busy, 1, 560, 400, 300);
    busy.Command(command_code::kEffect, {EffectWord(2, 11), 0, 0, 0, 60, 0, 0})
        .Command(command_code::kEffect, {EffectWord(3, 3), 0, 0, 0, 0, 0, 0, 0})
        .VariableOperation(kMouseConfineAllowed, 1, 0);
    if (!DownloadUrl.empty()) busy.Command(command_code::kDownload, {1, S4}, {DownloadUrl, ""});
    busy.Command(command_code::kExecuteTransition)
        .VariableOperation(V8, 1, 0)
        .VariableOperation(V9, 1, 0)
        .VariableOperation(V2, kBusy, 0);

    EventScript ask;
    ask.StringOperation(S3, testsupport::StringSource::Literal, testsupport::StringOp::Assign, 0, "Al")
        .StringOperation(S3, testsupport::StringSource::Keyboard, testsupport::StringOp::Assign, 16, "", "",
                         testsupport::string_flag::kStartWithDestination)
        .VariableOperation(V8, 0, 0);
    // A choice right after the message opens with it.
    EventScript talk;
    talk.Message("Old game words").Choices({"Old yes", "Old no"}).EndBranch();
    EventScript play = AfterLoad;
    play.Command(kSound, {kSeByOperand, 0, V7, 0}).VariableOperation(V2, kPlayed, 0);

    game.commonEvents = {
        testsupport::MakeQueuedCommonEvent("Save", save.Finish(), V2, kSaveStage),
        testsupport::MakeQueuedCommonEvent("Busy", busy.Finish(), V2, kBusyStage),
        testsupport::MakeQueuedCommonEvent("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), V2,
                                           kLoadStage),
        testsupport::MakeQueuedCommonEvent("Play", play.Finish(), V2, kPlayStage),
        testsupport::MakeCommonEventWhile("Ask", ask.Finish(), 0x22, V8, 1),
        testsupport::MakeCommonEventWhile("Talk", talk.Finish(), 0x22, V9, 1),
    };
    ASSERT_TRUE(game.Write(folder));
    std::filesystem::create_directories(folder + "Data/Picture");
    {
      testsupport::HeadlessKit writer;
      ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Square.png",
                                        testsupport::FlatImage(kSquare, kSquare, kSquareColour)));
    }
    const auto second = testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 48000));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/a.wav", second));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/SE/long.wav",
                                        testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 48000 * 30))));
  }
};

int LitPixels(const kit::Surface& frame) {
  int lit = 0;
  for (int y = 0; y < frame.height; ++y) {
    const uint32_t* row = frame.Row(y);
    for (int x = 0; x < frame.width; ++x) lit += (row[x] & 0x00FFFFFFu) != 0 ? 1 : 0;
  }
  return lit;
}

// The engine state's fields, named, but for the game loop's timing (the frame's times, the extra
// wait that paces it), the interpreter running (handles of one process) and the Windows version
// record; kit images as live or not.
std::string DescribeEngineState() {
  const EngineState& e = TheEngineState;
  std::ostringstream out;
  // One line a field: a text's line breaks are written as "\n".
  auto line = [](std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
      text.replace(at, 1, "\\n");
    return text;
  };
  auto image = [](int handle) { return handle > 0 && kit::IsImageHandleValid(handle) ? "image" : "none"; };
#define FIELD(name) out << #name "=" << +e.name << "\n"
#define TEXT(name) out << #name "=" << line(e.name) << "\n"
#define IMAGE(name) out << #name "=" << image(e.name) << "\n"
  FIELD(EngineMode);
  TEXT(MessageText);
  TEXT(TransitionImageFile);
  TEXT(ChoiceText);
  FIELD(MessageOwnerKind);
  FIELD(ChoiceCount);
  FIELD(ChoiceCancelRow);
  FIELD(ChoiceFlags);
  FIELD(ChoiceOwnerIndent);
  FIELD(ReservedCommonEvent);
  FIELD(WindowOpen);
  FIELD(TransferPending);
  FIELD(TransitionRunning);
  FIELD(TransferMap);
  FIELD(TransferX);
  FIELD(TransferY);
  FIELD(TransferDirection);
  out << "MessageOwner=" << (e.MessageOwner != 0) << "\nChoiceOwner=" << (e.ChoiceOwner != 0) << "\n";
  FIELD(ChoiceFollowsMessage);
  FIELD(ChoiceAfterMessageClosed);
  FIELD(TransitionPrepared);
  FIELD(TransitionHoldsEvents);
  FIELD(TransitionPlainFade);
  FIELD(TransitionDuration);
  IMAGE(TransitionMaskImage);
  IMAGE(TransitionImage);
  FIELD(TransitionRecapture);
  FIELD(ReinitPending);
  IMAGE(HeldScreenImage);
  FIELD(MessageShowing);
  FIELD(MessageComplete);
  FIELD(MessageCloseRequested);
  FIELD(TitleBarMode);
  FIELD(ChoiceCursorRow);
  FIELD(ChoiceCloseRequested);
  FIELD(SpeedAccumulator);
  FIELD(TilesetReloadPending);
  TEXT(LastMessageText);
  FIELD(StringVariablesChanged);
  for (const std::string& row : e.ChoiceRowTexts) out << "ChoiceRowText=" << line(row) << "\n";
  FIELD(StringOperationFlag);
  FIELD(MidiListItem);
  FIELD(MidiPaused);
  FIELD(DateUsesUtc);
  FIELD(ClockOffset);
  for (int kind = 0; kind < 3; ++kind)
    out << "Sound " << kind << "=" << e.SoundListLimits[kind] << "/" << e.SoundByNameRing[kind] << "\n";
  FIELD(PanoramaReloadPending);
  FIELD(FogReloadPending);
  out << "Layers=" << (e.Panorama != nullptr) << (e.Fog != nullptr) << (e.TileView != nullptr) << "\n";
  FIELD(BgmVolumeSetting);
  FIELD(BgsVolumeSetting);
  FIELD(CommandsThisFrame);
  FIELD(LegacyTextLayout);
  FIELD(LastByNameVolume);
  FIELD(MouseConfined);
  FIELD(MouseConfineAllowed);
  FIELD(DownloadStatus);
  FIELD(MapLayersReloadPending);
  TEXT(LastErrorText);
  FIELD(TilesetCommandFlag);
  FIELD(TileViewValue);
  for (int32_t value : e.TileViewCache) out << "TileViewCache=" << value << "\n";
  FIELD(ZoomedUpperMargin);
  FIELD(RunningTransitionKind);
  out << "RunningTransitionMask=" << (e.RunningTransitionMask > 0 ? image(e.RunningTransitionMask) : "none") << "\n";
  FIELD(TransitionCountdown);
  FIELD(RunningTransitionDuration);
  FIELD(KeyRequest);
  FIELD(ViewValueX);
  FIELD(ViewValueY);
  for (int16_t tone : e.HeldScreenTone) out << "HeldScreenTone=" << tone << "\n";
  FIELD(HeldScreenFiltered);
#undef FIELD
#undef TEXT
#undef IMAGE
  return out.str();
}

// The manager's slots (loaded or not, and the file of a sound by name), its playing effects,
// its music and the files it knows by name.
std::string DescribeSoundManager() {
  const SoundManager& sound = TheSoundManager;
  std::map<int, std::string> names;
  std::ostringstream out;
  for (std::size_t fileClass = 0; fileClass < SoundSlotByFileName.size(); ++fileClass) {
    for (const auto& [name, handle] : SoundSlotByFileName[fileClass]) {
      names[handle] = name;
      out << "named " << fileClass << " " << name << "\n";
    }
  }
  for (int kind = 0; kind < 3; ++kind) {
    for (const auto& [slot, handle] : sound.HandleBySlot[kind]) {
      if (handle == 0) continue;
      auto name = names.find(handle);
      out << "slot " << kind << "/" << slot << "=" << (name != names.end() ? name->second : "loaded") << "\n";
    }
  }
  out << "effects=" << sound.EffectHandles.size() << " replaced=" << sound.ReplacedEffects.size()
      << " bgm=" << (sound.BgmHandle != 0) << (sound.BgmFadingHandle != 0) << " bgs=" << (sound.BgsHandle != 0)
      << (sound.BgsFadingHandle != 0) << " kit sounds=" << kit::CountSounds() << "\n";
  return out.str();
}

// Everything compared at one frame after the load.
struct Seen {
  std::map<std::string, std::vector<uint8_t>> Sections;
  uint64_t Screen = 0;
  std::vector<std::string> SystemStrings;
  std::vector<int32_t> SystemValues;
  std::string Engine;
  std::string Sound;
};

// System values that follow the clock: the play time, which the game loop counts in whole
// seconds of its clock (29), the time since the frame began (30), the measured frame rates (31,
// 32) and the date and time (76 to 82).
bool FollowsTheClock(int32_t number) {
  return (number >= 29 && number <= 32) || (number >= 76 && number <= 82);
}

Seen SeeTheGame() {
  Seen seen;
  // The play time is saved with the system state: the sections are taken without it.
  const int32_t playTime = TheSystemState.PlayTimeSeconds;
  TheSystemState.PlayTimeSeconds = 0;
  seen.Sections = testsupport::LiveSaveParts();
  TheSystemState.PlayTimeSeconds = playTime;
  seen.Screen = testsupport::PresentedScreenHash();
  // 55 names the interpreters running by their handles; 57 is the clipboard's.
  for (int32_t number = 0; number <= 60; ++number) {
    seen.SystemStrings.push_back(number == 55 || number == 57 ? std::string()
                                                              : TheVariableStore.GetSystemString(number));
  }
  for (int32_t number = 0; number <= 141; ++number) {
    seen.SystemValues.push_back(FollowsTheClock(number) ? 0 : TheVariableStore.GetSystemVariable(number));
  }
  seen.Engine = DescribeEngineState();
  seen.Sound = DescribeSoundManager();
  return seen;
}

class FreshLoadTest : public shelltest::GameRunTest {
 protected:
  void SetUp() override {
    GameRunTest::SetUp();
    server = std::make_unique<testsupport::ServedFolder>(std::map<std::string, std::string>{{"old.txt", "old-game"}});
    ASSERT_TRUE(server->Started());
  }
  void TearDown() override {
    server.reset();
    GameRunTest::TearDown();
  }

  // Runs the game: each present of the running game (engine mode 1), counted from 1, goes to
  // step until it returns false. A report's wait is answered with Enter, released at the next
  // present of the game.
  void Run(const std::function<bool(int frame)>& step) {
    int frame = 0;
    bool running = true, answered = false;
    kit::headless::SetPresentHook([&](int) {
      if (GameReplacementHeld()) {
        kit::headless::SetKey(kEnterScanCode, true);
        answered = true;
        return;
      }
      if (answered) {
        kit::headless::SetKey(kEnterScanCode, false);
        answered = false;
      }
      if (!running || TheEngineState.EngineMode != 1) return;
      running = step(++frame);
    });
    kit::headless::SetFrameLimit(900);
    EXPECT_EQ(RunGame("", folder), 0);
    EXPECT_FALSE(running) << "the game ended before the test had seen enough";
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
  }

  // Plays the game: saves, makes it busy when busy is set (until the message, the choices, the
  // text entry and the download are all up), then loads the save; watch sees each frame from
  // the load's on, counted from 1, until it returns false. A fresh process loads at once.
  void PlayAndLoad(bool busy, const std::function<bool(int afterLoad)>& watch, bool downloads = false) {
    // A wall-clock guard: the download that keeps the game busy comes from the server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int phase = busy ? 0 : 2, loadedAt = 0;
    Run([&](int frame) {
      const int32_t stage = TheVariableStore.GetInt(V2);
      switch (phase) {
        case 0:
          TheVariableStore.SetInt(V2, kSaveStage);
          phase = 1;
          return true;
        case 1:
          if (stage == kSaved) {
            TheVariableStore.SetInt(V2, kBusyStage);
          } else if (stage == kBusy && kit::IsTextInputActive() && TheEngineState.MessageShowing &&
                     TheEngineState.ChoiceCount > 0 &&
                     (!downloads || TheDownloadJob.Busy || std::chrono::steady_clock::now() > deadline)) {
            busyEngine = DescribeEngineState();
            busySound = DescribeSoundManager();
            phase = 2;
          }
          return true;
        case 2:
          TheVariableStore.SetInt(V2, kLoadStage);
          phase = 3;
          return true;
        default:
          if (loadedAt == 0 && stage == kSaved) loadedAt = frame;
          if (loadedAt == 0) return true;
          if (frame == loadedAt + 2) server->OpenGate("old.txt");
          return watch(frame - loadedAt + 1);
      }
    });
    AsAFreshProcess();
  }

  std::unique_ptr<testsupport::ServedFolder> server;
  std::string busyEngine, busySound;
};

// ---- the comparison ----

// A load from a busy played game (a message and choices up, a failed database read, the mouse
// confined, a picture moving, a text entry open, a filter, a transition running, a download, a
// sound effect and music by name, the mask filled) and a fresh process's load of the same quiet
// save (its load's fade takes no frame, so that no old screen fades out): frame by frame for 40
// frames after the load, every save section, the presented frame, the system strings and values,
// the engine state and the sound manager are the same.
TEST_F(FreshLoadTest, ALoadInPlayGivesTheGameAFreshProcesssLoadGives) {
  FreshLoadGame game;
  game.LoadFadeFrames = 0;
  game.DownloadUrl = server->Url("/gate/old.txt");
  ASSERT_NO_FATAL_FAILURE(game.Write(folder));

  // By the frame counter the save brought: the game loop may skip the draw of a slow pass.
  std::map<int32_t, Seen> played, fresh;
  PlayAndLoad(true, [&](int afterLoad) {
    played[TheSystemState.FrameCounter] = SeeTheGame();
    return afterLoad < kComparedFrames + 2;
  }, true);
  ASSERT_EQ(busyEngine.find("LastErrorText=\n"), std::string::npos) << busyEngine;
  ASSERT_NE(busyEngine.find("MouseConfineAllowed=1"), std::string::npos) << busyEngine;
  ASSERT_NE(busyEngine.find("ChoiceRowText=Old yes"), std::string::npos) << busyEngine;
  ASSERT_NE(busySound.find("named 1 Data/SE/long.wav"), std::string::npos) << busySound;
  PlayAndLoad(false, [&](int afterLoad) {
    fresh[TheSystemState.FrameCounter] = SeeTheGame();
    return afterLoad < kComparedFrames + 2;
  });

  // Each kind of difference once, at the first frame it shows (counted from the save's frame).
  std::map<std::string, int> firstDifference;
  auto note = [&](const std::string& what, int frame) { firstDifference.emplace(what, frame); };
  int compared = 0;
  for (const auto& [counter, a] : played) {
    auto found = fresh.find(counter);
    if (found == fresh.end()) continue;
    ++compared;
    const int frame = counter;
    const Seen& b = found->second;
    for (const auto& [name, bytes] : b.Sections) {
      auto other = a.Sections.find(name);
      if (other == a.Sections.end() || other->second != bytes) note("section " + name, frame);
    }
    if (a.Sections.size() != b.Sections.size()) note("sections", frame);
    if (a.Screen != b.Screen) note("screen", frame);
    for (std::size_t n = 0; n < b.SystemStrings.size(); ++n) {
      if (a.SystemStrings[n] != b.SystemStrings[n])
        note("system string " + std::to_string(n) + ": '" + a.SystemStrings[n] + "' / '" + b.SystemStrings[n] + "'",
             frame);
    }
    for (std::size_t n = 0; n < b.SystemValues.size(); ++n) {
      if (a.SystemValues[n] != b.SystemValues[n])
        note("system value " + std::to_string(n) + ": " + std::to_string(a.SystemValues[n]) + " / " +
                 std::to_string(b.SystemValues[n]),
             frame);
    }
    if (a.Engine != b.Engine) {
      std::istringstream left(a.Engine), right(b.Engine);
      std::string l, r;
      while (std::getline(left, l) && std::getline(right, r)) {
        if (l != r) note("engine " + l + " / " + r, frame);
      }
    }
    if (a.Sound != b.Sound) note("sound manager:\n" + a.Sound + " / fresh:\n" + b.Sound, frame);
  }
  EXPECT_GE(compared, kComparedFrames);
  std::string differences;
  for (const auto& [what, frame] : firstDifference)
    differences += "  from frame " + std::to_string(frame) + ": " + what + "\n";
  EXPECT_EQ(differences, "") << "the load in play against the fresh process's";
}

// ---- each fault on its own ----

// A 60 x 60 square moved across a map that draws nothing: the frame shows the square, and no
// trail of where it was.
TEST_F(FreshLoadTest, EachDrawnFrameStartsFromBlack) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  ShowSquare(script, 1, 0, 0);
  MoveSquare(script, 1, 400, 300, 30);
  script.Wait(40).VariableOperation(V2, kPlayed, 0);
  game.commonEvents = {testsupport::MakeQueuedCommonEvent("Move", script.Finish(), V2, kPlayStage)};
  ASSERT_TRUE(game.Write(folder));
  std::filesystem::create_directories(folder + "Data/Picture");
  {
    testsupport::HeadlessKit writer;
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Square.png",
                                      testsupport::FlatImage(kSquare, kSquare, kSquareColour)));
  }
  int lit = -1, midway = -1;
  Run([&](int frame) {
    if (frame == 1) TheVariableStore.SetInt(V2, kPlayStage);
    if (frame == 20) midway = LitPixels(kit::headless::PresentedFrame());
    if (TheVariableStore.GetInt(V2) != kPlayed) return true;
    lit = LitPixels(kit::headless::PresentedFrame());
    return false;
  });
  EXPECT_EQ(midway, kSquare * kSquare) << "while it moves";
  EXPECT_EQ(lit, kSquare * kSquare) << "once it has stopped";
}

// The same quiet save loaded from the busy game with the load's own fade: once the fade is over
// the loaded game, which draws nothing, shows black, as after a fresh process's load.
TEST_F(FreshLoadTest, TheOldGamesScreenGoesWithItOnceTheLoadsFadeIsOver) {
  FreshLoadGame game;
  ASSERT_NO_FATAL_FAILURE(game.Write(folder));
  for (bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "a load in play" : "a fresh process's load");
    std::vector<int> lit;
    PlayAndLoad(busy, [&](int afterLoad) {
      if (afterLoad >= 25) lit.push_back(LitPixels(kit::headless::PresentedFrame()));
      return afterLoad < 30;
    });
    EXPECT_EQ(lit, std::vector<int>(6, 0));
  }
}

// The first by-name SE entry played by number right after the load: a fresh process's load has
// nothing there, and neither has a load from the game that played a sound effect by name into it.
TEST_F(FreshLoadTest, TheOldPlaysSoundsByNameAreNotInTheLoadedGamesSlots) {
  FreshLoadGame game;
  ASSERT_NO_FATAL_FAILURE(game.Write(folder));
  for (bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "a load in play" : "a fresh process's load");
    std::size_t effects = 99, slots = 99;
    int phase = 0;
    PlayAndLoad(busy, [&](int) {
      if (phase == 0) {
        TheVariableStore.SetInt(V7, TheEngineState.SoundListLimits[kSoundSe]);
        TheVariableStore.SetInt(V2, kPlayStage);
        phase = 1;
        return true;
      }
      if (TheVariableStore.GetInt(V2) != kPlayed) return true;
      effects = TheSoundManager.EffectHandles.size();
      slots = 0;
      for (const auto& [slot, handle] : TheSoundManager.HandleBySlot[kSoundSe]) slots += handle != 0 ? 1 : 0;
      return false;
    });
    EXPECT_EQ(effects, 0u) << "sound effects playing";
    EXPECT_EQ(slots, 0u) << "SE slots holding a sound";
  }
}

}  // namespace
