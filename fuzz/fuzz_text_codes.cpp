// A text of a game's author with its control codes: scanned, expanded for an event (display codes
// kept or turned into escapes, with the prefix and suffix and the "@" line), and the escapes of
// the result turned back into text as a picture and a saved text read them. The first byte
// chooses the options; the text follows.
#include <string>
#include <vector>

#include "base/load_buffer.h"
#include "base/save_buffer.h"
#include "base/text_escapes.h"
#include "data/database.h"
#include "fuzz/fuzz_support.h"
#include "interpreter/variable_store.h"
#include "screen/text_codes.h"
#include "tests/support/database_writer.h"
#include "tests/support/interpreter_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::BeginRun();
  // A game with variables, spare banks, two common events and a User DB whose texts hold codes.
  static testsupport::InterpreterHarness harness;
  static bool prepared = [] {
    UserDb = testsupport::BuildDatabase(
        {testsupport::DbTypeBuilder("Items")
             .Number("Price")
             .Text("Note")
             .Row("Herb")
             .Row("\\c[2]Sword", {int32_t{120}, std::string("\\s[1]\\v[0]")})},
        kUserDbKind);
    harness.SetCommonEvents({{}, {}});
    harness.SizeNumericBank(0, 100);
    harness.SizeNumericBank(5, 10);
    return true;
  }();
  (void)prepared;
  const uint8_t options = data[0];
  StringsAreUtf8 = (options & 32) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The variables a text may name, set from the text itself, so that substituted values hold
  // codes of their own.
  TheVariableStore.SetString(variable_number::kStringFirst, text.substr(0, text.size() / 2));
  TheVariableStore.SetString(variable_number::kStringFirst + 1, "\\s[0]");
  std::vector<int> codes, positions;
  ScanTextCodes(text, codes, positions, options & 1);
  const std::string expanded = ExpandTextCodes(text, 2, 1, 3, options & 1, options & 2, "\\c[1]",
                                               "\\E", options & 4);
  EscapesToText(expanded);
  EscapesToTextForPicture(expanded);
  RestoreBackslashes(expanded);
  UpgradeSavedText(text, options & 8 ? 100 : SaveBuffer::kCurrentSaveFormat, options & 16);
  UpgradeLegacyEscapes(text);
  return 0;
}
