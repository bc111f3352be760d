// An X server of a test's own (Xvfb) for children that open windows. The server picks a free
// display itself and claims it by binding its socket, which no second server can do at the same
// time (xvfb-run picks by a scan of lock files that two runs started together, or a lock left by
// a killed server, lead astray); it says its display once it takes clients; it stays as it is
// when its last client leaves (a server that resets then is briefly not there for the next
// one); it lets in only clients that carry its key. Ended by SIGTERM and waited for, so it leaves
// no lock or socket behind.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace testsupport {

class XServer {
 public:
  // Starts the server with one screen of "WIDTHxHEIGHTxDEPTH" and waits until it takes clients
  // (at most kEventDeadline).
  explicit XServer(const std::string& screen = "1280x1024x24");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // True once the server takes clients.
  bool Ready() const { return !display_.empty(); }
  // DISPLAY and XAUTHORITY for a child on this server (ChildOptions::set).
  std::vector<std::pair<std::string, std::string>> Environment() const;
  // For a failure message: the display, or how the start failed and what the server printed.
  std::string Describe() const;
  // Ends the server under its clients (SIGTERM, as a session's end ends it) and waits for it to
  // go, at most kEventDeadline; whether it went.
  bool End();

 private:
  std::string folder_;
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
  std::string failure_;
};

}  // namespace testsupport
