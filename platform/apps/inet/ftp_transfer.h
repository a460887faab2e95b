// One FTP command carried out on libcurl, blocking: the control's worker thread runs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace plat::inet {

// Bounds of every transfer, from the root settings [inet] connect_timeout_s (the connection
// and the login; fractions allowed; default 30) and [inet] idle_timeout_s (the longest
// silence of the server, in a reply or in the data; whole seconds; default 60).
struct Timeouts {
  double connectSeconds = 30;
  long idleSeconds = 60;
};
Timeouts ReadTimeouts();

struct TransferRequest {
  enum class Kind { kChangeFolder, kPut, kGet };
  Kind kind = Kind::kChangeFolder;
  std::string host;  // a name or an address; an IPv6 literal without brackets
  int port = 21;
  std::string user;  // "" logs in anonymously
  std::string password;
  std::string urlPath;          // RemoteFolder::UrlPath of the folder or file
  std::filesystem::path local;  // kPut: the file sent; kGet: the file written
  std::string localName;        // the local file as the caller named it, for messages
  Timeouts timeouts;
};

struct TransferResult {
  bool ok = false;
  // 0 after a success; else the server's reply number when a reply refused the command
  // (530 login, 550 no such file or folder, ...), or libcurl's error number.
  int32_t responseCode = 0;
  // "" after a success; else a sentence naming the host and the reason. Never holds the
  // user name or the password.
  std::string responseInfo;
};

// Carries out the request. kGet writes a hidden temporary file beside the target and
// renames it over the target only when the whole file arrived; a failure leaves the target
// as it was. `cancel` becoming true ends the transfer within about a second.
TransferResult RunTransfer(const TransferRequest& request, const std::atomic<bool>& cancel);

}  // namespace plat::inet
