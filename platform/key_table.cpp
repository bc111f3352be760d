// Keys by USB usage (the keyboard page; SDL's scancodes are the same numbers) to DirectInput scan
// codes. Keys are named by where they sit: most positions carry the same key on ASCII (US) and
// JIS (Japanese) keyboards. Where the JIS keyboard prints another key at a position, the JIS
// column gives that key's code, as a Japanese keyboard reports it to DirectInput.
#include "platform/input.h"

#include <array>

namespace kit {
namespace {

struct KeyPosition {
  int usage;
  int ascii;
  int jis;  // 0: as ascii
};

constexpr KeyPosition kKeyPositions[] = {
    // Letters.
    {4, 30, 0}, {5, 48, 0}, {6, 46, 0}, {7, 32, 0}, {8, 18, 0}, {9, 33, 0}, {10, 34, 0},
    {11, 35, 0}, {12, 23, 0}, {13, 36, 0}, {14, 37, 0}, {15, 38, 0}, {16, 50, 0}, {17, 49, 0},
    {18, 24, 0}, {19, 25, 0}, {20, 16, 0}, {21, 19, 0}, {22, 31, 0}, {23, 20, 0}, {24, 22, 0},
    {25, 47, 0}, {26, 17, 0}, {27, 45, 0}, {28, 21, 0}, {29, 44, 0},
    // Digits 1..9, 0.
    {30, 2, 0}, {31, 3, 0}, {32, 4, 0}, {33, 5, 0}, {34, 6, 0}, {35, 7, 0}, {36, 8, 0},
    {37, 9, 0}, {38, 10, 0}, {39, 11, 0},
    // Enter, Escape, Backspace, Tab, Space.
    {40, 28, 0}, {41, 1, 0}, {42, 14, 0}, {43, 15, 0}, {44, 57, 0},
    // Punctuation: - = [ ] \ (non-US #) ; ' ` , . /
    {45, 12, 0},     // - and -
    {46, 13, 144},   // = and ^
    {47, 26, 145},   // [ and @
    {48, 27, 26},    // ] and [
    {49, 43, 27},    // \ and ]
    {50, 43, 27},    // non-US # and ]
    {51, 39, 0},     // ; and ;
    {52, 40, 146},   // ' and :
    {53, 41, 148},   // ` and Hankaku/Zenkaku
    {54, 51, 0}, {55, 52, 0}, {56, 53, 0},
    // Caps Lock, F1..F12.
    {57, 58, 0}, {58, 59, 0}, {59, 60, 0}, {60, 61, 0}, {61, 62, 0}, {62, 63, 0}, {63, 64, 0},
    {64, 65, 0}, {65, 66, 0}, {66, 67, 0}, {67, 68, 0}, {68, 87, 0}, {69, 88, 0},
    // Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End, Page Down, arrows.
    {70, 183, 0}, {71, 70, 0}, {72, 197, 0}, {73, 210, 0}, {74, 199, 0}, {75, 201, 0},
    {76, 211, 0}, {77, 207, 0}, {78, 209, 0}, {79, 205, 0}, {80, 203, 0}, {81, 208, 0},
    {82, 200, 0},
    // Number pad: Num Lock, / * - + Enter 1..9 0 .
    {83, 69, 0}, {84, 181, 0}, {85, 55, 0}, {86, 74, 0}, {87, 78, 0}, {88, 156, 0},
    {89, 79, 0}, {90, 80, 0}, {91, 81, 0}, {92, 75, 0}, {93, 76, 0}, {94, 77, 0},
    {95, 71, 0}, {96, 72, 0}, {97, 73, 0}, {98, 82, 0}, {99, 83, 0},
    // The key beside left Shift on ISO keyboards, Application, number pad =, F13..F15.
    {100, 86, 0}, {101, 221, 0}, {103, 141, 0}, {104, 100, 0}, {105, 101, 0}, {106, 102, 0},
    // Number pad comma.
    {133, 179, 0},
    // Japanese keys: Ro (\ _), Katakana/Hiragana, Yen, Henkan, Muhenkan.
    {135, 115, 43}, {136, 112, 0}, {137, 125, 0}, {138, 121, 0}, {139, 123, 0},
    // Language keys: Katakana, Hiragana, Hankaku/Zenkaku.
    {146, 112, 0}, {147, 112, 0}, {148, 148, 0},
    // Modifiers: left Ctrl, Shift, Alt, Windows; right Ctrl, Shift, Alt, Windows.
    {224, 29, 0}, {225, 42, 0}, {226, 56, 0}, {227, 219, 0}, {228, 157, 0}, {229, 54, 0},
    {230, 184, 0}, {231, 220, 0},
};

struct KeyTables {
  std::array<uint8_t, 256> ascii{};
  std::array<uint8_t, 256> jis{};
};

const KeyTables& Tables() {
  static const KeyTables tables = [] {
    KeyTables built;
    for (const KeyPosition& key : kKeyPositions) {
      built.ascii[key.usage] = static_cast<uint8_t>(key.ascii);
      built.jis[key.usage] = static_cast<uint8_t>(key.jis != 0 ? key.jis : key.ascii);
    }
    return built;
  }();
  return tables;
}

}  // namespace

int ScanCodeFromUsbUsage(int usage, bool jisLayout) {
  if (usage < 0 || usage >= 256) return 0;
  return jisLayout ? Tables().jis[usage] : Tables().ascii[usage];
}

}  // namespace kit
