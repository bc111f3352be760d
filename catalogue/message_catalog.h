// The message catalogue: every text shown to a player or to a game's author is written in the
// code in its Japanese wording, and that wording is the key of the text to show. With
// LanguageSetting 0 a lookup gives the key itself; with any other value, its English text.
// A key that is not a row gives "<ERROR STRING>" in either language.
//
// Lookups are safe from any thread: the tables are built once and never change afterwards.
#pragma once

#include <cstdint>
#include <string_view>

// The message language: 0 Japanese, every other value English. 1 when the process starts.
// Written only on the main thread; every lookup reads it afresh.
extern int LanguageSetting;

// UTF-8 text for the key. The result lives in a ring of 30 slots of the calling thread: it stays
// valid while the same thread makes 29 more successful lookups. "<ERROR STRING>" (static) when
// the key is missing.
const char* GetLocalizedText(std::u16string_view japaneseKey);
// The same lookup with the key given as UTF-8 (for example a narrow literal in a UTF-8 source).
const char* GetLocalizedText(std::string_view utf8Key);

// UTF-16 text for the key, for the wide message boxes. The result lives as long as the process;
// "<ERROR STRING>" (static) when the key is missing.
const char16_t* GetLocalizedTextW(std::u16string_view japaneseKey);
const char16_t* GetLocalizedTextW(std::string_view utf8Key);

// Lookups made since the process started, by every thread: what building texts cost.
int64_t CatalogueLookupCount();
