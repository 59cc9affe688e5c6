// A small HTTPS server for tests of HTTPS clients: its own test certificate authority (made
// at start, written to a PEM file the client can trust), a certificate for 127.0.0.1 and
// "localhost" signed by it, and fixed responses per path. It answers one request per
// connection, on a thread of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vex::test {

class HttpsTestServer {
 public:
  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Without Content-Length the body ends where the connection does.
    bool announceLength = true;
  };

  // Writes the authority's certificate to `folder`/ca.pem and starts listening on a free
  // port of 127.0.0.1.
  explicit HttpsTestServer(const std::filesystem::path& folder);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // What a GET of `path` gets; unknown paths get 404.
  void respond(const std::string& path, Response response);
  // What `path` is set to answer (404 when nothing is set).
  Response responseFor(const std::string& path);
  // A 302 to `location`.
  void redirect(const std::string& path, const std::string& location);

  std::string host() const;  // "127.0.0.1:<port>"
  std::string url(const std::string& path) const;
  const std::filesystem::path& caFile() const { return caFile_; }

  // The headers of the last request for `path` (names in lower case); empty when none came.
  std::map<std::string, std::string> lastRequestHeaders(const std::string& path);
  int requestCount(const std::string& path);

 private:
  struct Impl;
  void serve();

  std::unique_ptr<Impl> impl_;
  std::filesystem::path caFile_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::map<std::string, Response> responses_;                       // guarded by mu_
  std::map<std::string, std::map<std::string, std::string>> seen_;  // guarded by mu_
  std::map<std::string, int> counts_;                               // guarded by mu_
  std::thread thread_;
};

}  // namespace vex::test
