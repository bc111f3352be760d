/*
 * Loads the game's settings file into the global record TheBasicData, whose constructor gives the
 * defaults for whatever the file leaves out. LoadGameDat walks TheLoadBuffer from front to back:
 * header, settings bytes, texts, 16-bit settings, then two offset tables that pick single bytes
 * out of the loaded file to build one more text. Values go straight into the record as they are
 * read and the range limits are applied last, so a load that fails leaves what it had read so far
 * without them. Data that does not fit throws DataReadError, which LoadGameDat turns into false.
 */
#include "data/basic_data.h"

#include <algorithm>
#include <string_view>

#include "base/error_report.h"
#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/data_file_header.h"
#include "platform/os.h"

BasicData TheBasicData;

namespace {

// Each string of Game.dat is held in a buffer of this size while read.
constexpr int32_t kGameDatStringBuffer = 1024;
constexpr uint8_t kVersionByteOld = 0xC2;
constexpr uint8_t kVersionByteNew = 0xC3;
// A non-UTF-8 game that claims a data version of 10000 or more predates that numbering.
constexpr int16_t kFirstUtf8DataVersion = 10000;
constexpr int16_t kLegacyDataVersion = 229;
constexpr int16_t kMinScreenSide = 100;
constexpr int16_t kMaxScreenWidth = 1920;
constexpr int16_t kMaxScreenHeight = 1440;
// With the fixed screen size the screen is 20 x 15 chips.
constexpr int kFixedScreenChipsWide = 20;
constexpr int kFixedScreenChipsHigh = 15;

const char* const kMissingMessage =
    "基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n"
    "・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。";
const char* const kVersionWarning =
    "編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n"
    "古いため、クラッシュする可能性があります。\r\nその場合は新しいGame.exeを使用してください。"
    "\r\n\r\nゲームデータのバージョン:%s\r\nGame.exeのバージョン:%s";
const char* const kBrokenMessage =
    "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません";

std::string VersionText(int value) { return FormatText("%d.%02d", value / 100, value % 100); }

void ShowVersionWarning(int dataVersion) {
  const char* format = GetLocalizedText(kVersionWarning);
  std::string data = VersionText(dataVersion);
  std::string runtime = VersionText(kRuntimeEditorVersion);
  // A translation may name the runtime's version first: keep each version beside its own label,
  // telling them apart by the label on the line of the first placeholder.
  std::string_view formatText(format);
  std::size_t first = formatText.find("%s");
  bool runtimeFirst = false;
  if (first != std::string_view::npos) {
    // Only the line up to the placeholder is searched: the Japanese message names Game.exe in its
    // earlier lines too, so a search from the start of the text would match in either order. There
    // the first placeholder follows the game data label, and runtimeFirst stays false.
    std::size_t lineStart = formatText.rfind('\n', first);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    runtimeFirst =
        formatText.substr(lineStart, first - lineStart).find("Game.exe") != std::string_view::npos;
  }
  std::string text = runtimeFirst ? FormatText(format, runtime.c_str(), data.c_str())
                                  : FormatText(format, data.c_str(), runtime.c_str());
  kit::os::MessageBox(text, GetLocalizedText("エラー"), kit::os::kBoxOk);
}

void ShowMissingMessage(const std::string& path) {
  kit::os::MessageBox(FormatText(GetLocalizedText(kMissingMessage), path.c_str()),
                      GetLocalizedText("読み込みエラー"), kit::os::kBoxOkCancel);
}

// Only lengthens the list. A file with fewer entries leaves the remaining ones at their earlier
// values, so the named setting numbers stay valid indexes.
template <typename T>
void GrowTo(std::vector<T>& list, int32_t count) {
  if (static_cast<int64_t>(list.size()) < count) list.resize(static_cast<std::size_t>(count));
}

// Reads p int16 at an absolute offset of the loaded file.
std::vector<int16_t> ReadTableAt(int32_t offset, int32_t count) {
  LoadBuffer& buffer = TheLoadBuffer;
  // The sum is made in 64 bits, so that an offset near the int32 limit cannot wrap past the test.
  // count must not be negative; LoadGameDat tests assembledLength before the first call.
  if (offset < 0 || static_cast<int64_t>(offset) + 2 * static_cast<int64_t>(count) > buffer.Size()) {
    throw DataReadError{};
  }
  std::vector<int16_t> table(static_cast<std::size_t>(count));
  const uint8_t* p = buffer.Data() + offset;
  for (int32_t i = 0; i < count; ++i, p += 2) {
    // Low byte first: the bytes 2C 01 give 0x012C, which is 300. Values from 0x8000 up become
    // negative.
    table[static_cast<std::size_t>(i)] = static_cast<int16_t>(p[0] | (p[1] << 8));
  }
  return table;
}

void ApplyCharacterSet(const BasicData& data) {
  int characterSet = data.SettingsBytes[BasicData::kByteCharacterSet];
  LanguageSetting = StartLanguage(data);
  // The settings bytes are signed, so a stored byte of 0x80 or more is negative and takes entry 1
  // here, before it could serve as an index.
  if (characterSet < 1) {
    CharacterSetIndex = 1;
    return;
  }
  // The locale table has ten entries, some empty: any other value reads its texts as entry 1.
  bool usable = characterSet < static_cast<int>(LocaleNames.size()) &&
                LocaleNames[static_cast<std::size_t>(characterSet)] != nullptr &&
                LocaleNames[static_cast<std::size_t>(characterSet)][0] != '\0';
  CharacterSetIndex = usable ? characterSet : 1;
}

void ApplyClamps(BasicData& data) {
  auto& s = data.Settings16;
  // The constructor leaves entries 1 and 2 at 0, so they are raised to 1 even when the file does
  // not set them.
  for (int i = 1; i <= 14; ++i) s[i] = std::max<int16_t>(s[i], 1);
  s[BasicData::kSetting16ScreenWidth] =
      std::clamp<int16_t>(s[BasicData::kSetting16ScreenWidth], kMinScreenSide, kMaxScreenWidth);
  s[BasicData::kSetting16ScreenHeight] =
      std::clamp<int16_t>(s[BasicData::kSetting16ScreenHeight], kMinScreenSide, kMaxScreenHeight);
  if (data.SettingsBytes[BasicData::kByteFreeScreenSize] == 0) {
    // The stored width and height are replaced, whatever the file held: a chip size of 32 gives
    // 640 x 480, 48 gives 960 x 720, and 0 gives 100 x 100.
    int chip = data.SettingsBytes[BasicData::kByteChipSize];
    // Clamped like a stored size, so that an odd chip size never gives an empty screen.
    s[BasicData::kSetting16ScreenWidth] = static_cast<int16_t>(
        std::clamp(chip * kFixedScreenChipsWide, int{kMinScreenSide}, int{kMaxScreenWidth}));
    s[BasicData::kSetting16ScreenHeight] = static_cast<int16_t>(
        std::clamp(chip * kFixedScreenChipsHigh, int{kMinScreenSide}, int{kMaxScreenHeight}));
  }
  // The constructor's default version is 10000, so on a first load a non-UTF-8 file too short to
  // hold this entry also ends up at 229.
  if (data.Utf8Flag != 1 && s[BasicData::kSetting16DataVersion] >= kFirstUtf8DataVersion) {
    s[BasicData::kSetting16DataVersion] = kLegacyDataVersion;
  }
}

}  // namespace

BasicData::BasicData()
    : SettingsBytes(kSettingsByteCount, 0), Settings16(kSetting16Count, 0), Texts(kTextCount) {
  static constexpr std::pair<int, int8_t> kByteDefaults[] = {
      {0, 32}, {1, 8}, {2, 8}, {3, 1}, {4, 60}, {5, 1}, {7, 3}, {11, 6},
      {12, 6}, {15, 4}, {16, 4}, {17, 1}, {19, 1}};
  for (const auto& [index, value] : kByteDefaults) SettingsBytes[index] = value;
  for (int i = 22; i <= 33; ++i) SettingsBytes[i] = 1;
  // Pairs of squares: entries 1 and 2 are 0, 3 and 4 are 1, 5 and 6 are 4, up to 36 in entries 13
  // and 14.
  for (int i = 0; i <= 6; ++i) {
    Settings16[2 * i + 1] = static_cast<int16_t>(i * i);
    Settings16[2 * i + 2] = static_cast<int16_t>(i * i);
  }
  Settings16[kSetting16DataVersion] = 10000;
  Settings16[kSetting16ScreenWidth] = 640;
  Settings16[kSetting16ScreenHeight] = 480;
  Settings16[kSetting16EditorVersion] = kRuntimeEditorVersion;
  Texts[kTextTitle] = GetLocalizedText("新規ゲーム名");
}

BasicData::~BasicData() = default;

bool LoadGameDat(const std::string& path, bool showMessages) {
  LoadBufferRelease release;
  LoadBuffer& buffer = TheLoadBuffer;
  BasicData& data = TheBasicData;
  if (!buffer.LoadFileWhole(path)) {
    if (showMessages) ShowMissingMessage(path);
    return false;
  }
  try {
    DataFileHeader header = ReadDataFileHeader('M', kGameDatHeaderRoles, path);
    data.Utf8Flag = header.IsUtf8 ? 1 : 0;

    int32_t byteCount = buffer.ReadInt32();
    buffer.Require(byteCount);
    GrowTo(data.SettingsBytes, byteCount);
    buffer.ReadBytes(data.SettingsBytes.data(), byteCount);
    // Must come before the texts below, whose character set is chosen here from the bytes just
    // read.
    ApplyCharacterSet(data);

    int32_t textCount = buffer.ReadInt32();
    buffer.Require(static_cast<int64_t>(textCount) * 4);
    GrowTo(data.Texts, textCount);
    for (int32_t i = 0; i < textCount; ++i) {
      data.Texts[static_cast<std::size_t>(i)] = buffer.ReadString(kGameDatStringBuffer);
    }

    int32_t versionOffset = buffer.ReadInt32();
    int32_t assembledLength = buffer.ReadInt32();
    int32_t settingCount = buffer.ReadInt32();
    buffer.Require(static_cast<int64_t>(settingCount) * 2);
    GrowTo(data.Settings16, settingCount);
    for (int32_t i = 0; i < settingCount; ++i) {
      data.Settings16[static_cast<std::size_t>(i)] = buffer.ReadInt16();
    }

    // The warning does not stop the load. On a first load, a file with fewer than 19 settings
    // leaves this entry at its default, the runtime's own version, and gives no warning.
    if (showMessages && data.Settings16[BasicData::kSetting16EditorVersion] > kRuntimeEditorVersion) {
      ShowVersionWarning(data.Settings16[BasicData::kSetting16EditorVersion]);
    }

    int32_t tableA = buffer.ReadInt32();
    int32_t tableB = buffer.ReadInt32();
    if (assembledLength < 0) throw DataReadError{};
    std::vector<int16_t> first = ReadTableAt(tableA, assembledLength);
    std::vector<int16_t> second = ReadTableAt(tableB, assembledLength);
    std::string assembled(static_cast<std::size_t>(assembledLength), '\0');
    for (int32_t j = 0; j < assembledLength; ++j) {
      // Each character's place in the file is split over the two tables: entries 300 and 45 take
      // the byte at offset 345. The int32 sum of two int16 values cannot overflow, and a place
      // outside the file is refused.
      int32_t position = int32_t{first[static_cast<std::size_t>(j)]} + second[static_cast<std::size_t>(j)];
      if (position < 0 || position >= buffer.Size()) throw DataReadError{};
      assembled[static_cast<std::size_t>(j)] = static_cast<char>(buffer.Data()[position]);
    }
    // Replaces the text of this number that the text list above may have given.
    data.Texts[BasicData::kTextAssembled] = std::move(assembled);

    bool versionKnown = versionOffset >= 0 && versionOffset < buffer.Size() &&
                        (buffer.Data()[versionOffset] == kVersionByteOld ||
                         buffer.Data()[versionOffset] == kVersionByteNew);
    if (!versionKnown) {
      buffer.Free();
      // While the game starts the reporter shows nothing: the player reads the reason in a box.
      if (showMessages && ErrorReportsSilent()) {
        kit::os::MessageBox(GetLocalizedText(kBrokenMessage), GetLocalizedText("読み込みエラー"),
                            kit::os::kBoxOk);
      } else {
        TestPlayError(true, GetLocalizedText(kBrokenMessage), "", "");
      }
      return false;
    }
  } catch (const DataReadError&) {
    buffer.Free();
    // Data that does not fit gets the same message as a missing file; its text names both a
    // missing file and a version mismatch as causes.
    if (showMessages) ShowMissingMessage(path);
    return false;
  }
  buffer.Free();
  ApplyClamps(data);
  return true;
}

int StartLanguage(const BasicData& data) {
  auto byte = [&](std::size_t index) {
    return index < data.SettingsBytes.size() ? static_cast<int>(data.SettingsBytes[index]) : 0;
  };
  return byte(BasicData::kByteCharacterSet) >= 2 ? 1 : byte(BasicData::kByteMessageLanguage);
}
