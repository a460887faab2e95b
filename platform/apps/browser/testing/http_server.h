// A web server on 127.0.0.1 for the web-capture tests, started and ended by the test.
#pragma once

#include <filesystem>
#include <string>

#include "local_server.h"

namespace browser::testing {

// Debian's python3 http.server on a free port, serving the files of `folder`. ok() tells
// whether it came up (error() says why not). The destructor ends it.
class HttpServer {
 public:
  explicit HttpServer(const std::filesystem::path& folder);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool ok() const { return server_.ok(); }
  const std::string& error() const { return server_.error(); }
  // "http://127.0.0.1:<port>/" + path.
  std::string Url(const std::string& path) const;

 private:
  plat::testing::LocalServer server_;
};

// A page of two printed pages: a heading and a link on the first, text on the second.
std::string TwoPageHtml();

}  // namespace browser::testing
