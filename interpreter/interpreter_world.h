// What the interpreter and the variable store use of the subsystems around them: the current
// map and its events, the characters, the keyboard text entry, the message and choice windows,
// text-code expansion, system variables and strings, and the error reporter. The owners of those
// subsystems install a world that reaches their objects; until then (and in tests that need
// none) the default world stands for a game without a map: no events, no characters, reads of
// system variables give 0 and reports go to the error reporter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/event_command.h"

class EventInterpreter;
class VariableStore;

// A download as the download command hands it to the download job.
struct DownloadRequest {
  std::string Url;
  std::string TargetFolder;
  bool TextOnly = false;
  // A string variable that receives the text (1 or more), -5 or -2 for a zip archive to unpack;
  // any other value saves the file.
  int32_t ResultVariable = 0;
  // The interpreter whose DownloadWait is 1 while the job runs; 0 for none.
  int64_t StatusTarget = 0;
  bool Post = false;
  std::string PostText;
  // The received text is in the game's code page and is turned into UTF-8.
  bool ConvertText = true;
};

// What starting a download gives.
enum DownloadStartResult : int {
  kDownloadRefused = 0,     // a download is running already
  kDownloadStarted = 1,     // started, or failed and ended at once (reported then)
  kDownloadNoFileName = 2,  // the address names no file (reported then)
};

// A map event, the hero or a follower, as character properties read and write it. Positions are
// in half cells.
class CharacterAccess {
 public:
  virtual ~CharacterAccess() = default;
  virtual int32_t HalfCellX() const = 0;
  virtual int32_t HalfCellY() const = 0;
  virtual void SetHalfCellX(int32_t value) = 0;
  virtual void SetHalfCellY(int32_t value) = 0;
  // Pixels the character is drawn above the ground.
  virtual int32_t Height() const = 0;
  virtual void SetHeight(int32_t value) = 0;
  // The first entry of the shadow list; 0 when the list is empty.
  virtual int32_t ShadowNumber() const = 0;
  // Makes value the first entry of the shadow list (an empty list gets one entry).
  virtual void SetShadowNumber(uint8_t value) = 0;
  virtual int32_t Direction() const = 0;
  virtual void SetDirection(int32_t direction) = 0;
  virtual bool HasEightDirectionGraphic() const = 0;
  virtual int32_t PixelOffsetX() const = 0;
  virtual int32_t PixelOffsetY() const = 0;
  virtual void ShiftByPixels(int32_t dx, int32_t dy) = 0;
  virtual std::string GraphicName() const = 0;
  virtual void SetGraphicName(const std::string& name) = 0;
};

class InterpreterWorld {
 public:
  virtual ~InterpreterWorld() = default;

  // The current map's ID; -1 when no map is loaded.
  virtual int32_t CurrentMapId() { return -1; }
  // The current map's events, by their index in the map's event list.
  virtual int MapEventCount() { return 0; }
  virtual int32_t MapEventId(int index) { (void)index; return -1; }
  virtual bool MapEventStartRequested(int index) { (void)index; return false; }
  // The event fades out (its erase counter is not -1).
  virtual bool MapEventBeingErased(int index) { (void)index; return false; }
  // Trigger kind of the event's active page.
  virtual int MapEventTriggerKind(int index) { (void)index; return 0; }
  virtual void ClearMapEventStartRequest(int index) { (void)index; }
  virtual void TurnMapEventToHero(int index) { (void)index; }
  // The command list of the event's active page; nullptr when it has none.
  virtual const std::vector<EventCommand>* MapEventCommands(int index) {
    (void)index;
    return nullptr;
  }
  // The index of an event ID in the current map's data; -1 when no event has it.
  virtual int FindMapEventIndex(int32_t eventId) { (void)eventId; return -1; }
  virtual void RestoreMapEventFacing(int index) { (void)index; }
  virtual bool MapRefreshRequested() { return false; }
  virtual void RequestMapRefresh() {}
  // Refreshes every event page and runner and clears the refresh request.
  virtual void RefreshMapEvents() {}
  virtual bool MapIsScrolling() { return false; }

  // Move routes: whether the character that a command's character operand names still runs
  // one; whether the hero, a follower or a map event does; clearing their wait flags.
  virtual bool CharacterRunsMoveRoute(EventInterpreter& interpreter, int32_t operand) {
    (void)interpreter;
    (void)operand;
    return false;
  }
  // The ID of the character that a character operand names (what this-event numbers mean
  // inside a move route given to it); false when it names nobody.
  virtual bool CharacterId(EventInterpreter& interpreter, int32_t operand, int32_t& id) {
    (void)interpreter;
    (void)operand;
    (void)id;
    return false;
  }
  virtual bool AnyMoveRouteRunning() { return false; }
  virtual void ClearMoveRouteWaits() {}

  // Characters for the property numbers: a map event of the current map by ID, and the party
  // (0 the hero, m >= 1 follower m); nullptr for nobody.
  virtual CharacterAccess* MapEventCharacter(int32_t eventId) { (void)eventId; return nullptr; }
  virtual CharacterAccess* PartyMember(int32_t member) { (void)member; return nullptr; }

  // System variables and system strings of the store's system state.
  virtual int32_t GetSystemVariable(VariableStore& store, int32_t number) {
    (void)store;
    (void)number;
    return 0;
  }
  virtual void SetSystemVariable(VariableStore& store, int32_t number, int32_t value) {
    (void)store;
    (void)number;
    (void)value;
  }
  virtual std::string GetSystemString(VariableStore& store, int32_t number) {
    (void)store;
    (void)number;
    return std::string();
  }
  virtual void SetSystemString(VariableStore& store, int32_t number, const std::string& value) {
    (void)store;
    (void)number;
    (void)value;
  }

  // The keyboard text entry of the kit: its state (0 still typing, 2 cancelled, any other value
  // confirmed), the entered text, and its removal. Whether the poll forced an Enter (automatic
  // input) or saw Escape pressed.
  virtual int TextEntryState(int32_t handle) { (void)handle; return 2; }
  virtual std::string TextEntryText(int32_t handle) { (void)handle; return std::string(); }
  virtual void DeleteTextEntry(int32_t handle) { (void)handle; }
  virtual bool ForcedEnter() { return false; }
  virtual bool EscapePressed() { return false; }

  // The key-input wait of an interpreter.
  virtual void PollKeyInput(EventInterpreter& interpreter) { (void)interpreter; }

  // The message and choice windows close without a result.
  virtual void CloseMessageWindow() {}
  virtual void CloseChoiceWindow() {}
  // A screen transition runs and holds the interpreters; cancelling it.
  virtual bool TransitionHoldsInterpreters() { return false; }
  virtual void CancelTransition() {}

  // Text codes: the text with its control codes expanded for the running event.
  virtual std::string ExpandTextCodes(const std::string& text, int32_t eventId,
                                      int32_t commonEventId, int32_t mapId,
                                      bool substitutionOnly) {
    (void)eventId;
    (void)commonEventId;
    (void)mapId;
    (void)substitutionOnly;
    return text;
  }
  // The chain of callers of an interpreter as text, innermost first when asked.
  virtual std::string FormatEventCallStack(const EventInterpreter* interpreter,
                                           bool innermostFirst);

  // Starts a download; a game without downloads refuses every one.
  virtual int StartDownload(const DownloadRequest& request) {
    (void)request;
    return kDownloadRefused;
  }

  // The three-line error report of event commands.
  virtual void Report(const std::string& line1, const std::string& line2,
                      const std::string& line3);
};

// The installed world; the default one until SetInterpreterWorld installs another.
InterpreterWorld& TheInterpreterWorld();
// Installs a world (nullptr puts the default back). The world must outlive its use.
void SetInterpreterWorld(InterpreterWorld* world);

// Reports through the world's error reporter.
void ReportEventError(const std::string& line1, const std::string& line2 = std::string(),
                      const std::string& line3 = std::string());
