// Acrobat's menu commands that work on the document of the active view: "NewBookmark",
// "Weblink:CreateURLs", "SecureApplyPwdSecurity" and "Save", with their dialogs.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plat::acrobat {

class Application;

// Each command by its name; the application adds them to its menu.
std::vector<std::pair<std::string, std::function<bool(Application&)>>> DocumentCommands();

// Dialog titles and control ids, as keyrelay and tests find them.
namespace dialogs {
inline constexpr char kCreateWebLinks[] = "Create Web Links";
inline constexpr char kAcrobat[] = "Adobe Acrobat";
inline constexpr char kSecuritySettings[] = "Password Security - Settings";
inline constexpr char kConfirmOpenPassword[] = "Adobe Acrobat - Confirm Open Document Password";
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kRequireOpenPassword = 10;  // check box
inline constexpr int kOpenPassword = 11;         // edit
inline constexpr int kRestrictEditing = 12;      // check box
inline constexpr int kPermissionsPassword = 13;  // edit
inline constexpr int kDoNotShowAgain = 10;       // check box of the note
}  // namespace dialogs

}  // namespace plat::acrobat
