// HTTP and HTTPS transfers over libcurl: one blocking request on the calling thread, its answer
// handed over in blocks as it arrives. Only http and https addresses are fetched; redirects are
// followed a few times, never from https down to http; certificates are always checked against
// the system's store. Safe to call from a worker thread once InitializeHttp has run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kit::http {

// Redirects followed at most.
constexpr long kMaxRedirects = 5;
// A connection must be made within this many seconds.
constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves less than one byte a second for this long fails.
constexpr long kStalledSeconds = 60;

// Readies the library; once, on the main thread, before the first request (more calls do nothing).
void InitializeHttp();

enum class ProxyMode {
  kDirect,       // no proxy, whatever the environment says
  kEnvironment,  // the environment's proxy variables (http_proxy, https_proxy, no_proxy)
  kNamed,        // the proxy given as "host:port"
};

struct Request {
  bool post = false;
  std::string url;
  std::vector<std::string> headers;  // "Name: value" lines
  std::string body;                  // sent as is (binary-safe) with POST
  ProxyMode proxyMode = ProxyMode::kDirect;
  std::string proxy;
  std::string agent;
  // Tests only: a certificate file trusted in place of the system's store. The engine never
  // sets it; nothing turns the checks off.
  std::string certificateAuthorityFile;
};

struct Callbacks {
  // Once, when the final answer's status and length (-1 when none was announced) are known,
  // before any of its data. False stops the transfer (Outcome::kStopped).
  std::function<bool(int status, int64_t length)> onAnswer;
  // Each block of the answer's data. False stops the transfer (Outcome::kStopped).
  std::function<bool(const char* bytes, std::size_t size)> onData;
  // Read while the transfer runs; once true the transfer ends soon (Outcome::kCancelled).
  const std::atomic<bool>* cancel = nullptr;
};

enum class Outcome {
  kDone,            // the answer was received whole
  kBadAddress,      // not an http or https address, or one that cannot be parsed
  kUnavailable,     // the transfer library cannot be used
  kNoConnection,    // no answer: the library, the proxy, the connection or TLS failed
  kStopped,         // a callback stopped it
  kCancelled,       // the cancel flag was raised
  kInterrupted,     // the answer broke off: a read failed, it stalled, or it was cut short
};

struct Result {
  Outcome outcome = Outcome::kNoConnection;
  int status = -1;        // the final answer's status code; -1 when none came
  bool answered = false;  // onAnswer was called
  std::string error;      // the library's description of a failure
};

Result Perform(const Request& request, const Callbacks& callbacks);

// An address as reports may show it: without user name or password, query or fragment.
std::string AddressForReport(const std::string& url);
// True for an address of the http or https scheme (letter case folded).
bool IsHttpAddress(const std::string& url);

}  // namespace kit::http
