#include "platform/midi.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "platform/audio.h"
#include "platform/midi_file.h"

namespace kit {
namespace {

constexpr int kDrumChannel = 9;
constexpr int kReleaseTailFrames = 2 * kMixRate;  // rendered after a stop so notes fade out

static_assert(sizeof(MidiPlayerStatus) == 20);
static_assert(sizeof(MidiSongInformation) == 36);

struct Song {
  std::vector<uint8_t> bytes;
  MidiTiming timing;
};

// Everything here is used under the mixer lock: the synthesiser is rendered by the mixer.
struct MidiState {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
  // A second synthesiser, without a SoundFont, on which the main thread tries each song before
  // it goes in the list (see PlayerTakes).
  fluid_settings_t* probeSettings = nullptr;
  fluid_synth_t* probe = nullptr;
  std::map<int, std::shared_ptr<Song>> songs;
  std::shared_ptr<Song> current;
  int currentItem = 0;
  int state = kMidiStopped;
  int keyShift = 0;
  int masterPitch = 0;
  float tempo = 1.0f;
  float gain = 1.0f;
  int tailFrames = 0;
  int pendingSeek = -1;
  bool looping = false;  // a start tick, applied once the player has taken its file
  std::vector<float> left, right;
};

MidiState& Midi() {
  static MidiState state;
  return state;
}

void Locked(const std::function<void()>& work) { WithMixerLock(work); }

void Render(float* out, int frames) {
  MidiState& m = Midi();
  if (!m.synth) return;
  if (m.state != kMidiPlaying) {
    if (m.tailFrames <= 0) return;
    m.tailFrames -= frames;
  }
  if (static_cast<int>(m.left.size()) < frames) {
    m.left.resize(frames);
    m.right.resize(frames);
  }
  if (m.pendingSeek >= 0 && m.player && m.state == kMidiPlaying) {
    // The player reads its file in its first step; a seek asked before that is lost, so it
    // takes one short step first and the seek silences what that step began. A song paused
    // before its first step keeps the seek until it is restarted.
    constexpr int kFirstStep = 64;
    fluid_synth_write_float(m.synth, std::min(frames, kFirstStep), m.left.data(), 0, 1,
                            m.right.data(), 0, 1);
    fluid_player_seek(m.player, m.pendingSeek);
    m.pendingSeek = -1;
  }
  std::fill_n(m.left.data(), frames, 0.0f);
  std::fill_n(m.right.data(), frames, 0.0f);
  fluid_synth_write_float(m.synth, frames, m.left.data(), 0, 1, m.right.data(), 0, 1);
  if (m.state == kMidiPlaying && !m.looping && m.player && m.current &&
      fluid_player_get_current_tick(m.player) >= m.current->timing.lengthTicks) {
    // The player runs on past the end of a song played once; the song's own length ends it.
    fluid_player_stop(m.player);
    fluid_synth_all_notes_off(m.synth, -1);
    m.state = kMidiStopped;
    m.tailFrames = kReleaseTailFrames;
  }
  for (int i = 0; i < frames; ++i) {
    out[i * 2] += m.left[i] * m.gain;
    out[i * 2 + 1] += m.right[i] * m.gain;
  }
}

// Plays the player's events, shifting the keys of every channel but the drums.
int HandleEvent(void* data, fluid_midi_event_t* event) {
  (void)data;
  MidiState& m = Midi();
  int type = fluid_midi_event_get_type(event);
  int channel = fluid_midi_event_get_channel(event);
  int shift = m.keyShift;
  if (shift != 0 && channel != kDrumChannel && (type == 0x80 || type == 0x90 || type == 0xA0)) {
    int key = std::clamp(fluid_midi_event_get_key(event) + shift, 0, 127);
    int value = fluid_midi_event_get_velocity(event);
    if (type == 0x90) return fluid_synth_noteon(m.synth, channel, key, value);
    if (type == 0x80) return fluid_synth_noteoff(m.synth, channel, key);
    return fluid_synth_key_pressure(m.synth, channel, key, value);
  }
  return fluid_synth_handle_midi_event(m.synth, event);
}

void DropPlayer(MidiState& m) {
  if (!m.player) return;
  fluid_player_stop(m.player);
  delete_fluid_player(m.player);
  m.player = nullptr;
}

void SilenceNotes(MidiState& m) {
  if (!m.synth) return;
  fluid_synth_all_notes_off(m.synth, -1);
  m.tailFrames = kReleaseTailFrames;
}

void Quiet(int, const char*, void*) {}

// A song time or tick count as the 32-bit fields of the library's records hold it, saturated.
int32_t Saturated(double value) {
  if (!(value > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Whether FluidSynth's player reads a file, and finds it longer than nothing. A looping player
// that cannot read its file tries it again without end, and so does one whose song ends where it
// starts; either would stop the mixing for good, so such files are not taken. Main thread; the
// probe synthesiser is not rendered by the mixer.
bool PlayerTakes(MidiState& m, const std::vector<uint8_t>& bytes) {
  if (!m.probe) return false;
  fluid_player_t* player = new_fluid_player(m.probe);
  if (!player) return false;
  bool takes = false;
  if (fluid_player_add_mem(player, bytes.data(), bytes.size()) == FLUID_OK) {
    fluid_player_set_loop(player, 0);
    fluid_player_play(player);
    float left[64], right[64];
    fluid_synth_write_float(m.probe, 64, left, 0, 1, right, 0, 1);
    takes = fluid_player_get_status(player) == FLUID_PLAYER_PLAYING &&
            fluid_player_get_total_ticks(player) > 0;
  }
  fluid_player_stop(player);
  delete_fluid_player(player);
  fluid_synth_system_reset(m.probe);
  return takes;
}

std::string& GameSoundFontFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

void SetGameSoundFontFolder(const std::string& folder) { GameSoundFontFolder() = folder; }

std::string FindSoundFont() {
  std::error_code error;
  // A damaged file, a folder or a link to nothing is passed over: the synthesiser could not
  // load it, and MIDI would stay silent without the notice.
  auto usable = [](const std::filesystem::path& path) {
    std::error_code missing;  // the folder walk's own error stays apart
    return std::filesystem::is_regular_file(path, missing) &&
           fluid_is_soundfont(path.string().c_str());
  };
  if (const char* chosen = std::getenv("KUVO_SOUNDFONT"); chosen && *chosen)
    return usable(chosen) ? chosen : "";
  if (const std::string& folder = GameSoundFontFolder(); !folder.empty()) {
    std::vector<std::string> shipped;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      std::string extension = it->path().extension().string();
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (extension == ".sf2" && usable(it->path())) shipped.push_back(it->path().string());
    }
    if (!shipped.empty()) return *std::min_element(shipped.begin(), shipped.end());
  }
  for (const char* path : {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                           "/usr/share/sounds/sf2/TimGM6mb.sf2"})
    if (usable(path)) return path;
  return "";
}

double MidiMasterGain(int volume) {
  if (volume <= -127) return 0.0;
  volume = std::min(volume, 0);
  return std::pow(10.0, 2.0 * volume / 127.0);
}

int GGS4OpenDevice(int device, void* window) {
  (void)device;
  (void)window;
  MidiState& m = Midi();
  if (m.synth) return 0;
  std::string font = FindSoundFont();
  if (font.empty()) return kMidiNotOpen;
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(level, Quiet, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kMixRate);
  fluid_settings_setint(settings, "synth.cpu-cores", 1);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (!synth || fluid_synth_sfload(synth, font.c_str(), 1) == FLUID_FAILED) {
    if (synth) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return kMidiNotOpen;
  }
  m.probeSettings = new_fluid_settings();
  fluid_settings_setnum(m.probeSettings, "synth.sample-rate", kMixRate);
  fluid_settings_setint(m.probeSettings, "synth.polyphony", 16);
  m.probe = new_fluid_synth(m.probeSettings);
  Locked([&] {
    m.settings = settings;
    m.synth = synth;
    m.state = kMidiStopped;
  });
  SetExtraAudioSource(Render);
  return 0;
}

void GGS4CloseDevice() {
  MidiState& m = Midi();
  if (!m.synth) return;
  SetExtraAudioSource(nullptr);
  Locked([&] {
    DropPlayer(m);
    delete_fluid_synth(m.synth);
    delete_fluid_settings(m.settings);
    m.synth = nullptr;
    m.settings = nullptr;
    m.songs.clear();
    m.current.reset();
    m.state = kMidiStopped;
  });
  if (m.probe) delete_fluid_synth(m.probe);
  if (m.probeSettings) delete_fluid_settings(m.probeSettings);
  m.probe = nullptr;
  m.probeSettings = nullptr;
}

int GGS4AddListFromMemory(const void* bytes, int size, int option, int item) {
  (void)option;
  MidiState& m = Midi();
  if (!m.synth) return kMidiNotOpen;
  if (!bytes || size <= 0) return 1;
  auto song = std::make_shared<Song>();
  song->bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  if (!ReadMidiTiming(song->bytes.data(), song->bytes.size(), song->timing)) return 1;
  if (song->timing.lengthTicks <= 0 || !PlayerTakes(m, song->bytes)) return 1;
  Locked([&] { m.songs[item] = song; });
  return 0;
}

void GGS4DeleteListItem(int item) {
  Locked([&] { Midi().songs.erase(item); });
}

void GGS4ClearList() {
  Locked([&] { Midi().songs.clear(); });
}

int GGS4Play(int option, int item, int startMs, int fadeInMs, int keyShift) {
  (void)fadeInMs;
  MidiState& m = Midi();
  if (!m.synth) return kMidiNotOpen;
  OpenAudioOutputWithWindow();
  int result = 0;
  Locked([&] {
    auto found = m.songs.find(item);
    if (found == m.songs.end()) {
      // A song asked for in place of the one playing, which the list does not hold (missing or
      // refused), leaves silence rather than the earlier song.
      DropPlayer(m);
      SilenceNotes(m);
      m.state = kMidiStopped;
      result = 1;
      return;
    }
    DropPlayer(m);
    fluid_synth_system_reset(m.synth);
    m.current = found->second;
    m.currentItem = item;
    m.keyShift = std::clamp(keyShift, -24, 24) + m.masterPitch;
    m.player = new_fluid_player(m.synth);
    if (!m.player ||
        fluid_player_add_mem(m.player, m.current->bytes.data(), m.current->bytes.size()) !=
            FLUID_OK) {
      DropPlayer(m);
      m.state = kMidiStopped;
      result = 1;
      return;
    }
    fluid_player_set_playback_callback(m.player, HandleEvent, nullptr);
    m.looping = (option & 1) != 0;
    fluid_player_set_loop(m.player, m.looping ? -1 : 0);
    fluid_player_set_tempo(m.player, FLUID_PLAYER_TEMPO_INTERNAL, m.tempo);
    fluid_player_play(m.player);
    m.pendingSeek = -1;
    if (startMs > 0) {
      long long tick = m.current->timing.MsToTicks(startMs);
      if (tick < m.current->timing.lengthTicks) m.pendingSeek = static_cast<int>(tick);
    }
    m.state = kMidiPlaying;
    m.tailFrames = 0;
  });
  return result;
}

void GGS4Stop(int fadeOutMs) {
  (void)fadeOutMs;
  MidiState& m = Midi();
  Locked([&] {
    DropPlayer(m);
    SilenceNotes(m);
    m.state = kMidiStopped;
  });
}

void StopMidiAtOnce() {
  MidiState& m = Midi();
  Locked([&] {
    DropPlayer(m);
    // The reverb and chorus still ring after the voices end: the reset clears them too.
    if (m.synth) fluid_synth_system_reset(m.synth);
    m.tailFrames = 0;
    m.pendingSeek = -1;
    m.state = kMidiStopped;
  });
}

void GGS4Pause() {
  MidiState& m = Midi();
  Locked([&] {
    if (m.state != kMidiPlaying || !m.player) return;
    fluid_player_stop(m.player);
    SilenceNotes(m);
    m.state = kMidiPaused;
  });
}

void GGS4Restart() {
  MidiState& m = Midi();
  Locked([&] {
    if (m.state != kMidiPaused || !m.player) return;
    fluid_player_play(m.player);
    m.state = kMidiPlaying;
  });
}

void GGS4SetMasterTempo(float tempo) {
  MidiState& m = Midi();
  Locked([&] {
    if (!(tempo > 0.0f)) return;
    m.tempo = std::clamp(tempo, 0.01f, 100.0f);
    if (m.player) fluid_player_set_tempo(m.player, FLUID_PLAYER_TEMPO_INTERNAL, m.tempo);
  });
}

void GGS4SetMasterVolume(int volume) {
  Locked([&] { Midi().gain = static_cast<float>(MidiMasterGain(volume)); });
}

void GGS4SetMasterPitch(int semitones) {
  Locked([&] { Midi().masterPitch = std::clamp(semitones, -24, 24); });
}

void GGS4GetPlayerStatus(void* buffer, int size) {
  if (!buffer || size <= 0) return;
  MidiPlayerStatus status;
  MidiState& m = Midi();
  Locked([&] {
    status.state = m.state;
    status.tempoThousandths = static_cast<int32_t>(std::lround(m.tempo * 1000));
    status.item = m.currentItem;
    if (m.player && m.state == kMidiPlaying && fluid_player_get_status(m.player) == FLUID_PLAYER_DONE)
      m.state = kMidiStopped;
    status.state = m.state;
    if (m.player && m.current && m.state != kMidiStopped) {
      // A jump not yet taken by the player (it takes it at its next step) is where the song is.
      int tick = m.pendingSeek >= 0 ? m.pendingSeek : fluid_player_get_current_tick(m.player);
      if (m.current->timing.lengthTicks > 0) tick = static_cast<int>(
          std::min<long long>(tick, m.current->timing.lengthTicks));
      status.positionTicks = tick;
      status.positionMs = Saturated(m.current->timing.TicksToMs(tick));
    }
  });
  std::memcpy(buffer, &status, std::min<std::size_t>(size, sizeof status));
}

int GGS4GetSmfInformation(void* buffer, int size, int item) {
  MidiState& m = Midi();
  if (!m.synth) return kMidiNotOpen;
  MidiSongInformation information;
  bool found = false;
  Locked([&] {
    auto it = m.songs.find(item);
    if (it == m.songs.end()) return;
    const MidiTiming& timing = it->second->timing;
    information.format = timing.format;
    information.lengthMs = Saturated(timing.LengthMs());
    information.lengthTicks = Saturated(static_cast<double>(timing.lengthTicks));
    information.division = timing.division;
    information.trackCount = timing.trackCount;
    information.firstTempo = timing.tempos.front().microsecondsPerQuarter;
    information.tempoChanges = static_cast<int32_t>(timing.tempos.size());
    found = true;
  });
  if (!found) return 1;
  if (buffer && size > 0)
    std::memcpy(buffer, &information, std::min<std::size_t>(size, sizeof information));
  return 0;
}

}  // namespace kit
