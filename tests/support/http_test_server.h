// A local HTTP or HTTPS server for download tests: tests/support/http_test_server.py started on
// 127.0.0.1 at a free port, serving the files of a folder and the routes the script lists, and
// stopped when the object goes. No test reaches beyond 127.0.0.1.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

namespace testsupport {

// Writes a self-signed certificate for 127.0.0.1 and its key into folder with openssl; false
// when openssl is missing or fails.
bool MakeTestCertificate(const std::string& folder, std::string& certificate, std::string& key);

class LocalHttpServer {
 public:
  // Serves folder over http, or over https with the certificate and key given; httpPort is the
  // plain server that the https server's "/to-http/" route points at.
  explicit LocalHttpServer(const std::string& folder, const std::string& certificate = "",
                           const std::string& key = "", int httpPort = 0);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  bool Started() const { return port_ > 0; }
  int Port() const { return port_; }
  // "http://127.0.0.1:port" (or https) followed by path.
  std::string Url(const std::string& path) const;

 private:
  pid_t process_ = -1;
  int port_ = 0;
  bool secure_ = false;
};

// A scratch folder holding the files given (name to bytes), served over http by a
// LocalHttpServer; the server stops and the folder goes with the object.
class ServedFolder {
 public:
  explicit ServedFolder(const std::map<std::string, std::string>& files);
  ~ServedFolder();
  ServedFolder(const ServedFolder&) = delete;
  ServedFolder& operator=(const ServedFolder&) = delete;

  bool Started() const { return server_->Started(); }
  std::string Url(const std::string& path) const { return server_->Url(path); }
  // Lets the "/gate/NAME" route send NAME.
  void OpenGate(const std::string& name) const;

 private:
  std::string folder_;
  std::unique_ptr<LocalHttpServer> server_;
};

}  // namespace testsupport
