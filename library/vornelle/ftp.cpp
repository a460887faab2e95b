// FTP transfer through the caller's Internet Transfer control: the library sets the
// control's properties, gives it FTP commands and waits while it is still executing. The
// control is the caller's; nothing here creates or releases it.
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

void Transfer(const ObjectRef& inet, const std::string& strRemoteHost,
              const std::string& strRemoteDirectory, const std::string& strUsername,
              const std::string& strUserPassword, const std::string& transferCommand) {
  WithFailurePath(
      [&] {
        const std::string address =
            PrepareControl(inet, strRemoteHost, strUsername, strUserPassword);
        if (!plat::Trim(strRemoteDirectory).empty())
          ExecuteAndWait(inet, address, "CD " + strRemoteDirectory);
        ExecuteAndWait(inet, address, transferCommand);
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
  Transfer(*inet, *strRemoteHost, *strRemoteDirectory, *strUsername, *strUserPassword,
           "PUT " + *strLocalFile + " " + *strRemoteFile);
}

void Vornelle::DownloadFile(plat::ByRef<ObjectRef> inet, plat::ByRef<std::string> strRemoteHost,
                            plat::ByRef<std::string> strRemoteDirectory,
                            plat::ByRef<std::string> strLocalFile,
                            plat::ByRef<std::string> strRemoteFile,
                            plat::ByRef<std::string> strUsername,
                            plat::ByRef<std::string> strUserPassword) {
  Transfer(*inet, *strRemoteHost, *strRemoteDirectory, *strUsername, *strUserPassword,
           "GET " + *strRemoteFile + " " + *strLocalFile);
}

}  // namespace corvane
