// FTP transfer through the caller's Internet Transfer control: the library sets the
// control's properties, gives it FTP commands and waits while it is still executing. After
// every command it reads the control's response code: a command the server refused (or a
// transfer that broke off) ends the call with an error naming the folder or file and the
// host, and no transfer follows a folder change that failed. The control is the caller's;
// nothing here creates or releases it.
#include "automation/text.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "win/clock.h"

namespace corvane {

namespace {

// The control's protocol number for FTP.
constexpr int16_t kFtpProtocol = 2;

// Sets the control's properties and returns the FTP address: "ftp://", the trimmed user
// name, ":" and the trimmed password (each when given), "@" when either was, the trimmed host.
std::string PrepareControl(const ObjectRef& inet, const std::string& strRemoteHost,
                           const std::string& strUsername, const std::string& strUserPassword) {
  const std::string user = plat::Trim(strUsername);
  const std::string password = plat::Trim(strUserPassword);
  plat::Put(inet, "URL", strRemoteHost);
  if (!user.empty()) plat::Put(inet, "UserName", user);
  if (!password.empty()) plat::Put(inet, "Password", password);
  plat::Put(inet, "Protocol", kFtpProtocol);

  std::string address = "ftp://";
  if (!user.empty()) address += user;
  if (!password.empty()) address += ":" + password;
  if (!user.empty() || !password.empty()) address += "@";
  return address + plat::Trim(strRemoteHost);
}

// Gives the control one command and waits while it reports that it is still executing,
// letting the caller's window messages be processed between the reads. The control bounds
// every transfer by its own time-outs, so the wait has no bound of its own.
void ExecuteAndWait(const ObjectRef& inet, const std::string& address,
                    const std::string& operation) {
  plat::Call(inet, "Execute", {address, operation});
  while (plat::Get(inet, "StillExecuting").ToBool()) {
    plat::DoEvents();
    plat::Sleep(10);
  }
}

// The host as messages name it: the trimmed host text without credentials it may carry.
std::string HostForMessage(const std::string& strRemoteHost) {
  const std::string host = plat::Trim(strRemoteHost);
  const size_t at = host.rfind('@');
  return at == std::string::npos ? host : host.substr(at + 1);
}

// A command the control carried out but the server refused, or a transfer that broke off:
// the control's response code is not 0. `what` names the command's folder or file.
void RaiseWhenRefused(const ObjectRef& inet, const std::string& what) {
  const int32_t code = plat::Get(inet, "ResponseCode").ToLong();
  if (code == 0) return;
  std::string info = plat::Trim(plat::Get(inet, "ResponseInfo").ToString());
  if (info.empty()) info = "the control reported error " + std::to_string(code) + ".";
  RaiseLibraryError(what + " failed: " + info);
}

enum class Direction { kUpload, kDownload };

void Transfer(const ObjectRef& inet, Direction direction, const std::string& strRemoteHost,
              const std::string& strRemoteDirectory, const std::string& strLocalFile,
              const std::string& strRemoteFile, const std::string& strUsername,
              const std::string& strUserPassword) {
  WithFailurePath(
      [&] {
        const std::string address =
            PrepareControl(inet, strRemoteHost, strUsername, strUserPassword);
        const std::string host = HostForMessage(strRemoteHost);
        if (!plat::Trim(strRemoteDirectory).empty()) {
          ExecuteAndWait(inet, address, "CD " + strRemoteDirectory);
          RaiseWhenRefused(inet,
                           "Changing to the remote folder " + strRemoteDirectory + " on " + host);
        }
        // The control's own errors of a transfer ("53 The local file to send does not
        // exist.") keep their number and say which local file they are about.
        auto transfer = [&](const std::string& command) {
          try {
            ExecuteAndWait(inet, address, command);
          } catch (const plat::AutomationError& e) {
            if (e.description().find(strLocalFile) != std::string::npos) throw;
            std::string text = e.description();
            if (text.ends_with(".")) text.pop_back();
            throw plat::AutomationError(e.number(), e.source(),
                                        text + ": the local file " + strLocalFile + ".");
          }
        };
        if (direction == Direction::kUpload) {
          transfer("PUT " + strLocalFile + " " + strRemoteFile);
          RaiseWhenRefused(inet,
                           "Uploading " + strLocalFile + " as " + strRemoteFile + " to " + host);
        } else {
          transfer("GET " + strRemoteFile + " " + strLocalFile);
          RaiseWhenRefused(
              inet, "Downloading " + strRemoteFile + " from " + host + " to " + strLocalFile);
        }
      },
      [] {});
}

}  // namespace

void Vornelle::UploadFile(plat::ByRef<ObjectRef> inet, plat::ByRef<std::string> strRemoteHost,
                          plat::ByRef<std::string> strRemoteDirectory,
                          plat::ByRef<std::string> strLocalFile,
                          plat::ByRef<std::string> strRemoteFile,
                          plat::ByRef<std::string> strUsername,
                          plat::ByRef<std::string> strUserPassword) {
  Transfer(*inet, Direction::kUpload, *strRemoteHost, *strRemoteDirectory, *strLocalFile,
           *strRemoteFile, *strUsername, *strUserPassword);
}

void Vornelle::DownloadFile(plat::ByRef<ObjectRef> inet, plat::ByRef<std::string> strRemoteHost,
                            plat::ByRef<std::string> strRemoteDirectory,
                            plat::ByRef<std::string> strLocalFile,
                            plat::ByRef<std::string> strRemoteFile,
                            plat::ByRef<std::string> strUsername,
                            plat::ByRef<std::string> strUserPassword) {
  Transfer(*inet, Direction::kDownload, *strRemoteHost, *strRemoteDirectory, *strLocalFile,
           *strRemoteFile, *strUsername, *strUserPassword);
}

}  // namespace corvane
