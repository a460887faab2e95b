/*
 * Checks the splash window in two ways: built directly, to inspect its labels and painted
 * background, and put up by Main, to inspect what the user sees while the main window loads. The
 * direct tests read pixels and compare them with a small model of the gradient's bands. The Main
 * tests look at state that outlives a test, namely the loaded splash and the screen's mouse
 * pointer, so the fixture resets both after each one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <memory>

#include "frm_splash.h"

#include <QWindow>
#include "module1.h"
#include "qt_test_app.h"
#include "toolkit.h"
#include "win/testing.h"

namespace flvx {
namespace {

// The root is a member, so it is in place before the constructor body asks for the application,
// and it is still there while TearDown runs.
class SplashTest : public ::testing::Test {
 protected:
  SplashTest() { testing::TestApp(); }
  void TearDown() override {
    // Main leaves its splash loaded, and a visible one would upset the window count in a later
    // test. The call must also cope with no splash being loaded, as after the direct tests.
    UnloadSplash();
    SetScreenMousePointer(vbDefault);
  }
  plat::ScopedTestRoot root_;
};

TEST_F(SplashTest, LabelsHaveTheirNamesCaptionsFontsAndTwipBoxes) {
  frmSplash splash;
  EXPECT_TRUE(splash.Label1->text().isEmpty()) << "the labels are filled by the load";
  splash.show();

  EXPECT_EQ(splash.size(), QSize(353, 186));
  EXPECT_TRUE(splash.windowTitle().isEmpty());
  EXPECT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Integer rectangles round their centres, so one pixel of difference is allowed.
  EXPECT_LE((splash.geometry().center() - screen.center()).manhattanLength(), 1)
      << "centred on the screen";

  struct Expected {
    QLabel* label;
    const char* name;
    QString caption;
    QRect box;
  };
  // The boxes are symmetric in the 353 pixel width: 40 + 273 / 2 and 88 + 177 / 2 both give 176.5,
  // which is 353 / 2.
  const Expected cases[] = {
      {splash.Label1, "Label1", QStringLiteral("Folivex"), QRect(40, 24, 273, 57)},
      {splash.Label2, "Label2", QStringLiteral("Version 2.0.33"), QRect(88, 104, 177, 25)},
      {splash.Label3, "Label3", QStringLiteral("Copyright © Folivex"), QRect(88, 144, 177, 17)},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.label->objectName(), QString::fromLatin1(c.name));
    EXPECT_EQ(c.label->text(), c.caption);
    EXPECT_EQ(c.label->geometry(), c.box);
    // Each box is centred in the window and centres its text.
    EXPECT_DOUBLE_EQ(c.box.x() + c.box.width() / 2.0, splash.width() / 2.0);
    EXPECT_TRUE(c.label->alignment().testFlag(Qt::AlignHCenter));
  }

  QFont f1 = splash.Label1->font();
  EXPECT_EQ(f1.family(), QStringLiteral("Arial"));
  EXPECT_TRUE(f1.bold());
  // The size is fractional, so it is read with pointSizeF; pointSize would give a whole number.
  EXPECT_DOUBLE_EQ(f1.pointSizeF(), 33.75);
  EXPECT_EQ(splash.Label1->palette().color(QPalette::WindowText), QColor(128, 0, 128));

  QFont f2 = splash.Label2->font();
  EXPECT_EQ(f2.family(), QStringLiteral("MS Sans Serif"));
  EXPECT_TRUE(f2.bold());
  EXPECT_DOUBLE_EQ(f2.pointSizeF(), 12.0);

  EXPECT_EQ(splash.Label3->font(), splash.font()) << "the window's own font";
}

// The blue intensity a pixel row should have: the band covering the row's middle.
int ExpectedIntensity(int row, int height) {
  // The height is split into 256 bands, counted from 1. Of 186 rows, row 0 gives 0.69, so band 1
  // and intensity 255; row 93 gives 128.7, so band 129 and 127; row 185 gives 255.3, so band 256
  // and 0.
  int band = static_cast<int>(std::floor((row + 0.5) * 256.0 / height)) + 1;
  return 256 - band;
}

TEST_F(SplashTest, BackgroundIsABlueGradientFromFullIntensityToBlack) {
  frmSplash splash;
  splash.show();
  // What the window shows, labels included; column 2 lies left of every label.
  QImage shown = splash.grab().toImage();
  ASSERT_EQ(shown.size(), QSize(353, 186));
  // Starts above the highest possible blue, so the first row passes the comparison with its
  // predecessor.
  int previous = 256;
  for (int y = 0; y < shown.height(); ++y) {
    QColor c = shown.pixelColor(2, y);
    SCOPED_TRACE(y);
    EXPECT_EQ(c.red(), 0);
    EXPECT_EQ(c.green(), 0);
    EXPECT_NEAR(c.blue(), ExpectedIntensity(y, 186), 2);
    EXPECT_LE(c.blue(), previous);
    previous = c.blue();
  }
  // The two ends are held tighter than the tolerance of 2 used for the rows between.
  EXPECT_GE(shown.pixelColor(2, 0).blue(), 254);
  EXPECT_LE(shown.pixelColor(2, 185).blue(), 1);
  // Every row is one colour across the window's width.
  const QImage& image = splash.Image();
  for (int y : {0, 50, 120, 185}) {
    EXPECT_EQ(image.pixelColor(0, y), image.pixelColor(352, y)) << y;
  }
  // The product name is drawn over the gradient in its purple.
  bool purple = false;
  QRect box = splash.Label1->geometry();
  for (int y = box.top(); y <= box.bottom() && !purple; ++y) {
    for (int x = box.left(); x <= box.right() && !purple; ++x) {
      QColor c = shown.pixelColor(x, y);
      // The gradient has no red, so red above 100 can only come from the label's text, whose
      // colour is (128, 0, 128). Smoothed letter edges may fail the test, so one matching pixel is
      // enough.
      purple = c.red() > 100 && c.green() < 30 && std::abs(c.red() - c.blue()) < 40;
    }
  }
  EXPECT_TRUE(purple);
}

TEST_F(SplashTest, ColourCodesChooseTheGradientsComponent) {
  struct Case {
    const char* name;
    int16_t code;
    // Each is 0 or 1 and multiplies the expected intensity, so an unused component is expected to
    // be 0.
    int r, g, b;  // which component carries the intensity
  };
  const Case cases[] = {
      {"1: red", 1, 1, 0, 0},
      {"2: green", 2, 0, 1, 0},
      {"3: blue", 3, 0, 0, 1},
      {"0: blue, as any other code", 0, 0, 0, 1},
      {"a negative code: blue", -7, 0, 0, 1},
  };
  // One window is repainted for all codes, so each call has to replace the previous picture. It is
  // not shown: PaintGradient alone must fill the image.
  frmSplash splash;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    splash.PaintGradient(c.code);
    const QImage& image = splash.Image();
    QColor top = image.pixelColor(10, 0);
    EXPECT_EQ(top, QColor(255 * c.r, 255 * c.g, 255 * c.b));
    QColor middle = image.pixelColor(10, 93);
    int intensity = ExpectedIntensity(93, 186);
    EXPECT_NEAR(middle.red(), intensity * c.r, 2);
    EXPECT_NEAR(middle.green(), intensity * c.g, 2);
    EXPECT_NEAR(middle.blue(), intensity * c.b, 2);
    EXPECT_EQ(image.pixelColor(10, 185), QColor(0, 0, 0));
  }
}

TEST_F(SplashTest, MainShowsTheSplashWithTheHourglassBeforeTheMainWindow) {
  bool called = false;
  // The checks inside run in the middle of Main. A failed ASSERT there leaves only the lambda, and
  // the test goes on after Main.
  Main([&] {
    called = true;
    frmSplash* splash = LoadedSplash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    ASSERT_NE(splash->windowHandle(), nullptr);
    EXPECT_TRUE(splash->windowHandle()->isExposed()) << "on the screen before the load";
    EXPECT_EQ(splash->Label1->text(), QStringLiteral("Folivex"));
    EXPECT_FALSE(splash->Image().isNull()) << "painted before the main window's load";
    EXPECT_EQ(ScreenMousePointer(), vbHourglass);
  });
  EXPECT_TRUE(called);
  // Main neither closes the splash window nor restores the pointer: the load does.
  ASSERT_NE(LoadedSplash(), nullptr);
  EXPECT_TRUE(LoadedSplash()->isVisible());
  EXPECT_EQ(ScreenMousePointer(), vbHourglass);

  UnloadSplash();
  EXPECT_EQ(LoadedSplash(), nullptr);
}

TEST_F(SplashTest, MainWithoutAMainWindowShowsTheSplashOnly) {
  Main(ShowMainWindow{});
  ASSERT_NE(LoadedSplash(), nullptr);
  EXPECT_TRUE(LoadedSplash()->isVisible());
  // The application is shared by the whole program and may hold hidden windows, so only the
  // visible ones are counted.
  QList<QWidget*> windows = QApplication::topLevelWidgets();
  int visible = 0;
  for (QWidget* w : windows)
    visible += w->isVisible() ? 1 : 0;
  EXPECT_EQ(visible, 1);
}

}  // namespace
}  // namespace flvx
