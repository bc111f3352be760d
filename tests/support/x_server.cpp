#include "tests/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "tests/support/test_paths.h"

namespace testsupport {
namespace {

// An authority file of one MIT-MAGIC-COOKIE-1 entry for any address and any display number
// (the number is known only once the server runs; the server takes the key of every entry).
bool WriteAuthority(const std::string& path) {
  constexpr char kProtocol[] = "MIT-MAGIC-COOKIE-1";
  constexpr std::size_t kKeySize = 16;
  std::string key(kKeySize, '\0');
  std::ifstream random("/dev/urandom", std::ios::binary);
  if (!random.read(key.data(), static_cast<std::streamsize>(key.size()))) return false;
  std::string entry;
  auto put16 = [&](std::size_t value) {
    entry += static_cast<char>((value >> 8) & 0xFF);
    entry += static_cast<char>(value & 0xFF);
  };
  auto field = [&](const std::string& text) {
    put16(text.size());
    entry += text;
  };
  put16(0xFFFF);  // any address
  field("");      // the address
  field("");      // the display number: any
  field(kProtocol);
  field(key);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

XServer::XServer(const std::string& screen) {
  folder_ = MakeScratchFolder("x-server");
  const std::string authority = folder_ + "Xauthority";
  if (!WriteAuthority(authority)) {
    failure_ = "the authority file could not be written";
    return;
  }
  // The server writes its display number to this pipe once it takes clients.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    failure_ = "no pipe";
    return;
  }
  const int told = fcntl(ends[1], F_DUPFD, 10);  // without close-on-exec, for the server
  close(ends[1]);
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(told), "-screen", "0", screen,
                               "-nolisten", "tcp", "-noreset", "-auth", authority});
  close(told);
  std::string number;
  const auto end = std::chrono::steady_clock::now() + kEventDeadline;
  while (number.find('\n') == std::string::npos && server_->Running() &&
         std::chrono::steady_clock::now() < end) {
    pollfd wait{ends[0], POLLIN, 0};
    if (poll(&wait, 1, 20) <= 0) continue;
    char buffer[32];
    const ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(ends[0]);
  if (number.find('\n') == std::string::npos) {
    failure_ = "Xvfb did not say its display: " + server_->Wait(std::chrono::milliseconds(0)).Describe();
    return;
  }
  number.resize(number.find('\n'));
  display_ = ":" + number;
}

XServer::~XServer() {
  End();
  server_.reset();
  RemoveScratchFolder(folder_);
}

bool XServer::End() {
  if (!server_) return false;
  if (server_->Running()) {
    server_->Signal(SIGTERM);
    server_->Wait(kEventDeadline);
  }
  return !server_->Running();
}

std::vector<std::pair<std::string, std::string>> XServer::Environment() const {
  return {{"DISPLAY", display_}, {"XAUTHORITY", folder_ + "Xauthority"}};
}

std::string XServer::Describe() const {
  return Ready() ? "the X server on " + display_ : "no X server: " + failure_;
}

}  // namespace testsupport
