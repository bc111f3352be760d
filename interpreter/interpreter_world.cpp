/*
 * Gives the interpreter a replaceable way to reach the systems around it, with default answers for
 * error reports, text entry, text codes and the call-stack text. Calls go to the installed world,
 * or to a default one built on first use when the installed pointer is null. Text entry passes
 * straight to the kit, with its failure values turned into the ones the interpreter expects.
 */
#include "interpreter/interpreter_world.h"

#include <vector>

#include "base/error_report.h"
#include "catalogue/format_text.h"
#include "interpreter/event_interpreter.h"
#include "platform/text_input.h"
#include "screen/text_codes.h"

namespace interpreter_world_detail {

InterpreterWorld* installedWorld = nullptr;

// Never destroyed, so that interpreters destroyed at process exit can still reach it.
InterpreterWorld& DefaultWorld() {
  static InterpreterWorld* world = new InterpreterWorld();
  return *world;
}

}  // namespace interpreter_world_detail

namespace {

std::string CallStackLine(const EventInterpreter& interpreter) {
  bool mapEvent = interpreter.EventId != -1;
  bool commonEvent = interpreter.CommonEventId != -1;
  int32_t line = interpreter.Children.empty() ? interpreter.Line : interpreter.Line - 1;
  // The temporary strings behind c_str() live until the end of this full expression, so they must
  // stay inside the call.
  return FormatText("%s%s%s%s%s line%d", mapEvent ? "Ev" : "",
                    mapEvent ? std::to_string(interpreter.EventId).c_str() : "",
                    mapEvent ? " " : "", commonEvent ? "Common" : "",
                    commonEvent ? std::to_string(interpreter.CommonEventId).c_str() : "", line);
}

}  // namespace

// Only the pointer is kept: the caller still owns the world, and a replaced one is not deleted.
void SetInterpreterWorld(InterpreterWorld* world) {
  interpreter_world_detail::installedWorld = world;
}

void ReportEventError(const std::string& line1, const std::string& line2,
                      const std::string& line3) {
  // The lambda holds the three strings by reference and looks up the world only when it runs.
  ReportThroughScope(line1, [&] { TheInterpreterWorld().Report(line1, line2, line3); });
}

void InterpreterWorld::Report(const std::string& line1, const std::string& line2,
                              const std::string& line3) {
  TestPlayError(true, line1, line2, line3);
}

int32_t InterpreterWorld::CreateTextEntry(int32_t maxLength, bool cancelAllowed,
                                          const std::string& initialText) {
  int handle = kit::CreateTextInput(maxLength, cancelAllowed);
  // The kit signals failure with -1, while callers expect 0 for no entry.
  if (handle == -1) return 0;
  kit::SetTextInputText(handle, initialText);
  kit::MakeTextInputActive(handle);
  return handle;
}

// An entry that no longer exists counts as cancelled.
int InterpreterWorld::TextEntryState(int32_t handle) {
  int state = kit::GetTextInputState(handle);
  return state < 0 ? 2 : state;
}

std::string InterpreterWorld::TextEntryText(int32_t handle) { return kit::GetTextInputText(handle); }

void InterpreterWorld::DeleteTextEntry(int32_t handle) { kit::DeleteTextInput(handle); }

std::string InterpreterWorld::ExpandTextCodes(const std::string& text, int32_t mapEventNumber,
                                              int32_t commonEventNumber, int32_t mapNumber,
                                              bool substitutionOnly, bool wrap,
                                              const std::string& prefix,
                                              const std::string& suffix, bool atLine) {
  // The leading :: selects the free function; without it the member would call itself.
  return ::ExpandTextCodes(text, mapEventNumber, commonEventNumber, mapNumber, substitutionOnly,
                           wrap, prefix, suffix, atLine);
}

// Innermost first climbs from the given interpreter to its outermost caller. The other order finds
// that caller, then follows the last child down to the deepest one, so it can go past the given
// interpreter. If A called B and B called C, asking for B gives B, A or A, B, C.
std::string InterpreterWorld::FormatEventCallStack(const EventInterpreter* interpreter,
                                                   bool innermostFirst) {
  if (!interpreter) return std::string();
  std::vector<const EventInterpreter*> chain;
  if (innermostFirst) {
    for (const EventInterpreter* link = interpreter; link; link = link->ParentInterpreter()) {
      chain.push_back(link);
    }
  } else {
    const EventInterpreter* outermost = interpreter;
    while (const EventInterpreter* parent = outermost->ParentInterpreter()) outermost = parent;
    for (const EventInterpreter* link = outermost; link;
         link = link->Children.empty() ? nullptr : &link->Children.back()) {
      chain.push_back(link);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) text += innermostFirst ? " <- \r\n" : " -> \r\n";
    text += CallStackLine(*chain[i]);
  }
  return text;
}
