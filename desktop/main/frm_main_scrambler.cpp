// The password scrambler of the main window, under the installation's keys.
#include "automation/error.h"
#include "frm_main.h"

namespace flvx {

namespace {

// Without the installation's settings there is nothing to scramble with: a text scrambled
// under empty keys could never be read back under the real ones, so the caller gets an error
// instead of a text to store.
[[noreturn]] void RaiseNotConfigured() {
  throw plat::AutomationError(
      plat::kErrInvalidCall, "flvx",
      "Passwords cannot be scrambled: the password settings in flvx.conf beside the program "
      "are missing or not valid.");
}

}  // namespace

std::string frmMain::EncryptPassword(const std::string& strText, PasswordKey key) const {
  if (!blnScramblerConfigured) RaiseNotConfigured();
  return flvx::EncryptPassword(strText, scrambler_.Key(key), scrambler_);
}

std::string frmMain::DecryptPassword(const std::string& strText, PasswordKey key) const {
  if (!blnScramblerConfigured) RaiseNotConfigured();
  return flvx::DecryptPassword(strText, scrambler_.Key(key), scrambler_);
}

}  // namespace flvx
