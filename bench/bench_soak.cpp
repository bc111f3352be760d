// Soak: the sample game of the build, headless, for many frames with seeded random input (keys,
// a pad, the mouse and its wheel), the clock running as fast as the frames come. Resident memory
// and live kit handles (images, sounds, open files, movies) are taken after frame 10,000 and at
// the last frame; any line in the game's error log fails the run. The sounds of the effects
// playing at either moment are counted apart: each playing effect holds its sound until it
// ends, so they come and go with the random input, and the growth figure leaves them out.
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
  // manager holds at all (the current and fading music, the loaded list entries, the effects).
  long effectSounds = 0;
  long managerSounds = 0;
  long Total() const { return images + sounds + files + movies; }
  long WithoutEffects() const { return Total() - effectSounds; }
};

// The distinct kit sounds among handles.
long DistinctSounds(const std::vector<int>& handles) {
  std::vector<int> held;
  for (int handle : handles)
    if (handle > 0 && std::find(held.begin(), held.end(), handle) == held.end()) held.push_back(handle);
  return static_cast<long>(held.size());
}

long EffectSounds() { return DistinctSounds(TheSoundManager.EffectHandles); }

long ManagerSounds() {
  const SoundManager& m = TheSoundManager;
  std::vector<int> handles = m.EffectHandles;
  for (int handle : {m.BgmHandle, m.BgsHandle, m.BgmFadingHandle, m.BgsFadingHandle})
    handles.push_back(handle);
  for (const auto& slots : m.HandleBySlot)
    for (const auto& [slot, handle] : slots) handles.push_back(handle);
  return DistinctSounds(handles);
}

Handles LiveHandles() {
  return {kit::GetImageSystemValue(), kit::CountSounds(), static_cast<long>(kit::OpenFileCount()),
          kit::movie::OpenMovieCount(), EffectSounds(), ManagerSounds()};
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
  double warmMegabytes = 0, lastMegabytes = 0;
  Handles warmHandles, lastHandles;
  int presented = 0;
  std::chrono::steady_clock::time_point warmTime, lastTime;
  kit::headless::SetPresentHook([&](int count) {
    presented = count;
    if (count == kWarmFrames) {
      warmMegabytes = ResidentMegabytes();
      warmHandles = LiveHandles();
      warmTime = std::chrono::steady_clock::now();
    }
    if (count == frames - 1) {
      lastMegabytes = ResidentMegabytes();
      lastHandles = LiveHandles();
      lastTime = std::chrono::steady_clock::now();
    }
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
  std::printf("RESULT soak_frames_per_s %.0f frames/s\n",
              seconds > 0 ? (frames - 1 - kWarmFrames) / seconds : 0.0);
  std::printf("RESULT soak_rss_growth_mb %.2f MB\n", lastMegabytes - warmMegabytes);
  std::printf("sounds the sound manager holds: %ld after frame %d, %ld at the end\n",
              warmHandles.managerSounds, kWarmFrames, lastHandles.managerSounds);
  std::printf("handles growth with the playing effects: %ld\n",
              lastHandles.Total() - warmHandles.Total());
  std::printf("RESULT soak_handles_growth %ld handles\n",
              lastHandles.WithoutEffects() - warmHandles.WithoutEffects());
  const bool failed = status != 0 || !errors.empty() || presented < frames - 1;
  return failed ? 1 : 0;
}
