/*
 * Writes the entries in order into a new archive through minizip. Ordinary entries leave
 * compression and CRC to the library, while one with a wrong CRC uses raw mode, where size and CRC
 * are given at close. An entry that cannot be opened ends the loop, yet the archive is still
 * closed.
 */
#include "tests/support/zip_writer.h"

#include <minizip/zip.h>
#include <zlib.h>

namespace testsupport {
namespace {

constexpr unsigned long kUtf8NameFlag = 1u << 11;
constexpr unsigned long kMadeOnUnix = 3u << 8;
constexpr unsigned long kVersion = 20;
constexpr unsigned long kLinkMode = 0120777;
constexpr unsigned long kFileMode = 0100644;

}  // namespace

bool WriteZipFile(const std::string& path, const std::vector<ZipEntrySpec>& entries) {
  zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (archive == nullptr) return false;
  bool ok = true;
  for (const ZipEntrySpec& entry : entries) {
    zip_fileinfo info{};
    // The Unix mode sits in the high 16 bits of the external attributes.
    info.external_fa = (entry.symbolicLink ? kLinkMode : kFileMode) << 16;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()),
                      static_cast<uInt>(entry.data.size()));
    bool raw = entry.wrongCrc;
    // Raw mode writes bytes as they come, so these entries are stored even when compressed is set.
    int method = raw || !entry.compressed ? 0 : Z_DEFLATED;
    if (zipOpenNewFileInZip4_64(archive, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                method, Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                kMadeOnUnix | kVersion, entry.utf8Name ? kUtf8NameFlag : 0,
                                0) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!entry.data.empty() &&
        zipWriteInFileInZip(archive, entry.data.data(), static_cast<unsigned>(entry.data.size())) != ZIP_OK) {
      ok = false;
    }
    // Flipping all 32 bits can never give the true CRC, even for empty data.
    int closed = raw ? zipCloseFileInZipRaw64(archive, entry.data.size(), crc ^ 0xFFFFFFFFu)
                     : zipCloseFileInZip(archive);
    if (closed != ZIP_OK) ok = false;
  }
  if (zipClose(archive, nullptr) != ZIP_OK) ok = false;
  return ok;
}

}  // namespace testsupport
