// The Internet Transfer control and the table of its in-process server.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "automation/declared.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/inproc_server.h"
#include "ftp_address.h"
#include "ftp_transfer.h"
#include "inet.h"
#include "win/files.h"
#include "win/path.h"

namespace plat::inet {
namespace {

namespace fs = std::filesystem;

std::atomic<int> alive{0};

constexpr char kSource[] = "Inet";

[[noreturn]] void Fail(int32_t number, const std::string& description) {
  Raise(number, kSource, description);
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

class InetControl : public Declared<InetControl, TableObject> {
 public:
  InetControl() { ++alive; }
  ~InetControl() override {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
    --alive;
  }
  std::string ClassName() const override { return "Inet"; }

  static void Declare(MemberTable& t) {
    using T = InetControl;
    auto text = [&t](const char* name, int32_t id, std::string T::*field,
                     void (T::*after)(const std::string&)) {
      t.PropGet<T>(name, id, ParamType::String, [field](T& o, Bound&) {
        std::lock_guard lock(o.m_);
        return Variant(o.*field);
      });
      t.PropPut<T>(name, id, {P("value", ParamType::String)}, [field, after](T& o, Bound& a) {
        std::string value = a.Str(0);
        {
          std::lock_guard lock(o.m_);
          o.*field = value;
        }
        if (after) (o.*after)(value);
        return Variant();
      });
    };
    text("URL", 1, &T::url_, &T::TakeAddress);
    text("UserName", 2, &T::user_, nullptr);
    text("Password", 3, &T::password_, nullptr);
    text("RemoteHost", 5, &T::remoteHost_, nullptr);
    t.PropGet<T>("Protocol", 4, ParamType::Integer, [](T& o, Bound&) {
      std::lock_guard lock(o.m_);
      return Variant(o.protocol_);
    });
    t.PropPut<T>("Protocol", 4, {P("value", ParamType::Integer)}, [](T& o, Bound& a) {
      std::lock_guard lock(o.m_);
      o.protocol_ = a.Int(0);
      return Variant();
    });
    t.PropGet<T>("RemotePort", 6, ParamType::Long, [](T& o, Bound&) {
      std::lock_guard lock(o.m_);
      return Variant(o.remotePort_);
    });
    t.PropPut<T>("RemotePort", 6, {P("value", ParamType::Long)}, [](T& o, Bound& a) {
      int32_t port = a.Lng(0);
      if (port < 1 || port > 65535) Fail(kErrInvalidCall, "The port must lie between 1 and 65535.");
      std::lock_guard lock(o.m_);
      o.remotePort_ = port;
      return Variant();
    });
    t.Method<T>("Execute", 7,
                {P("URL", ParamType::Variant).Opt(), P("Operation", ParamType::Variant).Opt()},
                std::nullopt, [](T& o, Bound& a) {
                  o.Execute(a.Omitted(0) ? Variant() : a[0], a.Omitted(1) ? Variant() : a[1]);
                  return Variant();
                });
    t.PropGet<T>("StillExecuting", 8, ParamType::Boolean,
                 [](T& o, Bound&) { return Variant(o.StillExecuting()); });
    t.PropGet<T>("ResponseCode", 9, ParamType::Long, [](T& o, Bound&) {
      std::lock_guard lock(o.m_);
      return Variant(o.responseCode_);
    });
    t.PropGet<T>("ResponseInfo", 10, ParamType::String, [](T& o, Bound&) {
      std::lock_guard lock(o.m_);
      return Variant(o.responseInfo_);
    });
    t.Method<T>("Cancel", 11, {}, std::nullopt, [](T& o, Bound&) {
      o.Cancel();
      return Variant();
    });
  }

 private:
  // An address put into URL sets the host, the port, the protocol (FTP when it says so) and
  // the credentials it carries. A text that is no address is kept as it is.
  void TakeAddress(const std::string& text) {
    std::lock_guard lock(m_);
    auto address = ParseAddress(text, user_, password_);
    if (!address) return;
    remoteHost_ = address->host;
    remotePort_ = address->port;
    if (address->hasScheme) protocol_ = kProtocolFtp;
    if (address->user) user_ = *address->user;
    if (address->password) password_ = *address->password;
  }

  bool StillExecuting() {
    if (executing_) return true;
    if (worker_.joinable()) worker_.join();
    return false;
  }

  void Cancel() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
    cancel_ = false;
  }

  void Execute(const Variant& url, const Variant& operation) {
    if (StillExecuting()) Fail(kErrInvalidCall, "The control is still executing a request.");
    if (!url.IsEmpty() && !url.ToString().empty()) {
      const std::string text = url.ToString();
      {
        std::lock_guard lock(m_);
        if (!ParseAddress(text, user_, password_))
          Fail(kErrInvalidCall, "The address is not a valid FTP address.");
        url_ = text;
      }
      TakeAddress(text);
    }

    TransferRequest request;
    std::unique_lock lock(m_);
    if (remoteHost_.empty()) Fail(kErrInvalidCall, "No remote host is set.");
    if (protocol_ != kProtocolFtp) Fail(kErrInvalidCall, "Only FTP transfers are supported.");
    request.host = remoteHost_;
    request.port = remotePort_;
    request.user = user_;
    request.password = password_;
    request.timeouts = ReadTimeouts();
    std::string session =
        remoteHost_ + '\n' + std::to_string(remotePort_) + '\n' + user_ + '\n' + password_;
    if (session != session_) {
      session_ = session;
      folder_ = RemoteFolder();
    }
    const RemoteFolder folder = folder_;
    lock.unlock();

    const Operation op = SplitOperation(operation.IsEmpty() ? "" : operation.ToString());
    RemoteFolder next = folder;
    if (op.verb == "CD") {
      if (op.rest.find_first_not_of(' ') == std::string::npos)
        Fail(kErrInvalidCall, "CD needs the name of a remote folder.");
      next = folder.ChangedTo(op.rest);
      request.kind = TransferRequest::Kind::kChangeFolder;
      request.urlPath = next.UrlPath("");
    } else if (op.verb == "PUT") {
      // The local name may hold blanks: the longest first name that is an existing file.
      auto pairs = NamePairs(op.rest);
      bool found = false;
      for (auto it = pairs.rbegin(); it != pairs.rend() && !found; ++it) {
        fs::path local = ResolvePath(it->first);
        if (IsFile(local)) {
          request.local = local;
          request.localName = it->first;
          request.urlPath = folder.UrlPath(it->second);
          found = true;
        }
      }
      if (!found)
        Fail(kErrFileNotFound, pairs.empty() ? "PUT needs a local and a remote file name."
                                             : "The local file to send does not exist.");
      request.kind = TransferRequest::Kind::kPut;
    } else if (op.verb == "GET") {
      // The local name may hold blanks: the longest last name whose folder exists.
      auto pairs = NamePairs(op.rest);
      bool found = false;
      for (auto it = pairs.begin(); it != pairs.end() && !found; ++it) {
        fs::path local = ResolvePath(it->second);
        if (!IsFolder(local) && IsFolder(fs::absolute(local).parent_path())) {
          request.local = fs::absolute(local);
          request.localName = it->second;
          request.urlPath = folder.UrlPath(it->first);
          found = true;
        }
      }
      if (!found)
        Fail(kErrPathNotFound, pairs.empty() ? "GET needs a remote and a local file name."
                                             : "The folder of the local file does not exist.");
      request.kind = TransferRequest::Kind::kGet;
    } else {
      Fail(kErrInvalidCall, "Unknown FTP operation: " + op.verb);
    }

    {
      std::lock_guard guard(m_);
      responseCode_ = 0;
      responseInfo_.clear();
    }
    cancel_ = false;
    executing_ = true;
    worker_ = std::thread([this, request, next] {
      TransferResult result = RunTransfer(request, cancel_);
      {
        std::lock_guard guard(m_);
        responseCode_ = result.responseCode;
        responseInfo_ = result.responseInfo;
        if (result.ok && request.kind == TransferRequest::Kind::kChangeFolder) folder_ = next;
      }
      executing_ = false;
    });
  }

  std::mutex m_;  // guards everything below but the two flags and the worker
  std::string url_, user_, password_, remoteHost_;
  int16_t protocol_ = kProtocolDefault;
  int32_t remotePort_ = 21;
  int32_t responseCode_ = 0;
  std::string responseInfo_;
  std::string session_;  // host, port and credentials the remote folder belongs to
  RemoteFolder folder_;  // the remote working folder, kept between commands

  std::atomic<bool> executing_{false};
  std::atomic<bool> cancel_{false};
  std::thread worker_;  // touched only on the caller's thread
};

}  // namespace
}  // namespace plat::inet

const plat::InprocServer& plat::ThisServer() {
  static const InprocServer server{
      .classes = {{inet::kClassId, inet::kProgId,
                   []() -> ObjectRef { return std::make_shared<inet::InetControl>(); }}},
      .liveObjects = [] { return long(inet::alive); },
  };
  return server;
}
