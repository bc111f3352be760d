// Lookups: language selection, the failure text, the result ring of each thread and the agreement
// of the UTF-8 and UTF-16 forms.
#include "catalogue/message_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "catalogue/message_rows.h"
#include "tests/catalogue/wide_text.h"

namespace {

class MessageCatalog : public ::testing::Test {
 protected:
  void SetUp() override { savedLanguage_ = LanguageSetting; }
  void TearDown() override { LanguageSetting = savedLanguage_; }

 private:
  int savedLanguage_ = 1;
};

TEST_F(MessageCatalog, LanguageZeroIsJapaneseAndEveryOtherValueEnglish) {
  const std::pair<int, std::string> cases[] = {
      {0, "エラー"}, {1, "Error"}, {2, "Error"}, {-1, "Error"}, {1000, "Error"}};
  for (const auto& [language, expected] : cases) {
    LanguageSetting = language;
    EXPECT_EQ(GetLocalizedText(u"エラー"), expected) << language;
    EXPECT_EQ(GetLocalizedText("エラー"), expected) << language;
    EXPECT_EQ(cataloguetest::ToUtf8(GetLocalizedTextW(u"エラー")), expected) << language;
    EXPECT_EQ(cataloguetest::ToUtf8(GetLocalizedTextW("エラー")), expected) << language;
  }
}

TEST_F(MessageCatalog, ALanguageChangeTakesEffectAtTheNextLookup) {
  LanguageSetting = 0;
  const std::string before = GetLocalizedText(u"読み込みエラー");
  const char16_t* wideBefore = GetLocalizedTextW(u"読み込みエラー");
  LanguageSetting = 1;
  EXPECT_EQ(before, "読み込みエラー");
  EXPECT_STREQ(GetLocalizedText(u"読み込みエラー"), "Read Error");
  EXPECT_EQ(std::u16string_view(GetLocalizedTextW(u"読み込みエラー")), u"Read Error");
  // A wide result keeps its text after the change and after later wide lookups.
  EXPECT_EQ(std::u16string_view(wideBefore), u"読み込みエラー");
  LanguageSetting = 0;
  EXPECT_STREQ(GetLocalizedText(u"読み込みエラー"), "読み込みエラー");
}

TEST_F(MessageCatalog, MissingKeyGivesTheFailureTextInBothLanguages) {
  for (int language : {0, 1}) {
    LanguageSetting = language;
    EXPECT_STREQ(GetLocalizedText(u"存在しないメッセージ"), "<ERROR STRING>");
    EXPECT_STREQ(GetLocalizedText(""), "<ERROR STRING>");
    EXPECT_STREQ(GetLocalizedText(std::string("Error")), "<ERROR STRING>");  // an English text is no key
    EXPECT_EQ(std::u16string_view(GetLocalizedTextW(u"存在しないメッセージ")), u"<ERROR STRING>");
    EXPECT_EQ(std::u16string_view(GetLocalizedTextW(std::string_view("x"))), u"<ERROR STRING>");
  }
}

TEST_F(MessageCatalog, AResultStaysValidFor29MoreLookupsOfItsThread) {
  LanguageSetting = 1;
  const char* first = GetLocalizedText(u"エラー");
  const char* second = GetLocalizedText(u"初期化失敗");
  // Failed lookups take no slot of the ring.
  for (int i = 0; i < 40; ++i) GetLocalizedText(u"存在しないメッセージ");
  std::vector<const char*> later;
  for (int i = 0; i < 28; ++i) later.push_back(GetLocalizedText(u"読み込み失敗"));
  EXPECT_STREQ(first, "Error");
  EXPECT_STREQ(second, "Initialization failed");
  for (const char* result : later) EXPECT_STREQ(result, "Load failed");
  // The thirtieth successful lookup after the first reuses the first's slot. (Both texts are
  // short enough to stay in the slot's own storage, so the old pointer may still be read.)
  const char* reused = GetLocalizedText(u"読み込みエラー");
  EXPECT_EQ(reused, first);
  EXPECT_STREQ(first, "Read Error");
  EXPECT_STREQ(second, "Initialization failed");
}

TEST_F(MessageCatalog, EachThreadHasARingOfItsOwn) {
  LanguageSetting = 1;
  const char* mine = GetLocalizedText(u"確認");
  std::vector<std::string> seen;
  std::thread worker([&seen] {
    for (int i = 0; i < 100; ++i)
      seen.emplace_back(GetLocalizedText(i % 2 ? u"ファイル %s のダウンロードに失敗しました"
                                               : u"回線状態を確認してください"));
  });
  for (int i = 0; i < 20; ++i) GetLocalizedTextW(u"確認");
  worker.join();
  EXPECT_STREQ(mine, "Confirmation");
  ASSERT_EQ(seen.size(), 100u);
  EXPECT_EQ(seen[1], "Failed to download file %s");
  EXPECT_EQ(seen[98], "Please check your connection");
}

TEST_F(MessageCatalog, BothFormsAndBothKeyFormsAgreeOnEveryRow) {
  for (int language : {0, 1}) {
    LanguageSetting = language;
    for (const MessageRow& row : MessageRows()) {
      const std::string utf8 = GetLocalizedText(row.key);
      EXPECT_EQ(utf8, language == 0 ? row.keyUtf8 : row.englishUtf8);
      EXPECT_EQ(cataloguetest::ToUtf8(GetLocalizedTextW(row.key)), utf8);
      EXPECT_EQ(std::string(GetLocalizedText(row.keyUtf8)), utf8);
      EXPECT_EQ(GetLocalizedTextW(row.keyUtf8), GetLocalizedTextW(row.key));
    }
  }
}

}  // namespace
