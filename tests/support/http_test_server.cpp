/*
 * Runs a Python web server as a child process for as long as an object lives, and makes the
 * certificate it needs for https. The constructor passes the folder to the script and waits for a
 * line on the child's output that carries the port; without one the port stays 0 and Started() is
 * false. Both child programs go through Spawn, and its callers must wait for the child they get.
 * ServedFolder adds a scratch folder that has to outlive the server.
 */
#include "tests/support/http_test_server.h"

#include "tests/support/test_paths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

constexpr int kStartTimeoutMilliseconds = 20000;

std::string ScriptPath() {
  return std::string(KUVO_SOURCE_DIR) + "/tests/support/http_test_server.py";
}

// Runs a program with its output to out (or /dev/null when out is -1); the child's id, -1 on failure.
pid_t Spawn(const std::vector<std::string>& arguments, int out) {
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, which have to stay unchanged until the spawn
  // call returns.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? child : -1;
}

}  // namespace

bool MakeTestCertificate(const std::string& folder, std::string& certificate, std::string& key) {
  // The names are joined without a separator, so folder has to end in a slash; both outputs are
  // set even when openssl fails.
  certificate = folder + "test-cert.pem";
  key = folder + "test-key.pem";
  pid_t child = Spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                       "-out", certificate},
                      -1);
  if (child < 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

LocalHttpServer::LocalHttpServer(const std::string& folder, const std::string& certificate,
                                 const std::string& key, int httpPort) {
  secure_ = !certificate.empty();
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of the child, apart from the copy that dup2 makes as its
  // standard output.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  std::vector<std::string> arguments = {"python3", ScriptPath(), folder};
  if (secure_) {
    arguments.insert(arguments.end(), {"--cert", certificate, "--key", key});
  }
  if (httpPort > 0) arguments.insert(arguments.end(), {"--http-port", std::to_string(httpPort)});
  process_ = Spawn(arguments, pipeEnds[1]);
  // With the parent's write end closed, a child that exits early ends the read instead of using up
  // the timeout.
  close(pipeEnds[1]);
  std::string line;
  pollfd wait{pipeEnds[0], POLLIN, 0};
  while (process_ > 0 && line.find('\n') == std::string::npos &&
         poll(&wait, 1, kStartTimeoutMilliseconds) > 0) {
    char buffer[64];
    ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
    if (count <= 0) break;
    line.append(buffer, static_cast<std::size_t>(count));
  }
  close(pipeEnds[0]);
  // Only a finished line counts: "43125\n" gives 43125, while "431" without its newline gives 0.
  port_ = line.find('\n') != std::string::npos ? std::atoi(line.c_str()) : 0;
}

LocalHttpServer::~LocalHttpServer() {
  if (process_ <= 0) return;
  kill(process_, SIGTERM);
  int status = 0;
  // Collects the exit status so that no zombie stays behind.
  waitpid(process_, &status, 0);
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

ServedFolder::ServedFolder(const std::map<std::string, std::string>& files)
    : folder_(MakeScratchFolder("served")) {
  for (const auto& [name, bytes] : files) std::ofstream(folder_ + name, std::ios::binary) << bytes;
  server_ = std::make_unique<LocalHttpServer>(folder_);
}

ServedFolder::~ServedFolder() {
  // The server stops first, while the folder it serves still exists.
  server_.reset();
  RemoveScratchFolder(folder_);
}

void ServedFolder::OpenGate(const std::string& name) const { std::ofstream(folder_ + name + ".open") << ""; }

}  // namespace testsupport
