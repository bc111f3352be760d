/*
 * Exercises HTTP transfers against servers the test starts on the local machine, and the
 * shortening of addresses for reports. A helper runs one request and collects its data, so the
 * tests compare just the outcome and the text received.
 */
#include "platform/http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/http_test_server.h"
#include "tests/support/test_paths.h"

namespace {

// Fetches a whole answer.
kit::http::Result Fetch(const std::string& url, std::string& body, const std::string& authority = "") {
  kit::http::InitializeHttp();
  kit::http::Request request;
  request.url = url;
  request.certificateAuthorityFile = authority;
  kit::http::Callbacks callbacks;
  callbacks.onAnswer = [](int status, int64_t) { return status == 200; };
  // Data is appended, so a caller that reuses its string has to clear it between fetches.
  callbacks.onData = [&](const char* bytes, std::size_t size) {
    body.append(bytes, size);
    return true;
  };
  return kit::http::Perform(request, callbacks);
}

TEST(HttpTransfer, HttpsRedirectsNeverGoDownToHttp) {
  std::string folder = testsupport::MakeScratchFolder("http");
  std::ofstream(folder + "a.txt") << "abc";
  std::string certificate, key;
  ASSERT_TRUE(testsupport::MakeTestCertificate(folder, certificate, key));
  testsupport::LocalHttpServer plain(folder);
  ASSERT_TRUE(plain.Started());
  // The secure server is given the plain one's port for its redirect to HTTP, so the plain server
  // must already be running.
  testsupport::LocalHttpServer secure(folder, certificate, key, plain.Port());
  ASSERT_TRUE(secure.Started());

  std::string body;
  EXPECT_EQ(Fetch(secure.Url("/redirect/a.txt"), body, certificate).outcome, kit::http::Outcome::kDone);
  EXPECT_EQ(body, "abc");
  body.clear();
  kit::http::Result downgrade = Fetch(secure.Url("/to-http/a.txt"), body, certificate);
  EXPECT_NE(downgrade.outcome, kit::http::Outcome::kDone);
  // The plain server could have supplied the file, so an empty body shows that nothing was taken
  // from it.
  EXPECT_TRUE(body.empty());
  // Without the test's authority the certificate is not trusted.
  EXPECT_EQ(Fetch(secure.Url("/files/a.txt"), body).outcome, kit::http::Outcome::kNoConnection);
  testsupport::RemoveScratchFolder(folder);
}

TEST(HttpTransfer, OnlyHttpAddressesAreFetched) {
  std::string body;
  for (const char* url : {"ftp://127.0.0.1/a", "file:///etc/passwd", "127.0.0.1/a", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Fetch(url, body).outcome, kit::http::Outcome::kBadAddress);
  }
  EXPECT_TRUE(body.empty());
}

TEST(HttpTransfer, ReportedAddressesLoseUserInfoAndQuery) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://h/a.txt?key=secret", "http://h/a.txt"},
      {"https://user:pass@h:8080/p/a#frag", "https://h:8080/p/a"},
      {"http://h/a@b.txt", "http://h/a@b.txt"},
      {"http://u@h?x=@", "http://h"},
      {"no address", "no address"},
  };
  for (const Case& c : cases) EXPECT_EQ(kit::http::AddressForReport(c.url), c.shown) << c.url;
}

}  // namespace
