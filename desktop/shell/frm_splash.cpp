/*
 * Builds and shows the start-up window, keeping at most one instance behind a guarded pointer. The
 * constructor only lays out empty labels; the first show fills in their texts, paints the gradient
 * into an image and centres the window. Each repaint then copies that image, with the labels drawn
 * over it as child widgets. The window has no parent, so it lives until UnloadSplash deletes it.
 */
#include "frm_splash.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "automation/error.h"
#include "flvx_app.h"
#include "toolkit.h"

namespace flvx {

namespace {

QPointer<frmSplash> splashInstance;

// The rectangle is applied as it stands, so callers pass the result of TwipsRect.
QLabel* MakeLabel(QWidget* parent, const char* name, QRect twips) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(twips);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

QString ToQString(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

frmSplash::frmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(QString());
  setFixedSize(TwipsToPixels(5295), TwipsToPixels(2790));

  Label1 = MakeLabel(this, "Label1", TwipsRect(600, 360, 4095, 855));
  QFont font1(QStringLiteral("Arial"));
  font1.setPointSizeF(33.75);
  font1.setBold(true);
  Label1->setFont(font1);
  QPalette palette1 = Label1->palette();
  palette1.setColor(QPalette::WindowText, QColor(128, 0, 128));
  Label1->setPalette(palette1);

  Label2 = MakeLabel(this, "Label2", TwipsRect(1320, 1560, 2655, 375));
  QFont font2(QStringLiteral("MS Sans Serif"));
  font2.setPointSizeF(12);
  font2.setBold(true);
  Label2->setFont(font2);

  Label3 = MakeLabel(this, "Label3", TwipsRect(1320, 2160, 2655, 255));
}

void frmSplash::setVisible(bool visible) {
  // Loading comes before the base class shows the window, because changing a window flag in
  // Form_Load would hide one already shown. The flag is set first so that loading cannot start
  // twice.
  if (visible && !loaded_) {
    loaded_ = true;
    Form_Load();
  }
  if (visible && !isVisible()) {
    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
  }
  QWidget::setVisible(visible);
}

void frmSplash::Form_Load() {
  // A step that fails is skipped; nothing is reported.
  plat::TryStep([&] { Label1->setText(ToQString(App::ProductName)); });
  plat::TryStep([&] {
    Label2->setText(
        QStringLiteral("Version %1.%2.%3").arg(App::Major).arg(App::Minor).arg(App::Revision));
  });
  plat::TryStep([&] { Label3->setText(ToQString(App::LegalCopyright)); });
  plat::TryStep([&] { PaintGradient(3); });
  // Above all other windows, its place and size unchanged.
  plat::TryStep([&] { setWindowFlag(Qt::WindowStaysOnTopHint, true); });
}

void frmSplash::PaintGradient(int16_t Color) {
  // Drawn in pixels into the persistent image; each band is a box filled inside its bounds.
  const int scaleWidth = width();
  const int scaleHeight = height();
  // The size is fixed, so the image is created on the first call and painted over on later ones.
  if (Image_.size() != size()) {
    Image_ = QImage(size(), QImage::Format_RGB32);
    Image_.fill(palette().color(QPalette::Window));
  }
  QPainter painter(&Image_);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  const int intNumberOfBands = 256;
  for (int i = 1; i <= intNumberOfBands; ++i) {
    // With 256 bands the step is 1: band 1 gets 255 and band 256 gets 0. More than 256 bands would
    // make the whole-number step 0.
    int intensity = 255 - ((256 / intNumberOfBands) * i - 1);
    QColor colour = Color == 1   ? QColor(intensity, 0, 0)
                    : Color == 2 ? QColor(0, intensity, 0)
                                 : QColor(0, 0, intensity);
    // Fractional edges let a window lower than 256 pixels hold all the bands, and each band ends
    // where the next begins.
    float top = static_cast<float>(scaleHeight) * static_cast<float>(i - 1) / 256.0F;
    float bottom = static_cast<float>(scaleHeight) * static_cast<float>(i) / 256.0F;
    painter.fillRect(QRectF(0.0, top, scaleWidth, bottom - top), colour);
  }
  painter.end();
  update();
}

void frmSplash::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (!Image_.isNull()) painter.drawImage(0, 0, Image_);
}

frmSplash& LoadSplash() {
  if (splashInstance.isNull()) splashInstance = new frmSplash();
  return *splashInstance;
}

frmSplash* LoadedSplash() {
  return splashInstance.data();
}

void UnloadSplash() {
  if (splashInstance.isNull()) return;
  frmSplash* splash = splashInstance.data();
  splash->close();
  // Deleting the window also clears splashInstance, so a later LoadSplash builds a new one that
  // loads again.
  delete splash;
}

}  // namespace flvx
