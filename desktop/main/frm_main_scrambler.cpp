// The password scrambler of the main window, under the installation's keys.
#include "frm_main.h"

namespace flvx {

std::string frmMain::EncryptPassword(const std::string& strText, PasswordKey key) const {
  return flvx::EncryptPassword(strText, scrambler_.Key(key), scrambler_);
}

std::string frmMain::DecryptPassword(const std::string& strText, PasswordKey key) const {
  return flvx::DecryptPassword(strText, scrambler_.Key(key), scrambler_);
}

}  // namespace flvx
