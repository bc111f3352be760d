// The player's settings file "Game.ini", read as the start-up reads it.
#include "fuzz/fuzz_support.h"
#include "state/game_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  fuzz::PutFile("Game.ini", data, size);
  ResetGameSettings();
  int start = 0, softMode = 0, windowMode = 0, soundMode = 0, frameSkip = 0;
  ReadGameIni(&start, &softMode, &windowMode, &soundMode, &frameSkip);
  return 0;
}
