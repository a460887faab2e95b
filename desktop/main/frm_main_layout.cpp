// The window in its design state: the file-list area with its buttons, the progress bar and
// the status bar. The option tabs, the follow-up area and the menus have units of their own.
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

#include "automation/class_registry.h"
#include "automation/error.h"
#include "data/connection.h"
#include "frm_main.h"
#include "toolkit.h"

namespace flvx {

namespace {
constexpr char kWaitingForDatabase[] =
    "Waiting for the project database: another program is using it...";
// The window's client area, in twips.
constexpr int kClientWidth = 9120;
constexpr int kClientHeight = 7440;
}  // namespace

void frmMain::CreateControls() {
  setWindowTitle("Form1");
  setObjectName("frmMain");
  // The form's font is 8 points at 96 dots per inch, as the twip layout expects; password
  // boxes show one "*" for each character.
  setStyleSheet("QWidget { font-size: 10px; } QLineEdit { lineedit-password-character: 42; }");

  auto* client = new QWidget(this);
  client->setObjectName("client");
  client->setFixedSize(TwipsToPixels(kClientWidth), TwipsToPixels(kClientHeight));
  setCentralWidget(client);

  CreateFileListArea(client);
  CreateOptionTabs(client);
  CreateFollowUpArea(client);
  CreateMenus();

  // The Internet Transfer control, an invisible control of the form that the upload hands
  // to the library. Where it is not registered the member stays Nothing and the upload
  // fails with the library's error.
  try {
    Inet1 = plat::CreateObject("InetCtlsObjects.Inet");
  } catch (const plat::AutomationError& e) {
    std::fprintf(stderr, "flvx: no Internet Transfer control: %s\n", e.description().c_str());
  }

  staMessages = new QStatusBar(this);
  staMessages->setObjectName("staMessages");
  staMessages->setSizeGripEnabled(false);
  // The simple text lives in a label of its own, so that no status tip replaces it. A text
  // longer than the bar is cut to it (the whole text is the tooltip): the window keeps its
  // size.
  auto* text = new CutLabel(staMessages);
  text->setObjectName("staMessagesText");
  staMessages->addWidget(text, 1);
  setStatusBar(staMessages);

  // While the project database is waited for (another program holds it), the window says
  // so and paints; the status text comes back once the wait is over.
  waitOver_ = new QTimer(this);
  waitOver_->setSingleShot(true);
  waitOver_->setInterval(50);
  connect(waitOver_, &QTimer::timeout, this, [this] { EndDatabaseWait(); });
  previousWaitHook_ = plat::data::SetWaitHook([this](int32_t /*waited*/) { ShowDatabaseWait(); });

  // The form's font is in effect from its creation: the load measures texts with it before
  // the window is first shown.
  ensurePolished();
}

void frmMain::ShowDatabaseWait() {
  if (!waitShown_) {
    waitShown_ = true;
    statusBeforeWait_ = StatusText();
    pointerBeforeWait_ = ScreenMousePointer();
    SetStatusText(kWaitingForDatabase);
    SetScreenMousePointer(vbHourglass);
  }
  // Each round of the wait puts the end off; the last one's end comes once the statement
  // has gone on. Meanwhile the window paints, but takes no input.
  waitOver_->start();
  inDatabaseWait_ = true;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  inDatabaseWait_ = false;
}

void frmMain::EndDatabaseWait() {
  if (inDatabaseWait_) {
    waitOver_->start();
    return;
  }
  waitShown_ = false;
  if (StatusText() == kWaitingForDatabase) SetStatusText(statusBeforeWait_);
  if (ScreenMousePointer() == vbHourglass && pointerBeforeWait_ != vbHourglass)
    SetScreenMousePointer(static_cast<MousePointer>(pointerBeforeWait_));
}

void frmMain::CreateFileListArea(QWidget* client) {
  List1 = new ListBox(client);
  List1->setObjectName("List1");
  List1->setGeometry(TwipsRect(240, 240, 3975, 1815));

  auto button = [&](QPushButton*& b, const char* name, const char* caption, int left, int width) {
    b = new QPushButton(QString::fromUtf8(caption), client);
    b->setObjectName(name);
    b->setGeometry(TwipsRect(left, 2160, width, 375));
    b->setVisible(false);
  };
  button(cmdAdd, "cmdAdd", "&Add File", 240, 855);
  button(cmdAddURL, "cmdAddURL", "Add &URL", 1200, 975);
  button(cmdDelete, "cmdDelete", "&Delete", 2280, 735);
  button(cmdCreatePDF, "cmdCreatePDF", "&Create PDF", 3120, 1095);
  connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
  connect(cmdAddURL, &QPushButton::clicked, this, [this] { cmdAddURL_Click(); });
  connect(cmdCreatePDF, &QPushButton::clicked, this, [this] { cmdCreatePDF_Click(); });
  ConnectFileList();

  lblNoFiles = new QLabel(client);
  lblNoFiles->setObjectName("lblNoFiles");
  lblNoFiles->setGeometry(TwipsRect(240, 2640, 1575, 255));

  // The developer's test button.
  Command4 = new QPushButton("Test", client);
  Command4->setObjectName("Command4");
  Command4->setGeometry(TwipsRect(3120, 2640, 1095, 375));
  Command4->setVisible(false);
  connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });

  pbProgress = new QProgressBar(client);
  pbProgress->setObjectName("pbProgress");
  pbProgress->setGeometry(TwipsRect(240, 3120, 3975, 255));
  pbProgress->setTextVisible(false);
  pbProgress->setVisible(false);
}

void frmMain::SetStatusText(const std::string& text) {
  if (auto* label = dynamic_cast<CutLabel*>(staMessages->findChild<QLabel*>("staMessagesText")))
    label->SetFullText(QString::fromStdString(text));
}

std::string frmMain::StatusText() const {
  if (auto* label = dynamic_cast<CutLabel*>(staMessages->findChild<QLabel*>("staMessagesText")))
    return label->FullText().toStdString();
  return {};
}

}  // namespace flvx
