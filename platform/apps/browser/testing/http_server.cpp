#include "http_server.h"

namespace browser::testing {

HttpServer::HttpServer(const std::filesystem::path& folder)
    : server_("http.server",
              {"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
               "--directory", folder.string()},
              std::regex(R"(Serving HTTP on 127\.0\.0\.1 port (\d+))"), true) {}

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + path;
}

std::string TwoPageHtml() {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Report</title></head>"
         "<body><h1>Quarterly Figures</h1>"
         "<p>Sales rose in every region. <a href=\"http://127.0.0.1/details\">Details</a></p>"
         "<div style=\"page-break-after: always\"></div>"
         "<p>Second page: outlook for the next quarter.</p></body></html>";
}

}  // namespace browser::testing
