// Web capture: one web page printed to PDF by headless Chromium, for Acrobat's web-page
// command. Only http and https addresses are fetched; the page's status is checked first
// (libcurl), so that an error page is never taken for the page.
#pragma once

#include <filesystem>
#include <string>

namespace plat::browser {

struct CaptureResult {
  bool ok = false;
  // Why nothing was captured: one sentence, naming the address without any user name or
  // password it may carry.
  std::string reason;
};

// The bound of one capture, from the root setting [browser] timeout_s (seconds, fractions
// allowed; default 60): the status check, Chromium's start, the page's load and printing.
double CaptureTimeoutSeconds();

// The address to fetch: blanks at both ends dropped, "http://" put before an address
// without a scheme. "" for an address of any scheme but http and https.
std::string WebAddress(const std::string& typed);

// The address with any "user:password@" removed, for messages.
std::string AddressForMessages(const std::string& address);

// Prints the page at `address` (http or https) into `pdf`. Fails, writing nothing there,
// when the address is no web address, the server cannot be reached or answers with an
// error status (400 and above), Chromium cannot load or print the page, or the bound
// runs out (Chromium's process group is killed). Chromium runs in a process group of its
// own with a throw-away profile, home and temporary folder, without extensions and without
// background traffic, and the group is ended when the capture ends, whatever the outcome.
// The caller's message pump (plat::DoEvents) runs while it waits.
CaptureResult CapturePage(const std::string& address, const std::filesystem::path& pdf,
                          double timeoutSeconds);

}  // namespace plat::browser
