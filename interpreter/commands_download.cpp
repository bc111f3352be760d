// The download command: fetches a file or a text over HTTP or HTTPS through the download job of
// the game world, or opens a web page in the player's browser.
#include <string>
#include <string_view>

#include "base/load_buffer.h"
#include "base/text_escapes.h"
#include "base/text_conversions.h"
#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "platform/http.h"
#include "platform/os.h"

namespace {

// Argument 1.
constexpr int32_t kTextOnlyBit = 1 << 0;
constexpr int32_t kWaitBit = 1 << 1;
// Argument 3.
constexpr int32_t kUrlUtf8Bit = 1 << 1;
constexpr int32_t kEncodeQueryBit = 1 << 2;
constexpr int32_t kPostBit = 1 << 4;
constexpr int32_t kPostUtf8Bit = 1 << 5;
constexpr int32_t kEncodePostBit = 1 << 6;
constexpr int32_t kReceivedUtf8Bit = 1 << 8;
// The result variable that opens the address in the browser.
constexpr int32_t kOpenInBrowser = -4;
// Self variables of the running common event, and where they lie in the variable numbers.
constexpr int32_t kFirstCommonSelfOperand = 1600000;
constexpr int32_t kLastCommonSelfOperand = 1699999;
constexpr int32_t kCommonSelfBase = 15000000;

const char* Text(std::string_view key) { return GetLocalizedText(key); }

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string ToCodePage(const std::string& text) {
  return Utf8ToLocale(LocaleNameForIndex(CharacterSetIndex), text);
}

}  // namespace

bool EventInterpreter::CmdDownload() {
  InterpreterWorld& world = TheInterpreterWorld();
  int32_t flags = IntArgument(1);
  bool hasOptions = CurrentCommand().IntArgs.size() >= 4;
  int32_t options = hasOptions ? IntArgument(3) : 0;
  bool utf8Game = TheBasicData.IsUtf8() != 0;

  // 1. The address and the target folder.
  std::string url = world.ExpandTextCodes(StringArgument(0), EventId, CommonEventId, MapId, true);
  std::string target =
      FileNameOfText(world.ExpandTextCodes(StringArgument(1), EventId, CommonEventId, MapId, true));

  // 2, 3. The wait, and the variable of the text.
  InterpreterHandle statusTarget = (flags & kWaitBit) != 0 ? Handle() : 0;
  int32_t variable = IntArgument(2);
  if (variable >= kFirstCommonSelfOperand && variable <= kLastCommonSelfOperand) {
    variable = kCommonSelfBase + CommonEventId * 100 + variable % 100;
  }

  // 4, 5. Code pages. The address goes out in the code page; the reports show it as written.
  const std::string shownUrl = url;
  const bool urlInCodePage = !(hasOptions && (options & kUrlUtf8Bit) != 0 && utf8Game);
  if (urlInCodePage) url = ToCodePage(url);
  bool convertText = !(hasOptions && (options & kReceivedUtf8Bit) != 0 && utf8Game);

  // 6. The query and the body.
  bool post = false;
  std::string postText;
  if (hasOptions) {
    std::size_t question = url.find('?');
    if ((options & kEncodeQueryBit) != 0 && question != std::string::npos) {
      url = url.substr(0, question + 1) + UrlEncode(url.substr(question + 1));
    }
    if ((options & kPostBit) != 0 && CurrentCommand().StringArgs.size() >= 3) {
      post = true;
      postText =
          EscapesToText(world.ExpandTextCodes(StringArgument(2), EventId, CommonEventId, MapId, true));
      if (!((options & kPostUtf8Bit) != 0 && utf8Game)) postText = ToCodePage(postText);
      if ((options & kEncodePostBit) != 0) postText = UrlEncode(postText);
    }
  }

  // 7. The browser.
  if (variable == kOpenInBrowser) {
    if (StartsWith(url, "http://") || StartsWith(url, "https://")) {
      kit::os::OpenWebAddress(url);
    } else {
      ReportEventError(
          Text("【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。"),
          kit::http::AddressForReport(shownUrl), CurrentPositionText());
    }
    return true;
  }

  // 8. The target must stay inside the game folder.
  if (!IsSafeRelativePath(target, 1)) {
    ReportEventError(Text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                     target, CurrentPositionText());
    return true;
  }

  // 9. The job.
  DownloadRequest request;
  request.Url = url;
  request.TargetFolder = target;
  request.TextOnly = (flags & kTextOnlyBit) != 0;
  request.ResultVariable = variable;
  request.StatusTarget = statusTarget;
  request.Post = post;
  request.PostText = postText;
  request.ConvertText = convertText;
  request.UrlInCodePage = urlInCodePage;
  if (world.StartDownload(request) == kDownloadRefused) {
    ReportEventError(Text("前のインターネット接続が未終了です、以下のURLに接続できませんでした"),
                     kit::http::AddressForReport(StringArgument(0)), "");
  }
  return true;
}
