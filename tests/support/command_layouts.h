// The argument layouts of event commands, on top of CommandListBuilder: each helper appends one
// command with its integer and string arguments where the command keeps them, so a test reads
// like the event script it builds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/command_list_builder.h"

namespace testsupport {

// Calculation and assignment kinds of the variable operation.
enum class Calc : int32_t { Add = 0, Subtract = 1, Multiply = 2, Divide = 3, Modulo = 4, And = 5,
                            Random = 6 };
enum class Assign : int32_t { Set = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4,
                              Modulo = 5, AtLeast = 6, AtMost = 7, Absolute = 8, Angle = 9,
                              Sine = 10, Cosine = 11 };
// Bits of the variable operation's flag word besides its two kinds.
namespace variable_flag {
inline constexpr int32_t kValueLimit = 0x1;
inline constexpr int32_t kReal = 0x2;
inline constexpr int32_t kLeftLiteral = 0x4;
inline constexpr int32_t kRightLiteral = 0x8;
inline constexpr int32_t kDestinationIndirect = 0x10;
inline constexpr int32_t kLeftIndirect = 0x20;
inline constexpr int32_t kRightIndirect = 0x40;
inline constexpr int32_t kRange = 0x10000;
}  // namespace variable_flag
// The destination of the variable operation that names a Variable DB cell by arguments 5 to 7.
inline constexpr int32_t kVariableDbCellDestination = 1100000000;
// Source kinds, operations and flag bits of the string operation.
enum class StringSource : int32_t { Literal = 0, Operand = 1, Indirect = 2, Keyboard = 3,
                                    Empty = 4 };
enum class StringOp : int32_t { Assign = 0, Append = 1, FirstLine = 2, CutFirstLine = 3,
                                CutFirstCharacter = 4, Query = 5, WriteFile = 6, ListFolder = 7,
                                RemoveAll = 8, ReplaceAll = 9, PartBefore = 10, PartAfter = 11,
                                Base64 = 14 };
namespace string_flag {
inline constexpr int32_t kDestinationIndirect = 0x10;
inline constexpr int32_t kCancelAllowed = 0x1000;
inline constexpr int32_t kStartWithDestination = 0x2000;
// With assignment: control codes removed; with appending: the last character cut off.
inline constexpr int32_t kVariant = 0x40000;
}  // namespace string_flag
// Comparison kinds of conditions.
enum class Compare : int32_t { Greater = 0, GreaterOrEqual = 1, Equal = 2, LessOrEqual = 3,
                               Less = 4, NotEqual = 5, AllBits = 6 };

// One condition of a variable condition: left operand, right operand, kind, and whether the
// right operand is a literal taken as written.
struct Condition {
  int32_t Left = 0;
  int32_t Right = 0;
  Compare Kind = Compare::Equal;
  bool RightIsLiteral = true;
};

// A string argument of a call: a literal text (its text codes expanded by the call), or the
// string variable that holds it when Variable is not 0.
struct CallString {
  std::string Text;
  int32_t Variable = 0;
};

// The arguments of a call (210, 300): number operands, string arguments and, when not 0, the
// variable that receives the callee's return value.
struct CallArguments {
  std::vector<int32_t> Numbers;
  std::vector<CallString> Strings;
  int32_t ReturnTarget = 0;
};

// One condition of a string condition: the left string operand, the kind (0 equal, 1 not equal,
// 2 contains, 3 begins with) and the right text, or the string operand that holds it.
struct StringTest {
  int32_t Left = 0;
  int32_t Kind = 0;
  std::string Right;
  int32_t RightVariable = 0;
};

// Names of a database command's type, data entry and field; empty for "given by number".
struct DbNames {
  std::string Type = "", Data = "", Field = "";
};
// The database commands' flag word: the value source (250), the operation (250), the database
// (0 Variable, 1 System, 2 User DB) and the mode (250: 0 write, 1 read; 251: 0 import, 1 export;
// 252: 0 insert, 1 remove, 2 copy).
inline int32_t DbFlags(int32_t source, int32_t operation, int32_t database, int32_t mode) {
  return source | (operation << 4) | (database << 8) | (mode << 12);
}

class EventScript : public CommandListBuilder {
 public:
  // 103: a comment line.
  EventScript& Comment(const std::string& text);
  // 180: waits frames (a variable number or a literal).
  EventScript& Wait(int32_t frames);
  // 1002: stops the main interpreter's event.
  EventScript& StopEvent();
  // 121: destination = left (calculation) right, then combined by the assignment kind. Left and
  // right are literals unless the flags say they are variable numbers.
  EventScript& VariableOperation(int32_t destination, int32_t left, int32_t right,
                                 Assign assign = Assign::Set, Calc calc = Calc::Add,
                                 bool leftIsLiteral = true, bool rightIsLiteral = true);
  // 121 with its whole flag word: flags are variable_flag bits; extra are arguments 5 to 7 (the
  // range count, or the type, data and field of the Variable DB cell destination).
  EventScript& VariableOperationWord(int32_t destination, int32_t left, int32_t right,
                                     Assign assign, Calc calc, int32_t flags,
                                     std::vector<int32_t> extra = {});
  // 122: the source (operand: its variable, or the keyboard entry's length), the operation,
  // string argument 0 (the literal source) and 1 (the replacement), further flag bits; a mode of
  // 0 or more is given as argument 4.
  EventScript& StringOperation(int32_t destination, StringSource source, StringOp operation,
                               int32_t operand = 0, const std::string& literal = "",
                               const std::string& replacement = "", int32_t flags = 0,
                               int32_t mode = -1);
  // 111: up to 15 conditions; the first that holds gives its branch number.
  EventScript& VariableCondition(const std::vector<Condition>& conditions);
  // 401: the branch of a condition or choice with the given number; opens a deeper indent.
  EventScript& Case(int32_t branch);
  // 499: closes the indent of the current branch and ends the group.
  EventScript& EndBranch();
  // 170 / 179: a loop (endless, or count times); opens a deeper indent.
  EventScript& Loop();
  EventScript& LoopCount(int32_t count);
  // 498: closes the loop's indent.
  EventScript& EndLoop();
  // 171: leaves the innermost loop.
  EventScript& BreakLoop();
  // 210: calls common event number (500,000 + number) without arguments.
  EventScript& CallCommonEvent(int32_t number);
  // 210 with arguments: operand is a common-event operand (500,000 + number, 600,000 and up
  // relative) or a map-event ID (then page is argument 2).
  EventScript& Call(int32_t operand, const CallArguments& arguments = {});
  EventScript& CallMapEvent(int32_t eventId, int32_t page);
  // 300: calls the common event of a name (or the first one of a ".common" file).
  EventScript& CallByName(const std::string& name, const CallArguments& arguments = {},
                          bool expandName = false);
  // 211: reserves a common event (500,000 + number) or asks a map event to start.
  EventScript& ReserveEvent(int32_t operand, int32_t page = 0);
  // 212 / 213.
  EventScript& Label(const std::string& name);
  EventScript& JumpToLabel(const std::string& name);
  // 176: the next pass of the innermost loop.
  EventScript& ContinueLoop();
  // 420: the else case of a condition group (taken when no condition holds); opens an indent.
  EventScript& ElseCase();
  // 112: up to 15 string conditions.
  EventScript& StringCondition(const std::vector<StringTest>& tests);
  // 172, 173, 174, 175, 177, 178, 202.
  EventScript& AbortEvent();
  EventScript& EraseEvent(int32_t event, int32_t frames = 0);
  EventScript& ReturnToTitle();
  EventScript& EndGame();
  EventScript& FreezeScreen();
  EventScript& ResumeScreen();
  EventScript& WaitForMoves();
  // 240: the flags of a chip (an editor chip number, or a variable with a tile number), or
  // with kRestoreAllChipFlags every flag as loaded; 241: tileset (an operand); 242: a rectangle
  // of layer 1 to 3 overwritten with a chip (every value an operand but the chip, as in 240).
  static constexpr int32_t kRestoreAllChipFlags = -1000000;
  EventScript& ChipSetting(int32_t chip, int32_t flags = 0);
  EventScript& SwitchTileset(int32_t tileset);
  EventScript& OverwriteChips(int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t chip);
  // 1000 by operation (0 JPEG and 4 PNG screenshot, 1 folder, 2 copy, 3 delete with the names
  // in strings; 5 the extra wait, an operand) and 10001 by sub-command (its text in string 0).
  EventScript& FileOperation(int32_t operation, const std::string& name = "",
                             const std::string& second = "", int32_t milliseconds = 0);
  EventScript& Extended(int32_t subCommand, const std::string& text = "");
  // 250: the database operation, with its flag word (DbFlags) and the names of the type, data
  // entry and field; a name that is not empty sets its bit, and any name makes the command carry
  // the four strings that names need.
  EventScript& Database(int32_t type, int32_t data, int32_t field, int32_t flags, int32_t value,
                        const std::string& text = "", const DbNames& names = {});
  // 251 (rows from data, the file name with text codes) and 252 (count, or a copy's source).
  EventScript& DatabaseCsv(int32_t type, int32_t data, int32_t flags, int32_t rows,
                           const std::string& file, const DbNames& names = {});
  EventScript& DatabaseEntries(int32_t type, int32_t data, int32_t flags, int32_t count,
                               const DbNames& names = {});
  // 123: reads an input into target. kind is 0x000 (basic buttons) to 0x600 (touch); subKind
  // the sub-kind with the basic kind's test bits (0x10 confirm, 0x20 cancel, 0x40 sub); wait
  // waits for a nonzero result; an operand of kNoInputOperand or more (a key code, a pad button,
  // a touch index) is given as argument 3.
  static constexpr int32_t kNoInputOperand = -2147483647 - 1;
  EventScript& KeyInput(int32_t target, int32_t kind, int32_t subKind, bool wait,
                        int32_t operand = kNoInputOperand);
  // 125 and 126: the word (the kind in bits 28-31) and its operands.
  EventScript& AutoInput(int32_t word, int32_t first = 0, int32_t second = 0);
  EventScript& InputControl(int32_t word, int32_t operand = 0);
  // 101: a message (its text with codes). 102: choices, argument 1 packing the row count (bits
  // 0-3), the cancel field (bits 4-7: 0 cancel gives result 0, 1 no cancel, r + 2 cancel takes
  // row r) and the flags (bits 8-11: 1 left key, 2 right key, 4 a close request gives a result).
  // 104 and 105 close the choices and the message; 106 a debug text, 107 clears it.
  EventScript& Message(const std::string& text);
  EventScript& Choices(const std::vector<std::string>& rows, int32_t cancelField = 1,
                       int32_t flags = 0);
  EventScript& CloseChoices();
  EventScript& CloseMessage();
  EventScript& DebugText(const std::string& text);
  EventScript& ClearDebugText();
  // Any command by code, with its arguments after the code.
  EventScript& Command(int32_t code, std::vector<int32_t> arguments = {},
                       std::vector<std::string> strings = {});
};

// Flag words of the scene commands, built from their fields.
// 140: action (0 play, 1 load, 2 release, 3 release the idle sounds), kind (0 BGM, 1 BGS, 2 SE),
// the sound number and where it comes from (0 the word, 1 argument 3, 2 a file name).
inline int32_t SoundWord(int32_t action, int32_t kind, int32_t number = 0, int32_t source = 0) {
  return action | (kind << 4) | ((number & 0xFFFF) << 8) | (source << 24);
}
// 150: the picture command's fields.
struct PictureWord {
  int32_t Action = 0;    // 0 show, 1 move, 2 erase, 3 clear the delayed operations
  int32_t Source = 0;    // 0 file, 1 file from a string operand, 2 string, 3 window, 4 window
                         // text from a string operand
  int32_t Blend = 0;
  int32_t Anchor = 0;
  bool Relative = false;
  int32_t ZoomMode = 0;
  bool Range = false;
  bool FourCorners = false;
  bool BlendPlus100 = false;
  bool BlendPlus200 = false;
  int32_t Word() const {
    return Action | (Source << 4) | (Blend << 8) | (Anchor << 12) | ((Relative ? 1 : 0) << 16) |
           (ZoomMode << 20) | ((Range ? 1 : 0) << 24) | ((BlendPlus100 ? 1 : 0) << 25) |
           ((FourCorners ? 1 : 0) << 26) | ((BlendPlus200 ? 1 : 0) << 27);
  }
};
// 130's options: half cells, and the transition after the move (1, or 2 in two phases).
inline int32_t MoveOptions(bool halfCells, int32_t transition = 0) {
  return (halfCells ? 1 : 0) | (transition << 4);
}
// 270: kind, the party operation of kind 4, the graphic from a string variable.
inline int32_t CharacterOperationWord(int32_t kind, int32_t party = 0, bool fromString = false) {
  return kind | (party << 4) | (fromString ? 0x100 : 0);
}
// 280: strength, speed, action (0 vertical, 1 horizontal, 2 stop).
inline int32_t ShakeWord(int32_t strength, int32_t speed, int32_t action) {
  return strength | (speed << 4) | (action << 8);
}
// 281: kind (0 by a distance, 1 back to the hero, 2 lock, 3 unlock), speed, wait, pixels.
inline int32_t ScrollWord(int32_t kind, int32_t speed, bool wait = false, bool pixels = false) {
  return kind | (speed << 4) | (wait ? 0x100 : 0) | (pixels ? 0x200 : 0);
}
// 290: target (0 pictures, 1 a character, 2 the map, 3 the screen mask) and effect.
inline int32_t EffectWord(int32_t target, int32_t effect) { return target | (effect << 4); }

// Gives a 121 the prepared table the optimiser leaves: form 1 (a calculation, cells destination,
// X and Y) or 2 (a single operand, cells destination and source).
inline constexpr int32_t kPreparedCalculation = 1;
inline constexpr int32_t kPreparedSingle = 2;
void PrepareVariableOperation(EventCommand& command, int32_t form, Assign assign, Calc calc,
                              std::vector<int32_t*> cells);

// 121 as the editor writes the two simplest forms: a variable set to a literal, and 1 added.
inline EventScript& Set(EventScript& script, int32_t variable, int32_t value) {
  return script.VariableOperationWord(variable, value, 0, Assign::Set, Calc::Add, 0);
}
inline EventScript& AddOne(EventScript& script, int32_t variable) {
  return script.VariableOperationWord(variable, 1, 0, Assign::Add, Calc::Add, 0);
}

}  // namespace testsupport
