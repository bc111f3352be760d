// Soak: the sample game of the build, headless, for many frames with seeded random input (keys,
// a pad, the mouse and its wheel), the clock running as fast as the frames come. Resident memory
// and live kit handles (images, sounds, open files, movies) are taken after frame 10,000 and at
// the last frame; any line in the game's error log fails the run. The sounds the sound manager
// holds at either moment (music playing, list entries loaded, effects playing) are listed with
// what holds them and the event that was running when they came, and the growth figure leaves
// them out: it counts what the game no longer holds. The frame rate is also taken over each tenth
// of the frames between those moments, printed as the best and the median tenth.
// Usage: bench_soak [frames]   (default 200,000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "bench/bench_figures.h"
#include "platform/file.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/input.h"
#include "platform/movie_images.h"
#include "platform/sound.h"
#include "shell/main/start_up.h"
#include "sound/sound_manager.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kWarmFrames = 10000;

double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

struct Handles {
  long images = 0, sounds = 0, files = 0, movies = 0;
  // Of the sounds, those held by sound effects playing or waiting to play, and those the sound
  // manager holds at all (the current and fading music, the loaded list entries, the sounds
  // loaded by file name, the effects). The game plays the music and effects it holds and frees
  // them when it changes them or the map, so they come and go with the input: only kit sounds
  // the manager no longer holds are lost.
  long effectSounds = 0;
  long managerSounds = 0;
  long Total() const { return images + sounds + files + movies; }
  long WithoutHeldSounds() const { return Total() - managerSounds; }
};

// The distinct kit sounds among handles.
std::vector<int> Distinct(const std::vector<int>& handles) {
  std::vector<int> held;
  for (int handle : handles)
    if (handle > 0 && std::find(held.begin(), held.end(), handle) == held.end()) held.push_back(handle);
  return held;
}

// The distinct kit sounds the sound manager holds.
std::vector<int> ManagerSounds() {
  const SoundManager& m = TheSoundManager;
  std::vector<int> handles = m.EffectHandles;
  for (int handle : {m.BgmHandle, m.BgsHandle, m.BgmFadingHandle, m.BgsFadingHandle})
    handles.push_back(handle);
  for (const auto& slots : m.HandleBySlot)
    for (const auto& [slot, handle] : slots) handles.push_back(handle);
  for (const auto& names : SoundSlotByFileName)
    for (const auto& [path, handle] : names) handles.push_back(handle);
  return Distinct(handles);
}

// What holds a sound of the manager: the current or fading music, a list slot, a file name
// loaded by name, a playing effect.
std::vector<std::string> Holders(int handle) {
  const SoundManager& m = TheSoundManager;
  static const char* const kKindNames[] = {"BGM", "BGS", "SE"};
  std::vector<std::string> holders;
  if (handle == m.BgmHandle) holders.push_back("current BGM");
  if (handle == m.BgmFadingHandle) holders.push_back("fading BGM");
  if (handle == m.BgsHandle) holders.push_back("current BGS");
  if (handle == m.BgsFadingHandle) holders.push_back("fading BGS");
  for (int kind = 0; kind < 3; ++kind)
    for (const auto& [slot, held] : m.HandleBySlot[kind])
      if (held == handle)
        holders.push_back(std::string(kKindNames[kind]) + " slot " + std::to_string(slot));
  static const char* const kClassNames[] = {"music", "SE", "BGS"};
  for (std::size_t fileClass = 0; fileClass < SoundSlotByFileName.size(); ++fileClass)
    for (const auto& [path, held] : SoundSlotByFileName[fileClass])
      if (held == handle) holders.push_back(std::string(kClassNames[fileClass]) + " file " + path);
  if (std::find(m.EffectHandles.begin(), m.EffectHandles.end(), handle) != m.EffectHandles.end())
    holders.push_back("playing effect");
  return holders;
}

// Every sound the manager holds, with the frame it was first held on and the event that ran
// then (the event that started it, or the last one when the frame's own code did).
struct HeldSound {
  int handle = 0;
  int firstFrame = 0;
  std::string startedBy;
};

struct HeldSounds {
  std::vector<HeldSound> held;
  // How often the manager went from holding sounds to holding none (the music stopped and the
  // list entries freed, as on a change of map).
  int allFreed = 0;

  void Look(int frame) {
    const std::vector<int> now = ManagerSounds();
    std::vector<HeldSound> next;
    for (int handle : now) {
      auto known = std::find_if(held.begin(), held.end(),
                                [&](const HeldSound& s) { return s.handle == handle; });
      if (known != held.end()) {
        next.push_back(*known);
      } else {
        const std::string position = RunningEventPosition();
        next.push_back({handle, frame, position.empty() ? "no event running" : position});
      }
    }
    if (!held.empty() && next.empty()) ++allFreed;
    held = std::move(next);
  }

  void Print(int atFrame) const {
    std::printf("sounds the sound manager holds at frame %d:\n", atFrame);
    for (const HeldSound& sound : held) {
      std::string holders;
      for (const std::string& holder : Holders(sound.handle))
        holders += (holders.empty() ? "" : ", ") + holder;
      std::printf("  sound %d (%s, %s): held since frame %d, %s\n", sound.handle, holders.c_str(),
                  kit::IsSoundPlaying(sound.handle) == 1 ? "playing" : "stopped", sound.firstFrame,
                  sound.startedBy.c_str());
    }
  }
};

Handles LiveHandles() {
  return {kit::GetImageSystemValue(),
          kit::CountSounds(),
          static_cast<long>(kit::OpenFileCount()),
          kit::movie::OpenMovieCount(),
          static_cast<long>(Distinct(TheSoundManager.EffectHandles).size()),
          static_cast<long>(ManagerSounds().size())};
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The keys a player of the game presses: arrows, confirm, cancel and sub keys, Shift, digits.
constexpr int kKeys[] = {200, 208, 203, 205, 44, 45, 46, 28, 1, 57, 42, 2, 3, 4};

struct Player {
  std::mt19937 random{20261215};
  bool held[sizeof kKeys / sizeof kKeys[0]] = {};

  void Play() {
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    for (std::size_t k = 0; k < sizeof kKeys / sizeof kKeys[0]; ++k)
      if (chance(4)) {
        held[k] = !held[k];
        kit::headless::SetKey(kKeys[k], held[k]);
      }
    if (chance(3)) {
      kit::PadDevice pad;
      pad.connected = true;
      pad.gameController = true;
      pad.axes[0] = static_cast<int16_t>(static_cast<int>(random() % 65536) - 32768);
      pad.axes[1] = static_cast<int16_t>(static_cast<int>(random() % 65536) - 32768);
      pad.hat = chance(50) ? -1 : static_cast<int>(random() % 8) * 4500;
      for (bool& button : pad.buttons) button = chance(10);
      kit::headless::SetPad(1, pad);
    }
    if (chance(10))
      kit::headless::SetMouse(static_cast<int>(random() % 700) - 30,
                              static_cast<int>(random() % 540) - 30);
    if (chance(3)) kit::headless::SetMouseButtons(static_cast<int>(random() % 8));
    if (chance(2)) kit::headless::TurnWheel(static_cast<int>(random() % 5) - 2);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(kWarmFrames + 1, std::atoi(argv[1])) : 200000;
  const std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) {
    std::fprintf(stderr, "the sample game is not built\n");
    return 1;
  }
  const std::string folder = testsupport::MakeScratchFolder("soak");
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  for (const char* name : {"Game.ini", "Game_ErrorLog.txt", "Log.txt"})
    std::filesystem::remove(std::filesystem::path(folder) / name);

  kit::headless::UseHeadlessBackend();
  kit::headless::SetFrameLimit(frames);
  Player player;
  HeldSounds held;
  double warmMegabytes = 0, lastMegabytes = 0;
  Handles warmHandles, lastHandles;
  int presented = 0;
  std::chrono::steady_clock::time_point warmTime, lastTime, tenthStart;
  // The frames of each tenth of the measure, and their rates.
  const int tenth = std::max(1, (frames - 1 - kWarmFrames) / 10);
  std::vector<double> tenthRates;
  kit::headless::SetPresentHook([&](int count) {
    presented = count;
    if (count > kWarmFrames && (count - kWarmFrames) % tenth == 0) {
      const auto now = std::chrono::steady_clock::now();
      const double spent = std::chrono::duration<double>(now - tenthStart).count();
      if (spent > 0) tenthRates.push_back(tenth / spent);
      tenthStart = now;
    }
    if (count == kWarmFrames) {
      warmMegabytes = ResidentMegabytes();
      warmHandles = LiveHandles();
      warmTime = std::chrono::steady_clock::now();
      tenthStart = warmTime;
    }
    if (count == frames - 1) {
      lastMegabytes = ResidentMegabytes();
      lastHandles = LiveHandles();
      lastTime = std::chrono::steady_clock::now();
    }
    held.Look(count);
    if (count == kWarmFrames) held.Print(count);
    if (count == frames - 1) held.Print(count);
    player.Play();
  });
  const int status = RunGame("", folder);
  const std::string errors = ReadText(folder + "Game_ErrorLog.txt");
  testsupport::RemoveScratchFolder(folder);

  const double seconds = std::chrono::duration<double>(lastTime - warmTime).count();
  std::printf("frames %d, exit code %d, error log %zu bytes\n", presented, status, errors.size());
  if (!errors.empty()) std::printf("error log:\n%s\n", errors.c_str());
  std::printf("live handles after frame %d: %ld images, %ld sounds (%ld of playing effects), "
              "%ld files, %ld movies\n",
              kWarmFrames, warmHandles.images, warmHandles.sounds, warmHandles.effectSounds,
              warmHandles.files, warmHandles.movies);
  std::printf("live handles at the end: %ld images, %ld sounds (%ld of playing effects), %ld files, "
              "%ld movies\n",
              lastHandles.images, lastHandles.sounds, lastHandles.effectSounds, lastHandles.files,
              lastHandles.movies);
  benchfigures::PrintBestAndMedian("soak_frames_per_s", tenthRates, "frames/s", 0,
                                   benchfigures::Better::Higher);
  std::printf("RESULT soak_frames_per_s %.0f frames/s\n",
              seconds > 0 ? (frames - 1 - kWarmFrames) / seconds : 0.0);
  std::printf("RESULT soak_rss_growth_mb %.2f MB\n", lastMegabytes - warmMegabytes);
  std::printf("sounds the sound manager holds: %ld after frame %d, %ld at the end\n",
              warmHandles.managerSounds, kWarmFrames, lastHandles.managerSounds);
  std::printf("the sound manager let go of every sound it held %d times\n", held.allFreed);
  std::printf("kit sounds the sound manager does not hold: %ld after frame %d, %ld at the end\n",
              warmHandles.sounds - warmHandles.managerSounds, kWarmFrames,
              lastHandles.sounds - lastHandles.managerSounds);
  std::printf("handles growth with the sounds the game holds: %ld\n",
              lastHandles.Total() - warmHandles.Total());
  std::printf("RESULT soak_handles_growth %ld handles\n",
              lastHandles.WithoutHeldSounds() - warmHandles.WithoutHeldSounds());
  const bool failed = status != 0 || !errors.empty() || presented < frames - 1;
  return failed ? 1 : 0;
}
