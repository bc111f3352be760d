// Checks over the whole table of messages: its size, its groups, the placeholders of every
// English text, and keys whose backslashes, blanks and line breaks are easy to lose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/message_catalog.h"
#include "catalogue/message_rows.h"
#include "tests/catalogue/wide_text.h"

namespace {

// The printf conversions of a text, in order, without their flags (a blank flag in an English
// text is tolerated; the width, precision, length and type must match). "%%" is not a
// conversion, nor is a "%" that starts none ("[%]").
std::vector<std::string> Conversions(std::string_view text) {
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Both signs are stepped over as a pair, so the second cannot start a conversion of its own:
    // "%%d" yields nothing.
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    // "0" counts as a flag, so "%05d" reads as "5d", the same as "%5d". The test on j keeps a "%"
    // at the very end of the text from being read past.
    while (j < text.size() && std::string_view("-+ #0'").find(text[j]) != std::string_view::npos)
      ++j;
    // What is recorded starts here, after the flags: "% d" gives "d" and "%.2i" gives ".2i".
    const size_t conversionStart = j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j < text.size() && text[j] == '.') {
      ++j;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    }
    // j is at most text.size() here, and substr accepts that position and gives an empty view, so
    // no bounds test is needed.
    if (text.substr(j, 3) == "I64") j += 3;
    // Without a type letter nothing is recorded and i stays on the "%". The scan then resumes with
    // the next character, so in "%5%d" the second "%" is still found.
    if (j < text.size() && std::string_view("diouxXcsfFeEgGp").find(text[j]) != std::string_view::npos) {
      found.emplace_back(text.substr(conversionStart, j + 1 - conversionStart));
      // Leaves i on the type letter; the loop's own ++i then moves past it.
      i = j;
    }
  }
  return found;
}

// LanguageSetting is a global that several tests assign and leave changed. The fixture saves it
// before each test and puts it back afterwards, also when an ASSERT ends the test early, so tests
// do not depend on their order.
class MessageTable : public ::testing::Test {
 protected:
  void SetUp() override { savedLanguage_ = LanguageSetting; }
  void TearDown() override { LanguageSetting = savedLanguage_; }

 private:
  int savedLanguage_ = 1;
};

// Callers look a message up by its key, so a key may occur only once, in the UTF-16 form as well
// as in the UTF-8 form. The total must equal the sum of the list counts in the next test: 145 + 69
// + 162 + 23 + 27 + 83 + 23 + 149 + 32 = 713. Adding or removing a row means changing both tests.
TEST_F(MessageTable, HoldsEveryRowOnceWithBothTexts) {
  const auto rows = MessageRows();
  EXPECT_EQ(rows.size(), 713u);
  // The sets hold views, not copies, so they rely on the table's texts staying in place during the
  // loop.
  std::set<std::u16string_view> wideKeys;
  std::set<std::string_view> utf8Keys;
  for (const MessageRow& row : rows) {
    // insert().second is false when the key is already in the set, so the second of two equal keys
    // is the one reported.
    EXPECT_TRUE(wideKeys.insert(row.key).second) << row.keyUtf8;
    EXPECT_TRUE(utf8Keys.insert(row.keyUtf8).second) << row.keyUtf8;
    EXPECT_FALSE(row.english.empty()) << row.keyUtf8;
    // The two forms the build wrote must be the same text.
    EXPECT_EQ(cataloguetest::ToUtf8(row.key), row.keyUtf8);
    EXPECT_EQ(cataloguetest::ToUtf8(row.english), row.englishUtf8) << row.keyUtf8;
    // Views end where the NUL-terminated text ends, so a caller may use .data() as a C string.
    EXPECT_EQ(row.key.data()[row.key.size()], u'\0');
    // The index goes through data() because operator[] of a string_view must not be given size(),
    // unlike that of std::string.
    EXPECT_EQ(row.englishUtf8.data()[row.englishUtf8.size()], '\0');
  }
}

// Only the sum of each list is checked: a row moved from "sound" to "game data" passes, while one
// moved from "sound" to "pictures" changes two sums and fails both.
TEST_F(MessageTable, GroupsHoldTheirRowCounts) {
  // Groups that together form one list of messages, and the number of rows in that list.
  const std::vector<std::pair<std::vector<std::string>, size_t>> lists = {
      {{"start-up", "game data", "maps, characters and saves", "sound", "input and replay"}, 145},
      {{"text codes", "text box", "choice window", "images and masks", "pictures"}, 69},
      {{"location mark", "interpreter", "title information", "test-play tools", "download"}, 162},
      {{"unused: archive packer"}, 23},
      {{"unused: start-up and data"}, 27},
      {{"unused: operand descriptions"}, 83},
      {{"unused: key names"}, 23},
      {{"unused: system variable names"}, 149},
      {{"unused: other messages"}, 32},
  };
  std::map<std::string, size_t> perGroup;
  for (const MessageRow& row : MessageRows()) ++perGroup[std::string(row.group)];
  size_t listed = 0;
  for (const auto& [groups, expected] : lists) {
    size_t count = 0;
    for (const std::string& group : groups) {
      // This must come before the operator[] below, which inserts a missing group with a count of
      // zero and would make it look present.
      EXPECT_TRUE(perGroup.count(group)) << group;
      count += perGroup[group];
    }
    EXPECT_EQ(count, expected) << groups.front();
    listed += groups.size();
  }
  // The lists name 21 different groups, and the lookups above have inserted those that were
  // missing. A difference here therefore means a group that no list names.
  EXPECT_EQ(perGroup.size(), listed) << "a row belongs to a group outside the lists";
}

// The same arguments are passed whichever language is shown, so the English conversions must be a
// prefix of the key's. Dropping the last ones is allowed, since printf ignores surplus arguments:
// "File Read Error" has none where its key has %s, %d and %d. Leaving out an earlier one or
// swapping two would read an argument as the wrong type.
TEST_F(MessageTable, EnglishTextsKeepTheKeysPlaceholdersInOrder) {
  const std::set<std::string> known = {"d", "s", "2d", "5d", ".2i", ".2f", "I64d"};
  for (const MessageRow& row : MessageRows()) {
    const std::vector<std::string> key = Conversions(row.keyUtf8);
    const std::vector<std::string> english = Conversions(row.englishUtf8);
    // Only the key is held against the known set; the prefix check below extends that to the
    // English text.
    for (const std::string& conversion : key)
      EXPECT_TRUE(known.count(conversion)) << "%" << conversion << " in " << row.keyUtf8;
    // This has to stop the test, because std::equal below reads as many elements from key as
    // english holds and would run past the end of a shorter key.
    ASSERT_LE(english.size(), key.size()) << row.keyUtf8;
    EXPECT_TRUE(std::equal(english.begin(), english.end(), key.begin()))
        << row.keyUtf8 << " => " << row.englishUtf8;
  }
}

// Checks the reader that the test above relies on, since a conversion it overlooked in both texts
// would go unnoticed there.
TEST_F(MessageTable, PlaceholderReaderSeesWhatPrintfSees) {
  EXPECT_EQ(Conversions("FPS[%d=%I64d.%I64dms<%s>]"),
            (std::vector<std::string>{"d", "I64d", "I64d", "s"}));
  // "%%" and "[%]" give nothing, and the blank flag of "% d" is dropped, which leaves three
  // conversions.
  EXPECT_EQ(Conversions("%% [%] %.2i:%5d% d"), (std::vector<std::string>{".2i", "5d", "d"}));
}

// Keys written here as the code writes them, each hard to keep intact: text-code backslashes
// that would be escapes in an ordinary literal, blanks and full-width blanks at the ends or
// doubled inside, and line breaks in both orders.
TEST_F(MessageTable, KeysAreKeptExactly) {
  const std::u16string_view keys[] = {
      u"エラー：\\v[の「]」が見つかりません",
      u"エラー：\\fの「]」が見つかりません",
      u"エラー：\\axの「]」が見つかりません",
      u"エラー：\\bx[の「]」が見つかりません",
      u"エラー：\\?dbの「:」が見つかりません",
      u"エラー：\\-の数値が-100～100の範囲を超えています",
      u"BasicData\\MapTree.datのファイルが破損しています/Start",
      u"＼",
      u"音声ファイル読み込みエラー  BGSにMIDIが設定されています",
      u"音声ファイル読み込みエラー\u3000SEにMIDIが設定されています",
      u"□ ",
      u" ｺﾓﾝ",
      u"行 ",
      u"マップEv %d ",
      u" -----",
      u"【アクセスエラー】ファイルにアクセスできませんでした。 ",
      u"[ピクチャ表示]対応する図形モードがありません\u3000＞\u3000",
      u"\u3000=>\u3000タイルID %d \u3000座標(レイヤー%d X:%d Y:%d)",
      u"Main 初期化開始\n",
      u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください",
      u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。",
      u"コモンイベントファイル \"%s\"が破損しています。",
      u"# PictureWatch=> %d <%s>",
  };
  // With language 0 a row gives its key's own text as UTF-8, so the expected value can be made
  // from the key. A key that differed from its row in one character would give "<ERROR STRING>"
  // instead.
  LanguageSetting = 0;
  for (std::u16string_view key : keys) {
    EXPECT_EQ(std::string(GetLocalizedText(key)), cataloguetest::ToUtf8(key))
        << cataloguetest::ToUtf8(key);
  }
}

TEST_F(MessageTable, NearMissesOfAKeyAreNotRows) {
  const std::u16string_view misses[] = {
      u"エラー：\\cの]が見つかりません",                      // "]" for "「]」"
      u"エラー：\vの「]」が見つかりません",                   // a vertical tab for "\v"
      u"Game.iniに書き込めませんでした。\nアクセス権限などをご確認下さい。",  // "\n" for "\r\n"
      u"□",                                                   // end blank dropped
      u"音声ファイル読み込みエラー SEにMIDIが設定されています",  // blank for full-width blank
      u"エラー:存在しない内容番号を読みに行っています",        // ":" for "："
      u"ＭＳ　ゴシック",                                     // full-width blank for blank
  };
  // A miss gives the same marker in both languages and from both lookup functions. A near miss
  // must not be answered with its own text even when the language is 0.
  for (int language : {0, 1}) {
    LanguageSetting = language;
    for (std::u16string_view key : misses) {
      EXPECT_STREQ(GetLocalizedText(key), "<ERROR STRING>") << cataloguetest::ToUtf8(key);
      EXPECT_EQ(std::u16string_view(GetLocalizedTextW(key)), u"<ERROR STRING>");
    }
  }
}

// English texts that behaviour depends on, among them texts that are the key itself and the
// rows whose English is shifted by one line in the data-reload notice.
TEST_F(MessageTable, EnglishTextsThatCallersRelyOn) {
  // English texts need not be unique, although keys are: "Meiryo" and "ＭＳ ゴシック" both give "MS
  // Gothic". Blanks at the end are part of the value, as in "Live %d] ".
  const std::pair<std::u16string_view, std::string_view> cases[] = {
      {u"エラー", "Error"},
      {u"Meiryo", "MS Gothic"},
      {u"ＭＳ ゴシック", "MS Gothic"},
      {u"←", "←"},
      {u"↓", "↓"},
      {u";", ";"},
      {u"ボタン1", "Button 1"},
      {u"ボタン15", "Button 15"},
      {u"□ ", "|"},
      {u"■ ", "/"},
      {u"■", "@"},
      {u" ｺﾓﾝ", "Common"},
      {u"ｺﾓﾝ%d/", "Common%d/"},
      {u"%d行]", "%dline]"},
      {u"処理地点:【", "Process mark:["},
      {u"行 %d 】", "Live %d] "},
      {u"New", "New"},
      {u"Delay Reset", "Reset Delay"},
      {u"■ファイル %s (分割 %d,%d)が見つかりません\n", "File Read Error"},
      {u"<TITLE><TITLE_PLUS>\u3000 <SOFT>\u3000 F4:画面変更 / F8:情報変更",
       "<TITLE><TITLE_PLUS>   <SOFT>   F4:Change Display / F8:Change Info"},
      {u"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）",
       "- Map File"},
      {u"・ユーザデータベース・システムデータベース", "- System Database"},
      {u"※可変データベースは更新されませんのでご注意下さい。",
       "* Please note that the variable database will not be updated."},
      {u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
       "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)"},
      {u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
       "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
      {u"比較シード保存 %d", "比較シード保存 %d"},
      {u"【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)",
       "[String manipulation] Processing failed. The character encoding used to read the file may "
       "be different (Internal processing is UTF-8)."},
      {u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
       "[String manipulation] carried out specified level folder to absolute address(...)"},
      {u"[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。",
       "[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"},
      {u"【テキスト出力】 ファイルを出力できませんでした。", "[Text output] Cannot output file."},
      {u"フォルダが存在しないか、アクセス制限されている可能性があります",
       "Either the folder does not exist, or access has been denied."},
      {u"【文字列操作】指定されたフォルダが存在しません。",
       "[String manipulation] There is no specified folder."},
      {u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d",
       "Attempted to store in a variable of the map self Ev, caller does not have the mapEv => %d "},
      {u"【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。",
       "[ERROR] Temp event deletion: temporary elimination of common event not allowed."},
      {u"なんかおかしいよ", "なんかおかしいよ"},
      {u"データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください",
       "Failed to read database file. Shutting down.Check for file \n\r\n\r%s\r\n"},
  };
  LanguageSetting = 1;
  for (const auto& [key, english] : cases)
    EXPECT_EQ(std::string_view(GetLocalizedText(key)), english) << cataloguetest::ToUtf8(key);
}

// The key is the whole text of the settings file as one format. Only the remark after SEandBGM may
// differ between the languages, since the setting names and the order of the placeholders have to
// stay the same.
TEST_F(MessageTable, GameIniCommentFollowsTheLanguage) {
  const char16_t* key =
      u"Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ "
      u"2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\n"
      u"F12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\n"
      u"MainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n";
  LanguageSetting = 0;
  // Copied into a string before the language changes, so the comparison does not depend on how
  // long the returned text stays valid.
  const std::string japanese = GetLocalizedText(key);
  LanguageSetting = 1;
  const std::string english = GetLocalizedText(key);
  EXPECT_NE(japanese.find("# 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\n"), std::string::npos);
  EXPECT_NE(english.find("# 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\n"), std::string::npos);
  // Compares everything from the FrameSkip line to the end. If that line were absent, find would
  // give npos and substr would throw, which fails the test as well.
  EXPECT_EQ(english.substr(english.find("\nFrameSkip")), japanese.substr(japanese.find("\nFrameSkip")));
}

TEST_F(MessageTable, RowsShownInJapaneseInBothLanguagesAreFound) {
  const std::u16string_view keys[] = {
      u"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。",
      u"【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。",
  };
  LanguageSetting = 0;
  for (std::u16string_view key : keys)
    EXPECT_EQ(std::string(GetLocalizedText(key)), cataloguetest::ToUtf8(key));
  // In English the check is looser: it asks only that the row is found, not which text it gives.
  LanguageSetting = 1;
  for (std::u16string_view key : keys)
    EXPECT_STRNE(GetLocalizedText(key), "<ERROR STRING>");
}

}  // namespace
