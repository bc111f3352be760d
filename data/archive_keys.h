// The built-in archive keys, each a setting: an environment variable overrides the built-in value,
// which is the default. This is the one place they are defined.
//
//   KUVO_ARCHIVE_KEY       the default key text, "KQTRMZWP": serves when a game sets no key
//                          string, and extends key texts shorter than 4 bytes
//   KUVO_ARCHIVE_KEY_10    the key text of archives of data kind 10 (30 characters built in)
//   KUVO_ARCHIVE_KEY_11    the key text of archives of data kind 11 (40 characters built in)
//   KUVO_ARCHIVE_KEY_12    the key text of archives of data kind 12; when unset, 45 characters
//                          drawn from the generator below seeded with KUVO_ARCHIVE_SEED_12
//   KUVO_ARCHIVE_SEED_12   the fixed seed of the kind-12 key text (decimal or 0x hex)
//
// An empty or over-long value (more than 63 bytes) is ignored and the built-in value serves.
// These keys only obscure an archive's bytes; anyone holding the runtime can read them.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kDefaultArchiveKindSeed = 0x0005DEECu;

// The default key text in force.
std::string DefaultArchiveKeyText();
// The key text for an archive data kind of the start-up probe (10, 11 or 12); "" for any other.
std::string ArchiveKeyTextForKind(int kind);
// The seed of the kind-12 key text in force.
uint32_t ArchiveKindSeed();
// The kind-12 key text drawn from a seed: each of its 45 characters is taken from the letters and
// digits "A".."Z", "a".."z", "0".."9" at the index (next value mod 62) of the 15-bit generator
//     state = state * 214013 + 2531011 (mod 2^32);  value = (state >> 16) & 0x7FFF.
std::string DrawArchiveKeyText(uint32_t seed);
