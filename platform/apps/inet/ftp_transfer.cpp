#include "ftp_transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>

#include "automation/text.h"
#include "ftp_address.h"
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

// Six random letters and digits, for a name nobody else gives.
std::string RandomPart() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string part;
  for (int i = 0; i < 6; ++i)
    part += kChars[random() % (sizeof kChars - 1)];
  return part;
}

// The text of a percent-encoded piece of a URL.
std::string Unescaped(CURL* c, const std::string& text) {
  int length = 0;
  char* plain = curl_easy_unescape(c, text.c_str(), static_cast<int>(text.size()), &length);
  if (!plain) return text;
  std::string out(plain, static_cast<size_t>(length));
  curl_free(plain);
  return out;
}

// Sets what every command's handle has: the address, the credentials beside it, the bounds,
// the cancel check and the error buffer.
void Prepare(CURL* c, const TransferRequest& r, const std::string& url, char* errorBuffer,
             const std::atomic<bool>& cancel) {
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
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
}

// Removes the remote file `path` (relative to the login folder, or absolute), quietly: a file
// an upload left under its own name that the server did not take in place of the target.
void RemoveRemote(const TransferRequest& r, const std::string& path,
                  const std::atomic<bool>& cancel) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Prepare(curl.get(), r, "ftp://" + HostText(r) + "/", errorBuffer, cancel);
  curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  curl_slist* commands = curl_slist_append(nullptr, ("DELE " + path).c_str());
  curl_easy_setopt(curl.get(), CURLOPT_QUOTE, commands);
  curl_easy_perform(curl.get());
  curl_slist_free_all(commands);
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

  std::string url = "ftp://" + HostText(r) + "/" + r.urlPath;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Prepare(c, r, url, errorBuffer, cancel);

  std::unique_ptr<FILE, FileCloser> file;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> rename(nullptr, curl_slist_free_all);
  std::string asidePath;  // PUT: the remote file under its own name, from the login folder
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
      // Sent under a name of its own beside the remote file and renamed over it once the
      // whole file is there, so that a transfer broken off (a caller killed, a connection
      // lost) leaves the remote file as it was, never cut short.
      const size_t cut = r.urlPath.rfind('/');
      const std::string folder = cut == std::string::npos ? "" : r.urlPath.substr(0, cut + 1);
      const std::string name = Unescaped(c, r.urlPath.substr(folder.size()));
      const std::string aside = name + ".flvx-put-" + RandomPart();
      asidePath = Unescaped(c, folder) + aside;
      url = "ftp://" + HostText(r) + "/" + folder + PercentEncode(aside);
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      rename.reset(curl_slist_append(curl_slist_append(nullptr, ("RNFR " + aside).c_str()),
                                     ("RNTO " + name).c_str()));
      curl_easy_setopt(c, CURLOPT_POSTQUOTE, rename.get());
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

  if (r.kind == TransferRequest::Kind::kPut && code != CURLE_OK) {
    // What arrived under the upload's own name goes, unless the transfer was cancelled or the
    // server went silent (a new login could hang as long).
    if (code != CURLE_ABORTED_BY_CALLBACK && code != CURLE_OPERATION_TIMEDOUT)
      RemoveRemote(r, asidePath, cancel);
    // A server that takes the file but not the renaming gets it under its name, as it is sent.
    if (code == CURLE_QUOTE_ERROR && std::fseek(file.get(), 0, SEEK_SET) == 0) {
      errorBuffer[0] = '\0';
      const std::string direct = "ftp://" + HostText(r) + "/" + r.urlPath;
      curl_easy_setopt(c, CURLOPT_URL, direct.c_str());
      curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
      code = curl_easy_perform(c);
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    }
  }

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
