// The about box: the version, the about text and two links that open through the desktop's
// own handler for web pages.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include "automation/error.h"
#include "dialog_layout.h"
#include "flvx_app.h"
#include "project_forms.h"
#include "toolkit.h"
#include "win/files.h"
#include "win/shell.h"
#include "win/ui.h"

namespace flvx {

namespace {

constexpr char kTempHtm[] = "C:\\temphtm.HTM";
// The program that opens web pages on this desktop.
constexpr char kBrowserHandler[] = "xdg-open";

// The program's picture: a page with its corner folded.
QPixmap ProgramPicture() {
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 128), 1.5));
  p.setBrush(Qt::white);
  p.drawPolygon(
      QPolygonF({QPointF(6, 2), QPointF(20, 2), QPointF(27, 9), QPointF(27, 30), QPointF(6, 30)}));
  p.drawPolyline(QPolygonF({QPointF(20, 2), QPointF(20, 9), QPointF(27, 9)}));
  p.setBrush(QColor(192, 0, 0));
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(9, 14, 15, 7));
  return picture;
}

}  // namespace

const char* frmAbout::SupportEmail() {
  return FLVX_SUPPORT_EMAIL;
}
const char* frmAbout::WebPage() {
  return FLVX_WEB_PAGE;
}
const char* frmAbout::WebSiteName() {
  return FLVX_WEB_SITE_NAME;
}

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  setObjectName("frmAbout");
  setStyleSheet("QWidget { font-size: 10px; } #frmAbout { border: 1px solid #808080; }");
  setFixedSize(TwipsToPixels(6255), TwipsToPixels(3855));

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(ProgramPicture());
  Image1->setGeometry(TwipsRect(240, 180, 480, 480));

  Label2 = AddDialogLabel(this, "Label2", WebSiteName(), TwipsRect(1560, 300, 2655, 255));
  Label1 = AddDialogLabel(this, "Label1", "Send email", TwipsRect(4560, 300, 1455, 255));
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  for (QLabel* link : {Label1, Label2}) {
    link->setCursor(Qt::PointingHandCursor);
    link->setMouseTracking(true);
    SetLinkColour(link, false);
    link->installEventFilter(this);
  }

  Text1 = new QPlainTextEdit(this);
  Text1->setObjectName("Text1");
  Text1->setGeometry(TwipsRect(240, 840, 5775, 2175));
  Text1->setReadOnly(true);
  Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text1->setStyleSheet(
      "QPlainTextEdit { color: rgb(192, 192, 192); background: rgb(0, 0, 128); "
      "font-family: Arial; font-weight: bold; font-size: 11px; }");
  Text1->installEventFilter(this);

  Label3 = AddDialogLabel(this, "Label3", "", TwipsRect(240, 3240, 4215, 375));
  Label3->setWordWrap(true);
  Command1 = AddDialogButton(this, "Command1", "&OK", TwipsRect(4800, 3240, 1215, 375));
  QFont bold = Command1->font();
  bold.setBold(true);
  Command1->setFont(bold);
  Command1->installEventFilter(this);
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

  setMouseTracking(true);
  Form_Load();
}

void frmAbout::Form_Load() {
  const std::string version = std::string(App::ProductName) + " " + std::to_string(App::Major) +
                              "." + std::to_string(App::Minor) + "." +
                              std::to_string(App::Revision);
  const std::string text =
      version + "\r\n\r\n" + std::string(App::LegalCopyright) + "\r\n" +
      "Create PDF files from a variety of file types with " + std::string(App::ProductName) +
      "!\r\n\r\n" +
      "Folivex is built on Corvane, the publisher's conversion library, which turns office "
      "documents, drawings, reports, images and web pages into PDF from any program. Visit " +
      WebPage() + " to get it for your own programs.\r\n\r\n" +
      "For ordering info, questions, enhancement ideas, etc., please send us an e-mail.";
  Text1->setPlainText(QString::fromStdString(text));
}

void frmAbout::SetLinkColour(QLabel* label, bool hover) {
  label->setStyleSheet(hover ? "color: rgb(255, 0, 0);" : "color: rgb(0, 0, 255);");
}

void frmAbout::Command1_Click() {
  accept();
}

void frmAbout::Label1_Click() {
  OpenLink("Send e-mail message to: " + std::string(SupportEmail()),
           "mailto:" + std::string(SupportEmail()));
}

void frmAbout::Label2_Click() {
  OpenLink("Go to page: " + std::string(WebPage()), WebPage());
}

void frmAbout::OpenLink(const std::string& status, const std::string& argument) {
  Label3->setText(QString::fromStdString(status));
  // The handler is looked up with a web page at hand, as the desktop decides by the file.
  // A file of that name that was there before is left as it is.
  const bool made = !plat::FileExists(kTempHtm) && plat::TryStep([] {
    plat::TextFile file(kTempHtm, plat::TextFile::Mode::kOutput);
    file.PrintLine("\"<HTML> <\\HTML>\"");
    file.Close();
  });
  std::optional<plat::ProgramLocation> handler;
  plat::TryStep([&] {
    if (plat::FileExists(kTempHtm)) handler = plat::FindProgram(kBrowserHandler);
  });
  if (!handler) {
    plat::Beep();
    plat::MsgBox("Could not find associated browser.", plat::kExclamation | plat::kOkOnly,
                 "Folivex");
  } else if (!plat::TryStep([&] {
               plat::Shell("\"" + handler->path.string() + "\" " + argument, plat::kNormalFocus);
             })) {
    plat::Beep();
    plat::MsgBox("Web page not opened.", plat::kExclamation | plat::kOkOnly, "Folivex");
  }
  if (made) plat::TryStep([] { plat::Kill(kTempHtm); });
  plat::Err().Clear();
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  event->ignore();
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
  // The box sees every key first: Esc closes it wherever the focus is; Enter does nothing.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
      reject();
      return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && watched == Text1) return true;
  }
  // A link is red while the mouse is over it. (A move over a link also reaches the box,
  // which the label passes it on to: the box leaves the link under the mouse red.)
  if ((event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) &&
      (watched == Label1 || watched == Label2))
    SetLinkColour(static_cast<QLabel*>(watched), true);
  if (event->type() == QEvent::Leave && (watched == Label1 || watched == Label2))
    SetLinkColour(static_cast<QLabel*>(watched), false);
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == Label1) Label1_Click();
    if (watched == Label2) Label2_Click();
  }
  return QDialog::eventFilter(watched, event);
}

void frmAbout::mouseMoveEvent(QMouseEvent* event) {
  // The mouse over the box elsewhere: the links are blue again.
  const QPoint at = event->position().toPoint();
  for (QLabel* link : {Label1, Label2})
    if (!link->geometry().contains(at)) SetLinkColour(link, false);
  QDialog::mouseMoveEvent(event);
}

}  // namespace flvx
