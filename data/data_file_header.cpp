/*
 * Makes the bytes in TheLoadBuffer plain and checks them in two steps, with the caller's own
 * parsing in between. The header read fills in the keys, check byte and form, descrambles
 * everything behind the header and leaves the position at the body. Once the caller has parsed the
 * body, the check runs over exactly the bytes it consumed, so the read position must not be moved
 * in between. A mismatch renames the loose file, reports the damage and ends the process. An
 * installed exit hook can return instead, and the failure then travels back as false.
 */
#include "data/data_file_header.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/error_report.h"
#include "base/load_buffer.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/scrambler.h"
#include "platform/file.h"
#include "platform/os.h"

namespace {

// The rename keeps appending "x" only while the name it tried is taken; this bounds it even so.
constexpr int kMaxBrokenRenameTries = 64;

// Built on first call, so a hook can be installed even while other globals are still being
// initialised.
std::function<void(int)>& ExitHook() {
  static std::function<void(int)> hook;
  return hook;
}

void EndProcess(int code) {
  if (ExitHook()) {
    ExitHook()(code);
    return;
  }
  std::exit(code);
}

}  // namespace

DataFileHeaderForm ClassifyDataFileHeader(const uint8_t* bytes, char kindLetter) {
  // Needs at least 9 readable bytes. The cast matters where char is signed: a letter above 0x7F
  // would otherwise compare as negative. A plain header with another kind letter matches neither
  // test and counts as Scrambled.
  if (bytes[1] == 'K' && bytes[4] == 'U' && bytes[5] == 'V' && bytes[7] == 'O' &&
      bytes[8] == static_cast<uint8_t>(kindLetter)) {
    return DataFileHeaderForm::Plain;
  }
  if (bytes[1] == 'P' && bytes[5] == 'T' && bytes[7] == 'K') return DataFileHeaderForm::Extended;
  return DataFileHeaderForm::Scrambled;
}

DataFileHeader ReadDataFileHeader(char kindLetter, const DataFileHeaderRoles& roles,
                                  const std::string& fileName) {
  LoadBuffer& buffer = TheLoadBuffer;
  buffer.SetPosition(0);
  buffer.Require(kDataFileHeaderLength);
  DataFileHeader header;
  std::memcpy(header.Bytes.data(), buffer.Data(), kDataFileHeaderLength);
  // Taken for every form, because the later check depends on the keys and not on the form.
  for (int i = 0; i < 3; ++i) header.KeyBytes[i] = header.Bytes[roles.keyOffsets[i]];
  header.CheckByte = roles.checkOffset >= 0 ? header.Bytes[roles.checkOffset] : 0;
  header.IsUtf8 = header.Bytes[roles.utf8MarkerOffset] == 'U';
  StringsAreUtf8 = header.IsUtf8;
  header.Form = ClassifyDataFileHeader(header.Bytes.data(), kindLetter);
  if (header.Form != DataFileHeaderForm::Plain) {
    // Check mode 0: the check covers only the bytes the reader consumes, and that end is not known
    // yet.
    DescrambleDataFile(buffer.Data(), kDataFileHeaderLength, buffer.Size(), 3,
                       header.KeyBytes.data(), 0, nullptr, fileName);
  }
  buffer.SetPosition(kDataFileHeaderLength);
  // Must follow the descrambling, since the block lies inside the scrambled region.
  if (header.Form == DataFileHeaderForm::Extended) {
    buffer.SkipBytes(5);
    int32_t count = buffer.ReadInt32();
    buffer.Require(count);
    header.ExtraBlock.assign(buffer.Data() + buffer.Position(),
                             buffer.Data() + buffer.Position() + count);
    buffer.SkipBytes(count);
  }
  return header;
}

bool CheckDataFileBody(const DataFileHeader& header, const std::string& reportedName) {
  if (!header.HasKeys()) return true;
  uint8_t checkByte = header.CheckByte;
  // Passing no keys skips both the passes, already done by the header read, and the all-zero
  // shortcut, leaving only the comparison.
  return DescrambleDataFile(TheLoadBuffer.Data(), kDataFileHeaderLength,
                            TheLoadBuffer.Position(), 0, nullptr, 1, &checkByte,
                            TheLoadBuffer.LooseSource(), &reportedName);
}

bool DescrambleDataFile(uint8_t* buffer, int32_t headerLength, int32_t end, int keyCount,
                        const uint8_t* keyBytes, int checkMode, uint8_t* checkByte,
                        const std::string& fileName, const std::string* reportedName) {
  if (keyCount >= 1) {
    bool allZero = true;
    for (int i = 0; i < keyCount; ++i) allZero = allZero && keyBytes[i] == 0;
    // Leaves before either check mode, so a writer's *checkByte stays untouched.
    if (allZero) return true;
  }
  // An end inside the header gives an empty region: header length 10 and end 4 give 0 bytes
  // instead of a wrapped count.
  if (end < headerLength) end = headerLength;
  uint8_t* region = buffer + headerLength;
  std::size_t count = static_cast<std::size_t>(end - headerLength);
  if (checkMode < 0 && checkByte != nullptr) *checkByte = ComputeCheckValue(region, count);
  if (keyCount > 0) ApplyScramblePasses(region, count, keyBytes, keyCount);
  if (checkMode > 0 && checkByte != nullptr && ComputeCheckValue(region, count) != *checkByte) {
    HandleBrokenDataFile(fileName, reportedName != nullptr ? *reportedName : fileName);
    return false;
  }
  return true;
}

std::string RenameBrokenFile(const std::string& fileName) {
  return RenameFileAside(fileName, ".broken");
}

std::string RenameFileAside(const std::string& fileName, const std::string& suffix) {
  // Only a loose file can be renamed; an archive member has none.
  std::string loose = kit::FindLooseFile(fileName);
  if (loose.empty() || kit::os::IsFolder(loose)) return "";
  std::string target = loose + suffix;
  for (int attempt = 0; attempt < kMaxBrokenRenameTries; ++attempt) {
    if (kit::os::RenameNoReplace(loose, target)) return target;
    // The rename failed although the name is free, so another name would not help. Only a taken
    // name is lengthened: "a.dat.broken", then "a.dat.brokenx".
    if (!kit::os::PathExists(target)) return "";
    target += "x";
  }
  return "";
}

void HandleBrokenDataFile(const std::string& fileName, const std::string& reportedName) {
  // A member of an archive is not renamed, nor is the loose file of its name beside it, which
  // was not read.
  const bool renamed = !fileName.empty() && !RenameBrokenFile(fileName).empty();
  // The report says the file was renamed only when it was.
  std::string message = FormatText(
      renamed ? GetLocalizedText("ファイル %s が改竄されたか、破損している可能性があります。\n"
                                 "ファイル名を変更しました。")
              : GetLocalizedText("ファイル %s が改竄されたか、破損している可能性があります。"),
      reportedName.c_str());
  TestPlayError(true, message, "", "");
  // The reporter stays silent while the game is not running (start-up loads, re-initialisation):
  // the player still learns why the program ends and what became of the file.
  if (ErrorReportsSilent()) {
    kit::os::MessageBox(message, GetLocalizedText("エラー"), kit::os::kBoxOk);
  }
  EndProcess(1);
}

void SetDataFileExitHook(std::function<void(int)> hook) { ExitHook() = std::move(hook); }
