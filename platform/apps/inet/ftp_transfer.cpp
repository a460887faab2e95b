#include "ftp_transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "automation/text.h"
#include "win/fsutil.h"
#include "win/root.h"

namespace plat::inet {
namespace {

namespace fs = std::filesystem;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

int Progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(data)->load() ? 1 : 0;
}

size_t WriteToFile(char* ptr, size_t size, size_t count, void* file) {
  return std::fwrite(ptr, size, count, static_cast<FILE*>(file));
}

size_t ReadFromFile(char* ptr, size_t size, size_t count, void* file) {
  size_t n = std::fread(ptr, size, count, static_cast<FILE*>(file));
  if (n == 0 && std::ferror(static_cast<FILE*>(file))) return CURL_READFUNC_ABORT;
  return n;
}

std::string HostText(const TransferRequest& r) {
  std::string host = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
  return host + ":" + std::to_string(r.port);
}

TransferResult Failure(int32_t code, std::string info) {
  return {false, code, std::move(info)};
}

}  // namespace

Timeouts ReadTimeouts() {
  Timeouts t;
  double connect = Val(RootSetting("inet", "connect_timeout_s", ""));
  if (connect > 0) t.connectSeconds = connect;
  double idle = Val(RootSetting("inet", "idle_timeout_s", ""));
  if (idle > 0) t.idleSeconds = static_cast<long>(std::ceil(idle));
  return t;
}

TransferResult RunTransfer(const TransferRequest& r, const std::atomic<bool>& cancel) {
  GlobalInit();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Failure(CURLE_FAILED_INIT, "The transfer could not be started.");
  CURL* c = curl.get();

  const std::string url = "ftp://" + HostText(r) + "/" + r.urlPath;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  // The credentials travel beside the address, never inside it, so that no text libcurl
  // makes of the address can hold them.
  curl_easy_setopt(c, CURLOPT_USERNAME, r.user.empty() ? "anonymous" : r.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD,
                   r.user.empty() && r.password.empty() ? "anonymous@" : r.password.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::ceil(r.timeouts.connectSeconds * 1000)));
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, r.timeouts.idleSeconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, r.timeouts.idleSeconds);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancel);

  std::unique_ptr<FILE, FileCloser> file;
  std::unique_ptr<plat::detail::AsideFile> aside;
  switch (r.kind) {
    case TransferRequest::Kind::kChangeFolder:
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
      break;
    case TransferRequest::Kind::kPut: {
      file.reset(std::fopen(r.local.c_str(), "rb"));
      std::error_code ec;
      auto size = fs::file_size(r.local, ec);
      if (!file || ec)
        return Failure(CURLE_READ_ERROR, "The local file could not be read: " + r.localName);
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadFromFile);
      curl_easy_setopt(c, CURLOPT_READDATA, file.get());
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
      break;
    }
    case TransferRequest::Kind::kGet: {
      // Written aside and renamed over the local file when complete, with the permissions of
      // the file it replaces, or a new file's (the caller's umask): a download is no secret.
      aside = std::make_unique<plat::detail::AsideFile>(r.local, ".flvx-get-");
      if (aside->path().empty())
        return Failure(CURLE_WRITE_ERROR, "The local file could not be written: " + r.localName);
      file.reset(std::fopen(aside->path().c_str(), "wbe"));
      if (!file)
        return Failure(CURLE_WRITE_ERROR, "The local file could not be written: " + r.localName);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, file.get());
      break;
    }
  }

  CURLcode code = curl_easy_perform(c);
  long reply = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);

  if (r.kind == TransferRequest::Kind::kGet) {
    bool flushed = std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
    flushed = std::fclose(file.release()) == 0 && flushed;
    if (code == CURLE_OK && !flushed) code = CURLE_WRITE_ERROR;
    // Unless committed, the file written aside goes with `aside`.
    if (code == CURLE_OK && !aside->Commit())
      return Failure(CURLE_WRITE_ERROR, "The local file could not be written: " + r.localName);
  }
  if (code == CURLE_OK) return {true, 0, ""};

  std::string reason = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
  if (code == CURLE_ABORTED_BY_CALLBACK) reason = "the transfer was cancelled";
  if (code == CURLE_OPERATION_TIMEDOUT) reason = "no answer in time (" + reason + ")";
  int32_t number = reply >= 400 ? static_cast<int32_t>(reply) : static_cast<int32_t>(code);
  std::string info = "FTP transfer with " + HostText(r) + " failed: " + reason;
  if (reply >= 400) info += " (server reply " + std::to_string(reply) + ")";
  return Failure(number, info + ".");
}

}  // namespace plat::inet
