#include "module1.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFontMetricsF>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "frm_splash.h"
#include "module2.h"
#include "toolkit.h"
#include "win/system.h"
#include "win/ui.h"

namespace flvx {

std::string strAppPath;
std::shared_ptr<plat::data::Connection> cnDatabase;
std::shared_ptr<plat::data::Recordset> rsProjects;
std::shared_ptr<plat::data::Recordset> rsOptions;
std::vector<std::string> strExtentions;
std::string strPDFfile;
bool blnOverwrite = false;
bool blnUNC = false;
bool blnEncrypt = false;
bool blnProjectSelected = false;

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == ',')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

std::string NetworkFormOfPath(const std::string& path) {
  const std::string drive = plat::Left(path, 2);
  if (plat::GetDriveType(drive + "\\") != plat::kDriveRemote) return path;
  std::string remote;
  std::string error;
  if (GetUNCPath(drive, remote, error) != 0) return path;
  return remote + plat::Mid(path, 3);
}

void CancelRowAndReport(plat::data::Recordset* rs, const std::string& what) {
  const plat::PendingError failure = plat::Err();
  plat::TryStep([&] {
    if (rs) rs->CancelUpdate();
  });
  plat::Err().Clear();
  plat::MsgBox(what + " Error " + std::to_string(failure.Number()) + " : " + failure.Description(),
               plat::kExclamation | plat::kOkOnly, "Error");
}

namespace {

// The folder the folder dialog opens at, followed by one NUL; read by its callback.
std::string strBrowseStartFolder;

constexpr int32_t kBufferNetworkName = 255;

// The number as text: a leading blank in place of a plus sign, a minus for a negative one.
std::string Str(int32_t n) {
  return n < 0 ? plat::NumberText(static_cast<int64_t>(n))
               : " " + plat::NumberText(static_cast<int64_t>(n));
}

}  // namespace

void Main(const ShowMainWindow& showMainWindow) {
  SetScreenMousePointer(vbHourglass);
  frmSplash& splash = LoadSplash();
  splash.show();
  // Drawn before the main window's load begins, which may wait (for a database another
  // program holds, say) without passing events on. The window system maps the window
  // asynchronously: the queue (no user input) is passed on until the window is on the
  // screen, for two seconds at most, and then it is painted.
  const QDeadlineTimer deadline(2000);
  QWindow* handle = splash.windowHandle();
  while (handle != nullptr && !handle->isExposed() && !deadline.hasExpired()) {
    QTimer wake;  // ends each wait for the window system
    wake.setSingleShot(true);
    wake.start(20);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::WaitForMoreEvents);
  }
  splash.repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (showMainWindow) showMainWindow();
}

std::string BrowseForFolder(QWidget* /*hwndOwner*/, const std::string& strTitle,
                            const std::string& strStartFolder) {
  strBrowseStartFolder = strStartFolder + std::string(1, '\0');
  // The dialog parents itself to the program's active window.
  std::string folder = plat::BrowseForFolder(strTitle, strStartFolder);
  if (folder.empty()) return {};
  return TrimAtNull(folder);
}

int32_t BrowseCallbackProc(BrowseDialog& hWnd, uint32_t uMsg, const std::string& lp,
                           intptr_t /*pData*/) {
  switch (uMsg) {
    case BFFM_INITIALIZED:
      plat::TryStep([&] { hWnd.SetSelection(TrimAtNull(strBrowseStartFolder)); });
      break;
    case BFFM_SELCHANGED:
      // Only an item with a file-system path has a text to show.
      if (!lp.empty()) {
        plat::TryStep([&] { hWnd.SetStatusText(TrimAtNull(lp)); });
      }
      break;
    default:
      break;
  }
  return 0;
}

int32_t GetUNCPath(const std::string& strLocalName, std::string& RemoteName,
                   std::string& ErrorText) {
  try {
    std::string local = strLocalName;
    if (local.empty() || local.back() != '\0') local.push_back('\0');
    std::string buffer(kBufferNetworkName, ' ');
    auto length = static_cast<uint32_t>(kBufferNetworkName);
    int32_t code = plat::WNetGetConnection(local, buffer.data(), &length);
    switch (code) {
      case 0:
        break;
      case 8:
        ErrorText = "The System is Out of Memory.";
        break;
      case 50:
        ErrorText = "This Function is Not supported";
        break;
      case 59:
        ErrorText = "An error occurred On the network";
        break;
      case 87:
        ErrorText = "Invalid local device name";
        break;
      case 234:
        ErrorText = "The buffer was too small to return the file service name";
        break;
      case 487:
        ErrorText = "The network path is invalid";
        break;
      case 2250:
        ErrorText = "The drive is Not connected";
        break;
      default:
        ErrorText = "Unrecognized Error - " + Str(code) + ".";
        break;
    }
    if (!ErrorText.empty()) {
      RemoteName.clear();
    } else {
      RemoteName = TrimAtNull(buffer);
    }
    return code;
  } catch (...) {
    // Shown once; the caller gets the failure's number (never 0) and no network name.
    plat::AutomationError e = plat::CurrentError();
    plat::MsgBox(e.description(), plat::kInformation);
    RemoteName.clear();
    ErrorText = e.description();
    return e.number() != 0 ? e.number() : plat::kErrInvalidCall;
  }
}

std::string GetCurrentUserName() {
  std::string name;
  if (!plat::GetUserName(name)) return {};
  return TrimAtNull(name);
}

namespace {

// A text's width as the window's text measure gives it: the sum of its characters'
// advances, without kerning between them, added from the first character on. Each character
// is measured once, so a long list costs one table lookup per character; and the widths
// along the last text measured are kept, so that a text that begins like it (the next file
// of the same folder) adds only the advances after the part the two share.
class TextWidth {
 public:
  explicit TextWidth(const QFontMetricsF& metrics) : metrics_(metrics) {}
  double operator()(const QString& text) {
    const QChar* chars = text.constData();
    const qsizetype size = text.size();
    // The units both texts begin with; a character of two units is shared whole or not at
    // all.
    qsizetype shared = SharedUnits(text, last_);
    if (shared > 0 && chars[shared - 1].isHighSurrogate()) --shared;

    // along_[k]: the width of the first k units of the text.
    along_.resize(static_cast<size_t>(size) + 1);
    double width = along_[static_cast<size_t>(shared)];
    for (qsizetype i = shared; i < size; ++i) {
      const char16_t unit = chars[i].unicode();
      if (unit < latin_.size()) {
        double& advance = latin_[unit];
        if (advance < 0) advance = metrics_.horizontalAdvance(QString(chars[i]));
        width += advance;
      } else {
        char32_t code = unit;
        qsizetype units = 1;
        if (chars[i].isHighSurrogate() && i + 1 < size && chars[i + 1].isLowSurrogate()) {
          code = QChar::surrogateToUcs4(chars[i], chars[i + 1]);
          units = 2;
          along_[static_cast<size_t>(i) + 1] = width;  // inside the pair: its start
        }
        auto it = advances_.find(code);
        if (it == advances_.end())
          it = advances_.emplace(code, metrics_.horizontalAdvance(text.mid(i, units))).first;
        width += it->second;
        i += units - 1;
      }
      along_[static_cast<size_t>(i) + 1] = width;
    }
    last_ = text;
    return width;
  }

 private:
  // How many units two texts begin with alike, compared four units at a time.
  static qsizetype SharedUnits(const QString& a, const QString& b) {
    const qsizetype most = std::min(a.size(), b.size());
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    qsizetype shared = 0;
    for (; shared + 4 <= most; shared += 4) {
      uint64_t four[2];
      std::memcpy(&four[0], x + shared, sizeof four[0]);
      std::memcpy(&four[1], y + shared, sizeof four[1]);
      if (four[0] == four[1]) continue;
      const uint64_t differ = four[0] ^ four[1];
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                 : std::countl_zero(differ);
      return shared + bit / 16;
    }
    while (shared < most && x[shared] == y[shared])
      ++shared;
    return shared;
  }

  const QFontMetricsF& metrics_;
  std::array<double, 256> latin_ = Unmeasured();  // the common characters, by code
  std::unordered_map<char32_t, double> advances_;
  QString last_;                  // the text measured last
  std::vector<double> along_{0};  // its widths after each of its units

  static std::array<double, 256> Unmeasured() {
    std::array<double, 256> a;
    a.fill(-1);
    return a;
  }
};

}  // namespace

void SetListHorizontalExtent(QWidget* frm, ListBox* lst) {
  // Row widths are measured in pixels with the window's font; the width is 16-bit, so a
  // measure or sum beyond its range fails and leaves the width found so far.
  int16_t intWidth = 0;
  QFontMetricsF metrics(frm->font());
  TextWidth width(metrics);
  for (const QString& text : lst->texts()) {
    double measured = plat::RoundHalfEven(width(text));
    if (measured > std::numeric_limits<int16_t>::max()) continue;
    if (measured > intWidth) intWidth = static_cast<int16_t>(measured);
  }
  if (intWidth + 25 <= std::numeric_limits<int16_t>::max()) {
    intWidth = static_cast<int16_t>(intWidth + 25);
  }
  lst->SetHorizontalExtent(intWidth);
}

}  // namespace flvx
