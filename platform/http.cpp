/*
 * Carries one request through a libcurl easy handle and reduces libcurl's result code and the
 * callbacks' replies to one Outcome. Perform keeps a Transfer on its stack and hands its address
 * to libcurl, so that WriteBlock and Progress, which run inside curl_easy_perform, can reach the
 * caller's callbacks. Answer runs ahead of the data, and again after the transfer for an answer
 * that brought none; the answered flag keeps onAnswer to one call.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <mutex>

namespace kit::http {
namespace {

// Borrows the handle and the callbacks, so it must not outlive the Perform call that fills it.
// Once set, stopped stays set: it tells a refusal by the caller from a failed transfer.
struct Transfer {
  CURL* handle = nullptr;
  const Callbacks* callbacks = nullptr;
  bool answered = false;
  bool stopped = false;
  int status = -1;
};

int StatusOf(CURL* handle) {
  long code = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code <= 0) return -1;
  return static_cast<int>(code);
}

// Tells the caller about the answer once; false when it wants no more.
bool Answer(Transfer& transfer) {
  if (transfer.answered) return !transfer.stopped;
  transfer.answered = true;
  transfer.status = StatusOf(transfer.handle);
  curl_off_t length = -1;
  if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
    length = -1;
  }
  if (transfer.callbacks->onAnswer &&
      !transfer.callbacks->onAnswer(transfer.status, static_cast<int64_t>(length))) {
    transfer.stopped = true;
  }
  return !transfer.stopped;
}

// Returning fewer bytes than were offered makes libcurl give up with a write error. Bodies of
// redirects that libcurl follows are not passed here, so the first block belongs to the final
// answer.
size_t WriteBlock(char* bytes, size_t size, size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  size_t total = size * count;
  if (!Answer(transfer)) return 0;
  if (total > 0 && transfer.callbacks->onData && !transfer.callbacks->onData(bytes, total)) {
    transfer.stopped = true;
    return 0;
  }
  return total;
}

// A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl calls this also while
// no data moves, so a cancel takes effect during a slow connect too.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const Transfer& transfer = *static_cast<const Transfer*>(user);
  const std::atomic<bool>* cancel = transfer.callbacks->cancel;
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

// The text alone is folded, so the prefix must be given in lower case.
bool StartsWithFolded(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void InitializeHttp() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHttpAddress(const std::string& url) {
  return StartsWithFolded(url, "http://") || StartsWithFolded(url, "https://");
}

std::string AddressForReport(const std::string& url) {
  std::string text = url.substr(0, url.find_first_of("?#"));
  std::size_t scheme = text.find("://");
  std::size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
  std::size_t authorityEnd = text.find('/', authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = text.size();
  // The last '@' before the path counts, so a password that itself holds one is removed whole.
  std::size_t at = text.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at != std::string::npos && at >= authorityStart && at < authorityEnd) {
    text.erase(authorityStart, at + 1 - authorityStart);
  }
  return text;
}

Result Perform(const Request& request, const Callbacks& callbacks) {
  Result result;
  if (!IsHttpAddress(request.url)) {
    result.outcome = Outcome::kBadAddress;
    return result;
  }
  CURL* handle = curl_easy_init();
  if (handle == nullptr) {
    result.outcome = Outcome::kUnavailable;
    result.error = "the transfer library could not be started";
    return result;
  }
  Transfer transfer;
  transfer.handle = handle;
  transfer.callbacks = &callbacks;
  bool secure = StartsWithFolded(request.url, "https://");

  curl_slist* headers = nullptr;
  for (const std::string& line : request.headers) headers = curl_slist_append(headers, line.c_str());
  // The server is not asked to confirm a large body before it is sent.
  headers = curl_slist_append(headers, "Expect:");

  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, request.agent.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (!request.certificateAuthorityFile.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, request.certificateAuthorityFile.c_str());
  }
  switch (request.proxyMode) {
    case ProxyMode::kDirect:
      curl_easy_setopt(handle, CURLOPT_PROXY, "");
      break;
    case ProxyMode::kNamed:
      curl_easy_setopt(handle, CURLOPT_PROXY, request.proxy.c_str());
      curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
      break;
    case ProxyMode::kEnvironment:
      break;
  }
  if (request.post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // The explicit size lets the body hold zero bytes. libcurl does not copy the body, so it must
    // stay unchanged until the transfer ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteBlock);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this line the cancel flag would not be read.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

  CURLcode code = curl_easy_perform(handle);
  // An answer without data reaches the caller here.
  // So does one that broke off before its first data.
  if (code == CURLE_OK || (code != CURLE_ABORTED_BY_CALLBACK && StatusOf(handle) > 0)) {
    Answer(transfer);
  }

  result.answered = transfer.answered;
  // A transfer cancelled after the headers can have a status though onAnswer was not called.
  result.status = transfer.answered ? transfer.status : StatusOf(handle);
  // A refusal is tested ahead of the other error codes, since it can arrive as a write error and
  // would then pass for kInterrupted. It comes with CURLE_OK when onAnswer refuses an answer
  // without data.
  if (code == CURLE_OK) {
    result.outcome = transfer.stopped ? Outcome::kStopped : Outcome::kDone;
  } else if (transfer.stopped) {
    result.outcome = Outcome::kStopped;
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.outcome = Outcome::kCancelled;
  } else if (code == CURLE_URL_MALFORMAT) {
    result.outcome = Outcome::kBadAddress;
  } else {
    result.outcome = transfer.answered ? Outcome::kInterrupted : Outcome::kNoConnection;
  }
  if (code != CURLE_OK) result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
  curl_easy_cleanup(handle);
  curl_slist_free_all(headers);
  return result;
}

}  // namespace kit::http
