// The event interpreter: runs one event's command list frame by frame. The main interpreter
// (interpreter/main_interpreter.h) runs ordinary events one at a time and picks the next one
// itself; common-event runners and parallel map-event pages hold interpreters of their own; a
// called common event runs as a child of its caller.
//
// Interpreters are value types: a state snapshot copies them whole. Nothing outside refers to an
// interpreter by address: the windows waiting for input, the download job and a child's link to
// its caller hold an InterpreterHandle, and FindInterpreter gives the live interpreter of a
// handle or nullptr once it is gone (the engine state's RunningInterpreter and its message and
// choice owners are handles too).
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "data/common_event.h"
#include "data/event_command.h"
#include "state/interpreter_registry.h"

class CharacterAccess;
class EventInterpreter;

// Commands run by all interpreters in one frame before the runaway guard reports and waits.
inline constexpr int32_t kRunawayCommandLimit = 5000000;
// Frames the runaway guard makes the interpreter wait.
inline constexpr int32_t kRunawayWaitFrames = 3;
inline constexpr int kBranchSlotCount = 500;
// Branch slots that Reset and StartCommands clear (the deeper ones keep their values).
inline constexpr int kClearedBranchSlots = 50;
// The branch-slot value that marks that no branch of the group is pending.
inline constexpr int32_t kNoPendingBranch = -100;
// WaitCharacter when no move route is waited for.
inline constexpr int32_t kNoWaitCharacter = -1000;
// Variable numbers below this are literals.
inline constexpr int32_t kFirstVariableNumber = 1000000;
// The count pushed for an endless loop.
inline constexpr int32_t kEndlessLoopCount = 2000000000;

// Which command list an interpreter runs. Lists are named by their owner, never by address, so
// growing the common-event table or copying the interpreter cannot leave it pointing at freed
// storage: kOwn is the interpreter's OwnCommands, kCommonEvent the list of common event Index.
struct CommandListRef {
  enum Kind : uint8_t { kNone, kOwn, kCommonEvent };
  Kind ListKind = kNone;
  int32_t Index = -1;

  bool IsNone() const { return ListKind == kNone; }
  friend bool operator==(const CommandListRef&, const CommandListRef&) = default;
};

// The saved fields of an interpreter, in their saved order. EventInterpreter adds its identity
// and its behaviour on top; copying these is what copying an interpreter means.
struct EventInterpreterFields {
  bool IsMain = false;
  int32_t CallDepth = 0;
  int32_t Line = -1;
  bool WaitingForWindow = false;
  bool WaitingForMoves = false;
  bool WaitingForKey = false;
  int32_t MapId = 0;
  int32_t EventId = -1;
  int32_t CommonEventId = -1;
  int32_t WaitFrames = 0;
  // Child interpreters of called common events; only the last one runs. Elements never move.
  std::list<EventInterpreter> Children;
  // The caller of a child; 0 otherwise.
  InterpreterHandle Parent = 0;
  std::array<int32_t, kBranchSlotCount> BranchSlots{};
  CommandListRef Commands;
  std::vector<EventCommand> OwnCommands;
  // Main interpreter: numbers of the common events whose start kind is 1, in table order.
  std::vector<int32_t> QueuedCommonEvents;
  std::vector<int32_t> LoopIndents;
  std::vector<int32_t> LoopCounts;
  int32_t KeyboardKeyMemory = 0;
  int32_t PadButtonMemory = 0;
  // Kit handle of an open keyboard text entry. Only the interpreter that opened the entry holds
  // it: a copy carries 0, so destroying a copy never ends the live entry.
  int32_t TextInputHandle = 0;
  int32_t TextInputTarget = 0;
  std::string TextInputText;
  int32_t TextInputKeepOnEscape = 0;
  int32_t KeyInputDevice = 0;
  // Nonzero while a download started with the wait option runs; the download job names the
  // interpreter by Handle() and writes this through FindInterpreter.
  int32_t DownloadWait = 0;
  int32_t WaitCharacter = kNoWaitCharacter;
  int32_t IsParallel = 0;
  int32_t ReturnTarget = 0;
  int32_t ReturnSource = 0;
  bool WaitScroll = false;
};

class EventInterpreter : public EventInterpreterFields {
 public:
  EventInterpreter();
  EventInterpreter(const EventInterpreter& other);
  EventInterpreter(EventInterpreter&& other) noexcept;
  EventInterpreter& operator=(const EventInterpreter& other);
  EventInterpreter& operator=(EventInterpreter&& other) noexcept;
  ~EventInterpreter();

  InterpreterHandle Handle() const { return handle_; }
  // The caller of a child, nullptr for an interpreter of its own.
  EventInterpreter* ParentInterpreter() const { return FindInterpreter(Parent); }

  // Life cycle.
  void Begin(bool isMain);
  void Reset();
  // Runs a list from its first line. A list that is not this interpreter's OwnCommands is
  // copied into OwnCommands first.
  void StartCommands(const std::vector<EventCommand>& list, int32_t eventId, int32_t commonEventId);
  // Runs common event number's own list in place (no copy); nothing when there is no such
  // common event.
  void StartCommonEventCommands(int32_t number, int32_t eventId);
  bool IsRunning() const { return !Commands.IsNone(); }
  // Appends a child that runs common event number at this interpreter's depth + 1, with this
  // interpreter's IsMain, IsParallel and EventId; the child's caller is this interpreter.
  // nullptr when there is no such common event.
  EventInterpreter* StartChildCommonEvent(int32_t number);

  // One frame, called once per frame by the owner.
  void UpdateFrame();
  // The main interpreter's choice of the next list.
  void PickNextEvent();
  // The dispatcher: false when the current command waits for the next frame.
  bool ExecuteCommands();

  // The list being run (nullptr when idle, or when its owner no longer has it).
  const std::vector<EventCommand>* CommandList() const {
    if (Commands.ListKind == CommandListRef::kOwn) return &OwnCommands;
    return CommandListRef::kCommonEvent == Commands.ListKind ? CommonEventCommands() : nullptr;
  }
  // The command at Line of the list being run; an empty command (code 0) outside the list.
  const EventCommand& CurrentCommand() const {
    return currentCommand_ ? *currentCommand_ : CommandAtLine();
  }
  // Argument access for handlers: a missing argument reads 0 or the empty text.
  int32_t IntArgument(int index) const {
    const std::vector<int32_t>& arguments = CurrentCommand().IntArgs;
    return static_cast<std::size_t>(index) < arguments.size() ? arguments[index] : 0;
  }
  const std::string& StringArgument(int index) const;

  // Operand access for every handler: the this-event and this-common-event numbers are
  // remapped to the running event, then the variable store is used.
  int32_t ResolveInt(int32_t number) {
    return number < kFirstVariableNumber ? number : ResolveVariable(number);
  }
  std::string ResolveString(int32_t number);
  void AssignInt(int32_t number, int32_t value);
  void AssignString(int32_t number, const std::string& value);
  // A text result stored as its destination's kind: a number variable receives the text's
  // leading decimal value, every other destination the text itself.
  void AssignText(int32_t number, const std::string& text);
  MoveRoute ResolveMoveRoute(const MoveRoute& route);
  // The character a character operand's value names: -3 to -7 the followers, -2 the hero, -1
  // the running map event, any other value the map event with that ID; nullptr for nobody
  // (below -7 too). id, when given, gets the character's ID (the operand, or the running
  // event's ID for -1).
  CharacterAccess* ResolveCharacter(int32_t operand, int32_t* id = nullptr);
  bool OpenChoices(const EventCommand& command);
  // Hands a finished message to the message window: this interpreter waits until it closes.
  void SetMessageText(std::string text);
  void PollKeyInput();

  // List walks and ends.
  void EndEvent();
  bool SkipToSameIndent();
  void ContinueLoop();
  void BreakLoop();
  // Deletes an open keyboard text entry without handing any text back (the interpreter is being
  // restarted or overwritten).
  void AbandonTextEntry();
  // The same for this interpreter and every child at every depth: a game that is replaced
  // hands no text to the game that follows it.
  void AbandonTextEntries();
  // Draws the keyboard text-entry box of the innermost running child, when one is open.
  void DrawTextEntry();

  // Command handlers, by code (see the command table).
  bool CmdNotBuilt();
  bool CmdMessage();
  bool CmdChoices();
  bool CmdCloseChoices();
  bool CmdCloseMessage();
  bool CmdDebugText();
  bool CmdClearDebugText();
  bool CmdVariableCondition();
  bool CmdStringCondition();
  bool CmdVariableOperation();
  bool CmdStringOperation();
  bool CmdKeyInput();
  bool CmdVariableOperationPlus();
  bool CmdAutoInput();
  bool CmdInputControl();
  bool CmdMove();
  bool CmdSound();
  bool CmdSynthVoice();
  bool CmdPicture();
  bool CmdColour();
  bool CmdTransitionSetting();
  bool CmdPrepareTransition();
  bool CmdExecuteTransition();
  bool CmdLoopStart();
  bool CmdBreakLoop();
  bool CmdAbortEvent();
  bool CmdEraseEvent();
  bool CmdReturnToTitle();
  bool CmdEndGame();
  bool CmdContinueLoop();
  bool CmdFreezeScreen();
  bool CmdResumeScreen();
  bool CmdLoopCount();
  bool CmdWait();
  bool CmdMoveRoute();
  bool CmdWaitForMoves();
  bool CmdCallCommonEvent();
  bool CmdReserveEvent();
  bool CmdJumpToLabel();
  bool CmdSaveLoad();
  bool CmdLoadVariable();
  bool CmdSaveVariable();
  bool CmdAllowAutonomousMoves();
  bool CmdHaltAutonomousMoves();
  bool CmdChipSetting();
  bool CmdSwitchTileset();
  bool CmdOverwriteChips();
  bool CmdDatabase();
  bool CmdDatabaseCsv();
  bool CmdDatabaseInsertData();
  bool CmdDownload();
  bool CmdCharacterOperation();
  bool CmdMapEffect();
  bool CmdScrollScreen();
  bool CmdEffect();
  bool CmdCallCommonEventByName();
  bool CmdCaseStart();
  bool CmdCaseElse();
  bool CmdBlockEnd();
  bool CmdBranchEnd();
  bool CmdFileOperation();
  bool CmdRestartProgram();
  bool CmdStopEvent();
  bool CmdExtended();

 private:
  friend class EventInterpreterTestAccess;

  int32_t ResolveVariable(int32_t number);
  // The variable operation past its plain integer form (tried already when plainFormTried).
  bool RunVariableOperation(const EventCommand& command, bool plainFormTried);
  // The variable operation into a string place: X's text (and Y's), expanded, set or appended.
  void AssignOperationText(int32_t destination, uint32_t flags);
  // The string operation's queries and file reading into r, its file writing and its folder
  // listing into r; false when the path was refused (after the report), so nothing is stored.
  bool RunStringQuery(const std::string& s, bool hasMode, int32_t mode, std::string& r);
  bool WriteTextFileOperation(const std::string& s, const std::string& content, bool bom);
  bool ListFolderOperation(const std::string& s, std::string& r);
  // The string operation's steps over the state they share: the source read (a keyboard entry
  // opened; a value when the command ends there, as its result), the operation into the result
  // and the destination's text (false when nothing is stored), and the operations that cut.
  struct StringOperationState;
  std::string ExpandStringOperationText(const std::string& text);
  std::optional<bool> ReadStringSource(StringOperationState& op);
  std::optional<bool> OpenStringEntry(StringOperationState& op);
  bool ApplyStringOperation(StringOperationState& op);
  void CutLastCharacter(StringOperationState& op);
  void TakeFirstLine(StringOperationState& op);
  void CutFirstCharacter(StringOperationState& op);
  const EventCommand& CommandAtLine() const;
  const std::vector<EventCommand>* CommonEventCommands() const {
    if (Commands.Index < 0 || Commands.Index >= CommonEvents.Count()) return nullptr;
    return &CommonEvents[static_cast<std::size_t>(Commands.Index)].Commands;
  }
  // Points the children's caller link at this interpreter.
  void AdoptChildren();
  void DestroyChildrenDeepestFirst();
  // Logs a write to a watched variable into the debug window's text.
  void WatchVariable(int32_t number, const std::string& valueText) const;
  // An interpreter destroyed with its text entry open ends the entry as cancelled.
  void EndTextEntryOnDestroy();
  // Ends an open text entry as cancelled: the destination gets back what it is handed.
  void CancelTextEntry();
  void RecordRunningPosition() const;
  // Stop request of the main interpreter: ends the event, its children and every wait.
  void HandleStopRequest();
  // Step 3 of the frame: runs the last child and takes its return value.
  bool RunChildren();
  // Step 4: a keyboard text entry; true while it holds the interpreter.
  bool UpdateTextEntry();
  // Step 5: true while a wait holds the interpreter.
  bool WaitGateHolds();
  void ReportRunaway();
  // The calls: the arguments into the callee's self variables, then the child and its return
  // value.
  void PassCallArguments(int32_t index, int32_t flags);
  void StartCalledCommonEvent(int32_t index, int32_t flags);
  // One loop-stack operation of a label jump: kLeaveLoop pops both stacks, anything else
  // pushes indent and count.
  void ApplyLoopOperation(int32_t indent, int32_t count);

  // The command last dispatched from the list being run, kept after the frame loop has moved
  // Line on (a command that opened a window); CurrentCommand() when none was.
  const EventCommand& DispatchedCommand() const;

  InterpreterHandle handle_ = 0;
  // The command being dispatched; set only inside ExecuteCommands.
  const EventCommand* currentCommand_ = nullptr;
  // The line of the last command dispatched from the current list; -1 when none.
  int32_t dispatchedLine_ = -1;
  // Where the last walk of a kind went from a dispatched command: a loop end back to its start,
  // a case forward past its branch. The dispatcher forgets both whenever it takes its list
  // again, so they only ever name commands of the unchanged list it holds; a walk's end depends
  // on nothing else.
  struct WalkMemo {
    const EventCommand* From = nullptr;
    int32_t FromLine = -1;
    int32_t To = -1;
  };
  WalkMemo loopBack_;
  WalkMemo skipAhead_;
  // The memo's end for the command being dispatched at Line; false when it has none.
  bool RecalledWalk(const WalkMemo& memo) {
    if (!currentCommand_ || memo.From != currentCommand_ || memo.FromLine != Line) return false;
    Line = memo.To;
    return true;
  }
  // Remembers where the walk from the command being dispatched at fromLine went (Line).
  void RememberWalk(WalkMemo& memo, int32_t fromLine) {
    if (currentCommand_) memo = WalkMemo{currentCommand_, fromLine, Line};
  }
};

// The position text of every error report: the running event, its line and its callers.
std::string CurrentPositionText();
// The debug window's mark of the running position: " -->[MapEv../Common../..line]".
std::string DebugLocationSuffix();
// Appends a line (UTF-8) to the debug window's text in the game's code page and asks for it to
// be shown.
void AppendDebugWindowLine(const std::string& line);
// Logs an action on the watched pictures from first to last into the debug window, when it is
// open (action a catalogue key: "New", "Move", ...; a delay above 0 is added to it).
void LogPictureWatch(int32_t first, int32_t last, const char* action, int32_t delay);
// Makes CurrentPositionText the running event's position of the lower layers' reports.
void InstallInterpreterPosition();
// The kit's default font as a text entry draws with it, from the system state's text size at
// the window's magnification, the entry face and the thickness.
void ApplyTextEntryFont();

// The running position, recorded by every interpreter before it runs (read by reports when no
// interpreter is being dispatched).
extern int32_t RunningMapEventId;
extern int32_t RunningCommonEventId;
extern int32_t RunningLine;
