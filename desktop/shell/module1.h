// Module1: the program-wide state shared by the main window and the dialogs, the start-up
// routine Main, and the small services of the folder dialog, network names, the logon name
// and the list's scroll width.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/recordset.h"
#include "qt_hooks.h"

class QWidget;

namespace flvx {

class ListBox;

// Program-wide variables. They hold their empty values until the main window's load sets
// them, and live for the whole run.
extern std::string strAppPath;  // the program folder, always ending in "\"
extern std::shared_ptr<plat::data::Connection> cnDatabase;
extern std::shared_ptr<plat::data::Recordset> rsProjects;  // its current row: the project
extern std::shared_ptr<plat::data::Recordset> rsOptions;   // only the load's options read
extern std::vector<std::string> strExtentions;             // the option Extentions cut at every ","
extern std::string strPDFfile;                             // full path of a build's output PDF
extern bool blnOverwrite;                                  // the error log is overwritten per build
extern bool blnUNC;              // files on mapped drives are stored under their network names
extern bool blnEncrypt;          // stored passwords are scrambled
extern bool blnProjectSelected;  // the project-list dialog chose a project

// A text cut at every ",", as the option Extentions, the lists of the entries' options and
// the command line are: pieces are not trimmed and empty pieces stay, so n commas give n + 1
// pieces.
std::vector<std::string> SplitAtCommas(const std::string& text);

// A path on a mapped network drive under the drive's network name ("Y:.doc" becomes
// "\host\share.doc"); any other path, or one whose drive's name cannot be read, as it is.
// Failures reach the caller.
std::string NetworkFormOfPath(const std::string& path);

// After a failed write of `rs`'s current row, its failure pending: the row's pending edit
// is dropped and a box titled "Error" says "<what> Error <number> : <description>". No
// error is left pending.
void CancelRowAndReport(plat::data::Recordset* rs, const std::string& what);

// Shows the main window without waiting; its load runs inside. Empty: no main window.
using ShowMainWindow = std::function<void()>;

// The program's entry routine: hourglass pointer, the splash window shown and drawn, then
// the main window shown. Failures are not trapped.
void Main(const ShowMainWindow& showMainWindow);

// The folder dialog opened at `strStartFolder`: the chosen folder, "" on cancel. Failures
// reach the caller.
std::string BrowseForFolder(QWidget* hwndOwner, const std::string& strTitle,
                            const std::string& strStartFolder);
// The folder dialog's callback: selects the start folder when the dialog opens and shows
// each selected folder in the status line. Always 0.
int32_t BrowseCallbackProc(BrowseDialog& hWnd, uint32_t uMsg, const std::string& lp,
                           intptr_t pData);

// The network name of a mapped drive ("X:"): the result code of the lookup (0 success);
// for a failure `ErrorText` describes the code and `RemoteName` is "".
int32_t GetUNCPath(const std::string& strLocalName, std::string& RemoteName,
                   std::string& ErrorText);

// The logon name; "" when it cannot be read.
std::string GetCurrentUserName();

// Lets `lst` scroll sideways as far as its widest row (measured with the font of `frm`)
// plus 25 pixels.
void SetListHorizontalExtent(QWidget* frm, ListBox* lst);

}  // namespace flvx
