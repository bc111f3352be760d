#include "screen/text_codes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "base/text_conversions.h"
#include "base/text_escapes.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "platform/font.h"
#include "screen/picture_table.h"
#include "state/interpreter_globals.h"

namespace {

constexpr int kUtf8CodePage = 65001;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// The at-number line holds at most this many bytes after its "@".
constexpr std::size_t kAtNumberMaxBytes = 9;
constexpr int32_t kSystemVariableZero = 9000000;
// Working room kept between expansions; what a longer text needed beyond it is given back.
constexpr std::size_t kKeptRoom = std::size_t{8} << 20;

// Variable numbers of the substitution codes.
constexpr int32_t kVariableBase = 2000000;
constexpr int32_t kSpareBankStep = 100000;
constexpr int32_t kStringVariableBase = 3000000;
constexpr int32_t kSelfVariableBase = 1000000;
constexpr int32_t kCommonSelfBase = 15000000;
constexpr int32_t kSystemVariableBase = 9000000;
constexpr int32_t kSystemStringBase = 9900000;
constexpr const char* kErrorText = "<<ERROR>>";
// Database cells: ((base + type) x 10,000 + data) x 100 + field.
constexpr int32_t kUserDbBase = 1000;
constexpr int32_t kVariableDbBase = 1100;
constexpr int32_t kSystemDbBase = 1300;

// Wrapping 32-bit sums and products, as the original machine computed variable numbers.
int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Multiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// ---------------------------------------------------------------------------------------------
// The scanner.

struct WrittenForm {
  const char* text;
  int code;
  // Extra bytes that must exist after the form's last byte.
  int extra;
};

// The forms tried after a backslash and the given letter, in order; the first that matches wins.
std::vector<WrittenForm> FormsAfter(unsigned char letter) {
  switch (letter) {
    case '!': return {{"\\!", kCodeWaitConfirm, 0}};
    case '-': return {{"\\-[", kCodeNarrow, 0}};
    case '.': return {{"\\.", kCodeShortPause, 0}};
    case '<': return {{"\\<", kCodeRevealByCharacter, 0}};
    case '>': return {{"\\>", kCodeRevealAtOnce, 0}};
    case 'A': return {{"\\A+", kCodeAntialiasOn, 0}, {"\\A-", kCodeAntialiasOff, 0}};
    case 'E': return {{"\\E", kCodeEdgeOn, 0}};
    case 'N': return {{"\\N", kCodeEdgeOff, 0}};
    case '^': return {{"\\^", kCodeCloseByItself, 0}};
    case 'a': return {{"\\ax[", kCodeSetAcross, 0}, {"\\ay[", kCodeSetDown, 0}};
    case 'b': return {{"\\bx[", kCodeLineStart, 0}};
    case 'c':
      return {{"\\cself[", kCodeCommonSelfVariable, 0}, {"\\c[", kCodeColour, 0},
              {"\\cE[", kCodeEdgeColour, 0},           {"\\cS[", kCodeShadowColour, 0},
              {"\\cdb[", kCodeVariableDb, 0}};
    case 'f':
      return {{"\\f[", kCodeFontSize, 0}, {"\\font[", kCodeFont, 0},
              {"\\f+[", kCodeFontSizeChange, 0}};
    case 'i':
      return {{"\\i[", kCodeIcon, 0},         {"\\img[", kCodeImage, 0},
              {"\\iS[", kCodeIconNearest, 0}, {"\\imgS[", kCodeImageNearest, 0},
              {"\\isize[", kCodeIconSize, 0}};
    case 'm':
      return {{"\\m[", kCodeLineHeight, 0}, {"\\mx[", kCodeMoveAcross, 0},
              {"\\my[", kCodeMoveDown, 0}};
    case 'p': return {{"\\pic[", kCodePicture, 1}};
    case 'r': return {{"\\r[", kCodeRuby, 0}};
    case 's':
      return {{"\\s[", kCodeStringVariable, 0}, {"\\sdb[", kCodeSystemDb, 0},
              {"\\self[", kCodeSelfVariable, 0}, {"\\sh+", kCodeShadowOn, 0},
              {"\\sh-", kCodeShadowOff, 0},     {"\\sp[", kCodeTextSpeed, 0},
              {"\\space[", kCodeLineSpace, 0},  {"\\sys[", kCodeSystemVariable, 0},
              {"\\sysS[", kCodeSystemString, 0}};
    case 'u': return {{"\\udb[", kCodeUserDb, 0}};
    case 'w': return {{"\\wE[", kCodeEdgeWidth, 0}};
    default: return {};
  }
}

// The table above, built once per letter.
const std::vector<WrittenForm>& FormsFor(unsigned char letter) {
  static const std::array<std::vector<WrittenForm>, 256> table = [] {
    std::array<std::vector<WrittenForm>, 256> forms;
    for (int c = 0; c < 256; ++c) forms[c] = FormsAfter(static_cast<unsigned char>(c));
    return forms;
  }();
  return table[letter];
}

bool BeginsACode(unsigned char letter) { return letter == 'v' || !FormsFor(letter).empty(); }

bool IsSubstitutionCode(int code) { return code >= kCodeVariable && code <= kCodeSystemDb; }

// The scanner code of the backslash at i; 0 when a letter of a code follows without the rest.
int CodeAtBackslash(std::string_view text, std::size_t i) {
  const std::size_t len = text.size();
  auto byteAt = [&](std::size_t j) -> unsigned char {
    return j < len ? static_cast<unsigned char>(text[j]) : 0;
  };
  unsigned char letter = byteAt(i + 1);
  if (letter == '\\') return kCodeDoubleBackslash;
  if (letter == 'v') {
    if (i + 3 >= len) return 0;
    if (byteAt(i + 3) == '[') {
      unsigned char digit = byteAt(i + 2);
      return digit >= '1' && digit <= '9' ? kCodeVariable + (digit - '0') : 0;
    }
    return byteAt(i + 2) == '[' ? kCodeVariable : 0;
  }
  if (!BeginsACode(letter)) return kCodeStrayBackslash;
  for (const WrittenForm& form : FormsFor(letter)) {
    std::size_t size = std::strlen(form.text);
    if (i + size - 1 + form.extra >= len) continue;
    if (text.compare(i, size, form.text) == 0) return form.code;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The expansion.

// The text from the code being handled to the end, kept reversed so that bytes are cheaply put
// before it and taken off its front; a reversed index counts from the text's last byte. For
// finding a code's "]" without walking the text again, each "]" and each escape byte keeps where
// the walk from it, stepping over escapes by their length byte, first meets a "]". Every other
// byte shares the answer of the nearest such byte after it.
int64_t bytesHandled = 0;

class ReversedText {
 public:
  void Reserve(std::size_t size) { bytes_.reserve(size); }
  // Empties the text; its room is kept for the next pass unless it is large.
  void Clear() {
    bytes_.clear();
    marks_.clear();
    if (bytes_.capacity() > kKeptRoom) bytes_.shrink_to_fit();
    if (marks_.capacity() * sizeof(Mark) > kKeptRoom) marks_.shrink_to_fit();
  }
  std::size_t Size() const { return bytes_.size(); }
  // The byte at a forward offset from the front; 0 past the end.
  unsigned char At(std::size_t offset) const {
    return offset < bytes_.size() ? static_cast<unsigned char>(bytes_[bytes_.size() - 1 - offset])
                                  : 0;
  }
  void PushFront(std::string_view text) {
    bytesHandled += static_cast<int64_t>(text.size());
    for (std::size_t k = text.size(); k-- > 0;) {
      char c = text[k];
      if (c == ']' || c == kEscapeByte) AddMark(c);
      bytes_.push_back(c);
    }
  }
  void PopFront(std::size_t count) {
    count = std::min(count, bytes_.size());
    bytes_.resize(bytes_.size() - count);
    while (!marks_.empty() && static_cast<std::size_t>(marks_.back().index) >= bytes_.size()) {
      marks_.pop_back();
    }
  }
  // The forward offset of the first "]" the walk from the front meets; kNone when there is none.
  std::size_t CloseOffset() const {
    // Every mark lies at or below the front, so the last one answers for it.
    int32_t close = marks_.empty() ? -1 : marks_.back().close;
    return close < 0 ? kNone : bytes_.size() - 1 - static_cast<std::size_t>(close);
  }
  std::size_t EscapeSpanAt(std::size_t offset) const {
    std::size_t left = bytes_.size() - offset;
    if (left < 2) return left;
    return std::min<std::size_t>(left, std::max<std::size_t>(2, At(offset + 1) + std::size_t{1}));
  }
  // The text in forward order.
  void AppendTo(std::string& out) const {
    std::size_t start = out.size();
    out.resize(start + bytes_.size());
    std::reverse_copy(bytes_.begin(), bytes_.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
  }

 private:
  struct Mark {
    int32_t index;
    int32_t close;  // reversed index of the "]", -1 for none
  };

  // The byte c about to be put at the front: a "]" answers itself, an escape byte the answer of
  // the byte after the escape.
  void AddMark(char c) {
    int32_t index = static_cast<int32_t>(bytes_.size());
    int32_t close = -1;
    if (c == ']') {
      close = index;
    } else if (index > 0) {
      std::size_t span = std::max<std::size_t>(2, static_cast<unsigned char>(bytes_.back()) + 1u);
      if (span <= static_cast<std::size_t>(index)) close = CloseFrom(index - span);
    }
    marks_.push_back({index, close});
  }
  // The answer of the byte at a reversed index: that of the nearest mark at or below it.
  int32_t CloseFrom(std::size_t index) const {
    auto after = std::upper_bound(marks_.begin(), marks_.end(), index,
                                  [](std::size_t i, const Mark& mark) {
                                    return i < static_cast<std::size_t>(mark.index);
                                  });
    return after == marks_.begin() ? -1 : std::prev(after)->close;
  }

  std::string bytes_;
  std::vector<Mark> marks_;
};

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The decimal number at a forward offset, read as the C library reads one (leading blanks and a
// sign, up to the first byte that is not a digit, 0 for none), saturating at the int32 limits.
int32_t ReadDecimal(const ReversedText& text, std::size_t offset) {
  while (offset < text.Size() && IsBlank(text.At(offset))) ++offset;
  bool negative = false;
  if (text.At(offset) == '-' || text.At(offset) == '+') {
    negative = text.At(offset) == '-';
    ++offset;
  }
  int64_t value = 0;
  constexpr int64_t kSaturated = int64_t{INT32_MAX} + 1;
  while (offset < text.Size() && text.At(offset) >= '0' && text.At(offset) <= '9') {
    value = std::min(kSaturated, value * 10 + (text.At(offset) - '0'));
    ++offset;
  }
  if (negative) return static_cast<int32_t>(std::max<int64_t>(-value, INT32_MIN));
  return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

int32_t ReadDecimal(std::string_view text) {
  ReversedText reversed;
  reversed.PushFront(text);
  return ReadDecimal(reversed, 0);
}

void Report(const char* key, const std::string& line2, const std::string& line3) {
  TestPlayError(true, GetLocalizedText(std::string_view(key)), line2, line3);
}

// The missing-"]" message of a bracketed code.
const char* MissingCloseMessage(int code) {
  if (code > kCodeVariable && code < kCodeStringVariable) return "エラー：\\v?の「]」が見つかりません";
  switch (code) {
    case kCodeVariable: return "エラー：\\v[の「]」が見つかりません";
    case kCodeStringVariable: return "エラー：\\sの「]」が見つかりません";
    case kCodeSelfVariable: return "エラー：\\selfの「]」が見つかりません";
    case kCodeCommonSelfVariable: return "エラー：\\cselfの「]」が見つかりません";
    case kCodeSystemVariable: return "エラー：\\sysの「]」が見つかりません";
    case kCodeSystemString: return "エラー：\\sysSの「]」が見つかりません";
    case kCodeUserDb:
    case kCodeVariableDb:
    case kCodeSystemDb: return "エラー：\\?dbの「]」が見つかりません";
    case kCodeColour: return "エラー：\\cの「]」が見つかりません";
    case kCodeFont: return "エラー：\\fontの「]」が見つかりません";
    case kCodeFontSize: return "エラー：\\fの「]」が見つかりません";
    case kCodeLineHeight: return "エラー：\\mの「]」が見つかりません";
    case kCodeNarrow: return "エラー：\\-の「]」が見つかりません";
    case kCodeTextSpeed: return "エラー：\\spの「]」が見つかりません";
    case kCodeLineSpace: return "エラー：\\spaceの「]」が見つかりません";
    case kCodeIcon:
    case kCodeIconNearest: return "エラー：\\iの「]」が見つかりません";
    case kCodeMoveAcross: return "エラー：\\mxの「]」が見つかりません";
    case kCodeMoveDown: return "エラー：\\myの「]」が見つかりません";
    case kCodeSetAcross: return "エラー：\\axの「]」が見つかりません";
    case kCodeSetDown: return "エラー：\\ayの「]」が見つかりません";
    case kCodeEdgeWidth: return "エラー：\\wE[の「]」が見つかりません";
    case kCodeEdgeColour: return "エラー：\\cE[の「]」が見つかりません";
    case kCodeShadowColour: return "エラー：\\cS[の「]」が見つかりません";
    case kCodeIconSize: return "エラー：\\isize[の「]」が見つかりません";
    case kCodeLineStart: return "エラー：\\bx[の「]」が見つかりません";
    case kCodeFontSizeChange: return "エラー：\\f+[の「]」が見つかりません";
    case kCodePicture: return "エラー：\\pic[の「]」が見つかりません";
    default: return nullptr;
  }
}

// The bytes of the written form up to its "[" (the number starts after them).
std::size_t BracketedFormLength(int code) {
  if (code > kCodeVariable && code < kCodeStringVariable) return 4;
  switch (code) {
    case kCodeVariable:
    case kCodeStringVariable:
    case kCodeColour:
    case kCodeFontSize:
    case kCodeLineHeight:
    case kCodeNarrow:
    case kCodeIcon: return 3;
    case kCodeTextSpeed:
    case kCodeMoveAcross:
    case kCodeMoveDown:
    case kCodeSetAcross:
    case kCodeSetDown:
    case kCodeIconNearest:
    case kCodeEdgeColour:
    case kCodeEdgeWidth:
    case kCodeShadowColour:
    case kCodeLineStart:
    case kCodeFontSizeChange: return 4;
    case kCodeSystemVariable:
    case kCodeUserDb:
    case kCodeVariableDb:
    case kCodeSystemDb:
    case kCodePicture: return 5;
    case kCodeSelfVariable:
    case kCodeSystemString:
    case kCodeFont: return 6;
    case kCodeCommonSelfVariable:
    case kCodeLineSpace:
    case kCodeIconSize: return 7;
    default: return 0;
  }
}

// The codes without a number: the bytes of the written form and the escape's code.
struct PlainCode {
  int code;
  std::size_t length;
  uint8_t escape;
};
constexpr std::array<PlainCode, 19> kPlainCodes = {{
    {kCodeDoubleBackslash, 2, kEscapeLiteralBackslash},
    {kCodeStrayBackslash, 1, kEscapeLiteralBackslash},
    {kCodeEdgeOn, 2, kEscapeEdgeOn},
    {kCodeEdgeOff, 2, kEscapeEdgeOff},
    {kCodeRuby, 3, kEscapeRuby},
    {kCodeRevealAtOnce, 2, kEscapeRevealAtOnce},
    {kCodeRevealByCharacter, 2, kEscapeRevealByCharacter},
    {kCodeShortPause, 2, kEscapeShortPause},
    {kCodeWaitConfirm, 2, kEscapeWaitConfirm},
    {kCodeCloseByItself, 2, kEscapeCloseByItself},
    {kCodeAlignLeft, 3, kEscapeAlignLeft},
    {kCodeAlignCentre, 3, kEscapeAlignCentre},
    {kCodeAlignRight, 3, kEscapeAlignRight},
    {kCodeImage, 5, kEscapeImage},
    {kCodeAntialiasOn, 3, kEscapeAntialiasOn},
    {kCodeAntialiasOff, 3, kEscapeAntialiasOff},
    {kCodeImageNearest, 6, kEscapeImageNearest},
    {kCodeShadowOn, 4, kEscapeShadowOn},
    {kCodeShadowOff, 4, kEscapeShadowOff},
}};

const PlainCode* FindPlainCode(int code) {
  for (const PlainCode& plain : kPlainCodes) {
    if (plain.code == code) return &plain;
  }
  return nullptr;
}

int64_t Clamp(int64_t value, int64_t low, int64_t high) {
  return value < low ? low : (value > high ? high : value);
}

// The escape of a display code with a number; false for a code that has none.
bool NumberedEscape(int code, int32_t n, std::string& out) {
  auto head = [&out](uint8_t length, uint8_t escape) {
    out.push_back(kEscapeByte);
    out.push_back(static_cast<char>(length));
    out.push_back(static_cast<char>(escape));
  };
  auto twoDigitsClosed = [&](uint8_t escape, int64_t value) {
    head(5, escape);
    AppendTwoDigits(out, static_cast<int>(value));
    out.push_back(kEscapeCloseByte);
  };
  auto threeDigits = [&](uint8_t escape, int64_t value) {
    head(5, escape);
    AppendThreeDigits(out, static_cast<int>(value));
  };
  constexpr int64_t kOffsetOrigin = 5000;
  switch (code) {
    case kCodeColour:
      head(6, kEscapeColour);
      AppendThreeDigits(out, static_cast<int>(Clamp(n, 0, 9999)));
      out.push_back(kEscapeCloseByte);
      return true;
    case kCodeFontSize: twoDigitsClosed(kEscapeFontSize, Clamp(n, 2, 999)); return true;
    case kCodeLineHeight: {
      int64_t value = std::min<int64_t>(n, ScreenWidth);
      twoDigitsClosed(kEscapeLineHeight, std::max<int64_t>(value, 1));
      return true;
    }
    case kCodeNarrow:
      head(3, kEscapeNarrow);
      out.push_back(static_cast<char>(Clamp(n, -100, 100) + 120));
      return true;
    case kCodeTextSpeed:
      head(6, kEscapeTextSpeed);
      AppendThreeDigits(out, n <= 0 ? 65535 : static_cast<int>(std::min<int32_t>(n, 60000)));
      out.push_back(kEscapeCloseByte);
      return true;
    case kCodeFont: {
      head(4, kEscapeFontSlot);
      // The slot is stored as written, wrapped to a byte; a byte of 0 would end the text where
      // it is saved, so it is stored as slot 0, which the text box reads from it all the same.
      uint8_t slot = static_cast<uint8_t>(static_cast<uint32_t>(n) + kEscapeDigitOffset);
      out.push_back(static_cast<char>(slot != 0 ? slot : kEscapeDigitOffset));
      out.push_back(kEscapeCloseByte);
      return true;
    }
    case kCodeLineSpace:
      head(4, kEscapeLineSpace);
      AppendTwoDigits(out, static_cast<int>(Clamp(int64_t{n} + 1000, 0, 2000)));
      return true;
    case kCodeIcon: threeDigits(kEscapeIcon, Clamp(n, 0, 9999)); return true;
    case kCodeIconNearest: threeDigits(kEscapeIconNearest, Clamp(n, 0, 9999)); return true;
    case kCodeEdgeColour: threeDigits(kEscapeEdgeColour, Clamp(n, -1, 9999) + 1); return true;
    case kCodeShadowColour: threeDigits(kEscapeShadowColour, Clamp(n, -1, 9999) + 1); return true;
    case kCodeIconSize: threeDigits(kEscapeIconSize, Clamp(n, 0, 999)); return true;
    case kCodeEdgeWidth: twoDigitsClosed(kEscapeEdgeWidth, Clamp(n, 1, 5)); return true;
    case kCodeMoveAcross:
    case kCodeMoveDown:
    case kCodeSetAcross:
    case kCodeSetDown:
    case kCodeLineStart:
    case kCodeFontSizeChange: {
      uint8_t escape = code == kCodeMoveAcross   ? kEscapeMoveAcross
                       : code == kCodeMoveDown   ? kEscapeMoveDown
                       : code == kCodeSetAcross  ? kEscapeSetAcross
                       : code == kCodeSetDown    ? kEscapeSetDown
                       : code == kCodeLineStart  ? kEscapeLineStart
                                                 : kEscapeFontSizeChange;
      twoDigitsClosed(escape, Clamp(int64_t{n} + kOffsetOrigin, 0, 10000));
      return true;
    }
    default: return false;
  }
}

// The range reports of the three display codes that make one, before their value is cut.
void ReportOutOfRange(int code, int32_t n) {
  if (code == kCodeColour && n > 9999) {
    Report("エラー：\\cの[]内は9999以下までしか受け付けません",
           FormatText(GetLocalizedText(std::string_view("指定色 > %d")), n),
           CurrentPositionText());
  } else if (code == kCodeFont && (n < 0 || n > 3)) {
    Report("エラー：\\fontの[ ]内の値が0～3の範囲を超えています", "", "");
  } else if (code == kCodeNarrow && (n < -100 || n > 100) && TestPlayFlag != 0) {
    Report("エラー：\\-の数値が-100～100の範囲を超えています", IntToText(n), CurrentPositionText());
  }
}

Database& DatabaseOf(int code) {
  if (code == kCodeUserDb) return UserDb;
  if (code == kCodeVariableDb) return VariableDb;
  return SystemDb;
}

int32_t DatabaseBase(int code) {
  if (code == kCodeUserDb) return kUserDbBase;
  if (code == kCodeVariableDb) return kVariableDbBase;
  return kSystemDbBase;
}

// The working room of an expansion, reused from call to call: fresh memory for every long text
// would cost more than the expansion itself.
struct ExpansionRoom {
  ReversedText tail;
  std::vector<int> codes, positions;
  std::string firstPass;
  bool busy = false;
};

// The shared room while no other expansion holds it (main thread only), else a room of its own.
class RoomLease {
 public:
  RoomLease() {
    static ExpansionRoom shared;
    if (shared.busy) {
      own_ = std::make_unique<ExpansionRoom>();
      room_ = own_.get();
    } else {
      room_ = &shared;
    }
    room_->busy = true;
  }
  ~RoomLease() {
    room_->firstPass.clear();
    if (room_->firstPass.capacity() > kKeptRoom) room_->firstPass.shrink_to_fit();
    room_->busy = false;
  }
  RoomLease(const RoomLease&) = delete;
  RoomLease& operator=(const RoomLease&) = delete;
  ExpansionRoom& Room() { return *room_; }

 private:
  std::unique_ptr<ExpansionRoom> own_;
  ExpansionRoom* room_ = nullptr;
};

struct ExpansionContext {
  int32_t mapEventNumber;
  int32_t commonEventNumber;
  int32_t mapNumber;
  bool substitutionOnly;
  // Set by a database code that inserted a text: a second pass is due.
  bool insertedDatabaseText = false;
};

// One pass: the codes handled from the last to the first, each replacing bytes at or after its
// own position only.
class Pass {
 public:
  Pass(const std::string& text, ExpansionContext& context, ExpansionRoom& room)
      : text_(text), context_(context), room_(room), tail_(room.tail) {}
  ~Pass() { tail_.Clear(); }

  // The expanded text into out.
  void Run(std::string& out) {
    std::vector<int>& codes = room_.codes;
    std::vector<int>& positions = room_.positions;
    codes.clear();
    positions.clear();
    ScanTextCodes(text_, codes, positions, context_.substitutionOnly);
    if (codes.empty()) {
      out.assign(text_);
      return;
    }
    // Room for the text and what its codes typically add, so that the tail rarely moves.
    tail_.Reserve(text_.size() + text_.size() / 4 + 64);
    std::size_t handled = text_.size();
    for (std::size_t k = codes.size(); k-- > 0;) {
      std::size_t position = static_cast<std::size_t>(positions[k]);
      tail_.PushFront(std::string_view(text_).substr(position, handled - position));
      handled = prefix_ = position;
      Handle(codes[k]);
    }
    out.clear();
    out.reserve(prefix_ + tail_.Size());
    out.append(text_, 0, prefix_);
    tail_.AppendTo(out);
  }

 private:
  // The first count bytes at the code become replacement, unless the text would grow past the
  // limit.
  void Replace(std::size_t count, std::string_view replacement) {
    count = std::min(count, tail_.Size());
    std::size_t size = prefix_ + tail_.Size() - count + replacement.size();
    if (size > kExpandedTextLimit && replacement.size() > count) return;
    tail_.PopFront(count);
    tail_.PushFront(replacement);
  }

  void Handle(int code) {
    if (code == kCodeCarriageReturn) {
      Replace(1, "");
      return;
    }
    if (const PlainCode* plain = FindPlainCode(code)) {
      std::string escape;
      AppendPlainEscape(escape, plain->escape);
      Replace(plain->length, escape);
      return;
    }
    std::size_t formLength = BracketedFormLength(code);
    if (formLength == 0) return;
    std::size_t close = tail_.CloseOffset();
    bool isDatabase = code >= kCodeUserDb && code <= kCodeSystemDb;
    if (close == kNone) {
      // A silent reporter drops the report: the location text is not worth making for it.
      if (!ErrorReportsSilent()) Report(MissingCloseMessage(code), CurrentPositionText(), "");
      if (isDatabase) return;
    }
    if (isDatabase) {
      Replace(close + 1, DatabaseText(code, close));
      return;
    }
    // Without a "]" only the backslash and the letter after it are replaced.
    std::size_t span = close == kNone ? 2 : close + 1;
    int32_t n = ReadDecimal(tail_, formLength);
    std::string result;
    if (!Substitution(code, n, result)) {
      ReportOutOfRange(code, n);
      NumberedEscape(code, n, result);
    }
    Replace(span, result);
  }

  bool Substitution(int code, int32_t n, std::string& result) {
    VariableStore& store = TheVariableStore;
    if (code >= kCodeVariable && code < kCodeStringVariable) {
      int32_t bank = code - kCodeVariable;
      result = IntToText(store.GetInt(Add(Add(kVariableBase, bank * kSpareBankStep), n)));
      return true;
    }
    switch (code) {
      case kCodeStringVariable: result = store.GetString(Add(kStringVariableBase, n)); return true;
      case kCodeSelfVariable:
        // A text run with no map event behind it (a common event that no map event called)
        // reads a self variable that does not exist: 0.
        if (context_.mapEventNumber < 0) {
          result = IntToText(0);
          return true;
        }
        store.PendingMapId = context_.mapNumber;
        result = IntToText(store.GetInt(
            Add(Add(kSelfVariableBase, Multiply(10, context_.mapEventNumber)), n)));
        return true;
      case kCodeCommonSelfVariable: {
        // The same with no common event: 0, and "<<ERROR>>" for the string slots.
        if (context_.commonEventNumber < 0) {
          result = n >= 5 && n <= 9 ? kErrorText : IntToText(0);
          return true;
        }
        int32_t number = Add(Add(kCommonSelfBase, Multiply(100, context_.commonEventNumber)), n);
        result = n >= 5 && n <= 9 ? store.GetString(number) : IntToText(store.GetInt(number));
        return true;
      }
      case kCodeSystemVariable:
        result = IntToText(store.GetInt(Add(kSystemVariableBase, n)));
        return true;
      case kCodeSystemString: result = store.GetString(Add(kSystemStringBase, n)); return true;
      case kCodePicture: result = PictureNameForTextCode(n); return true;
      default: return false;
    }
  }

  // The database code whose "]" is at close: its type name, data name or cell.
  std::string DatabaseText(int code, std::size_t close) {
    constexpr std::size_t kContentStart = 5;
    std::array<std::size_t, 2> colons = {kNone, kNone};
    std::size_t found = 0;
    for (std::size_t i = kContentStart; i < close && found < colons.size();) {
      unsigned char c = tail_.At(i);
      if (c == static_cast<unsigned char>(kEscapeByte)) {
        i += tail_.EscapeSpanAt(i);
        continue;
      }
      if (c == ':') colons[found++] = i;
      ++i;
    }
    Database& database = DatabaseOf(code);
    int32_t type = ReadDecimal(tail_, kContentStart);
    if (found == 0) return database.GetTypeName(type);
    int32_t data = ReadDecimal(tail_, colons[0] + 1);
    if (found == 1) {
      context_.insertedDatabaseText = true;
      return database.GetDataName(type, data, 0);
    }
    int32_t field = ReadDecimal(tail_, colons[1] + 1);
    int32_t number =
        Add(Multiply(Add(Multiply(Add(DatabaseBase(code), type), 10000), data), 100), field);
    VariableStore& store = TheVariableStore;
    std::string text = store.GetString(number);
    if (text != kErrorText) {
      context_.insertedDatabaseText = true;
      return text;
    }
    return IntToText(store.GetInt(number));
  }

  const std::string& text_;
  ExpansionContext& context_;
  ExpansionRoom& room_;
  ReversedText& tail_;
  // The bytes before the code being handled, which no later step changes.
  std::size_t prefix_ = 0;
};

// A first line "@" and a number: the number goes to system variable 0 and the line is removed.
void TakeAtNumberLine(std::string& text) {
  if (text.empty() || text[0] != '@') return;
  std::size_t lineFeed = text.find('\n');
  if (lineFeed == std::string::npos) {
    text.clear();
    return;
  }
  int32_t number = 0;
  if (lineFeed - 1 > kAtNumberMaxBytes) {
    Report("＠後に数字だけでなく、文字が入っている可能性があります", "", "");
  } else {
    number = ReadDecimal(std::string_view(text).substr(1, lineFeed - 1));
  }
  TheVariableStore.SetInt(kSystemVariableZero, number);
  text.erase(0, lineFeed + 1);
}

}  // namespace

void ScanTextCodes(std::string_view text, std::vector<int>& codes, std::vector<int>& positions,
                   bool substitutionOnly) {
  const std::size_t len = text.size();
  auto report = [&](int code, std::size_t at) {
    if (substitutionOnly && !IsSubstitutionCode(code)) return;
    codes.push_back(code);
    positions.push_back(static_cast<int>(at));
  };
  std::size_t i = 0;
  while (i < len) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == static_cast<unsigned char>(kEscapeByte)) {
      i += EscapeLengthByte(text, i) + std::size_t{1};
    } else if (c == '\r') {
      report(kCodeCarriageReturn, i);
      ++i;
    } else if (c == '<') {
      if (i + 2 < len && text[i + 2] == '>' &&
          (text[i + 1] == 'L' || text[i + 1] == 'C' || text[i + 1] == 'R')) {
        report(text[i + 1] == 'L'   ? kCodeAlignLeft
               : text[i + 1] == 'C' ? kCodeAlignCentre
                                    : kCodeAlignRight,
               i);
        i += 3;
      } else {
        ++i;
      }
    } else if (c == '\\') {
      int code = CodeAtBackslash(text, i);
      if (code != 0) report(code, i);
      // The second byte of "\\" and of "\<" begins no code of its own.
      i += code == kCodeDoubleBackslash || code == kCodeRevealByCharacter ? 2 : 1;
    } else {
      i += static_cast<std::size_t>(std::max(1, kit::GetCharByteCount(kUtf8CodePage, text.data() + i)));
    }
  }
}

std::string ExpandTextCodes(const std::string& text, int32_t mapEventNumber,
                            int32_t commonEventNumber, int32_t mapNumber, bool substitutionOnly,
                            bool wrap, const std::string& prefix, const std::string& suffix,
                            bool atLine) {
  const std::string* input = &text;
  std::string adjusted;
  bool atNumber = atLine && !text.empty() && text[0] == '@';
  bool wrapped = wrap && !(prefix.empty() && suffix.empty());
  if (atNumber || wrapped) {
    adjusted = text;
    if (atNumber) TakeAtNumberLine(adjusted);
    if (wrapped) adjusted = prefix + adjusted + suffix;
    input = &adjusted;
  }
  ExpansionContext context{mapEventNumber, commonEventNumber, mapNumber, substitutionOnly};
  RoomLease lease;
  std::string& first = lease.Room().firstPass;
  Pass(*input, context, lease.Room()).Run(first);
  std::string result;
  if (context.insertedDatabaseText) {
    Pass(first, context, lease.Room()).Run(result);
  } else {
    result = first;
  }
  return result;
}

int64_t TextCodeBytesHandled() { return bytesHandled; }

std::string PictureNameForTextCode(int32_t number) {
  return ThePictureTable.GetFileName(number);
}
