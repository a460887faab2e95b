// What the window looks like whatever it shows: a status text never resizes it, and rows
// and labels are as high as their font needs.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>

#include "main_window_fixture.h"
#include "module1.h"
#include "toolkit.h"

namespace flvx::testing {
namespace {

class MainLayout : public MainWindowTest {};

// The window's design width: its client area of 9120 twips.
constexpr int kDesignWidth = 9120 / 15;

TEST_F(MainLayout, AStatusTextIsCutToTheBarAndNeverWidensTheWindow) {
  // The database's failure text, and a text as long as a deep program folder makes it.
  frmMain& w = Load();
  w.show();
  const std::string failure = w.StatusText();
  ASSERT_FALSE(failure.empty());
  const std::string deep = "Unable to open Access Database C:" + [] {
    std::string p;
    for (int i = 0; i < 60; ++i)
      p += "\\Folder number " + std::to_string(i);
    return p;
  }() + "\\flvx.mdb. Error -2147467259 : Could not find file.";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"the load's own failure", failure}, {"a failure naming a deep folder", deep}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& text = c.text;
    w.SetStatusText(text);
    QApplication::processEvents();
    EXPECT_EQ(w.width(), kDesignWidth) << text.size() << " characters";
    EXPECT_LE(w.minimumSizeHint().width(), kDesignWidth);
    EXPECT_EQ(w.StatusText(), text) << "the whole text stays the status text";
    auto* label = w.staMessages->findChild<QLabel*>("staMessagesText");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->toolTip().toStdString(), text);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
  }
  // A short text is shown whole.
  w.SetStatusText("Project opened.");
  EXPECT_EQ(w.staMessages->findChild<QLabel*>("staMessagesText")->text(), "Project opened.");
}

// The room a row leaves for its text's ink, drawn as the list draws it: the line centred in
// the row.
void ExpectRowFitsItsText(ListBox* list, int row) {
  const QRect rect = list->visualRect(list->model()->index(row, 0));
  const QString text = list->text(row);
  const QFontMetrics metrics(list->font());
  const QRect ink = metrics.boundingRect(text);
  const int baseline = (rect.height() - metrics.height()) / 2 + metrics.ascent();
  EXPECT_GE(baseline + ink.top(), 0) << text.toStdString() << ": the marks above are cut";
  EXPECT_LE(baseline + metrics.descent(), rect.height()) << text.toStdString();
}

TEST_F(MainLayout, RowsFitCapitalsWithAccents) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into textfile (ID, OrderNo, Path) values (1, 0, "
      "'C:\\\xC3\x84rger\\\xC3\x96l und \xC3\x9C"
      "bermut.txt');"
      "insert into textfile (ID, OrderNo, Path) values (1, 1, "
      "'C:\\\xC3\x89t\xC3\xA9 \xC3\x85re\\\xC3\x91"
      "and\xC3\xBA.txt')");
  frmMain& w = Load();
  w.show();
  ASSERT_EQ(w.List1->count(), 2);
  // A row added later fits as well.
  ChooseFile("C:\\\xC3\x82\xC3\x8A\xC3\x8E\xC3\x94\xC3\x9B.txt");
  w.cmdAdd_Click();
  ASSERT_EQ(w.List1->count(), 3);
  QApplication::processEvents();
  for (int row = 0; row < w.List1->count(); ++row)
    ExpectRowFitsItsText(w.List1, row);
  // The row height the list reports is the one it draws.
  EXPECT_EQ(ListBoxItemHeight(w.List1),
            w.List1->visualRect(w.List1->model()->index(0, 0)).height());
}

TEST_F(MainLayout, EveryOneLineLabelIsAsHighAsItsFont) {
  MakeDatabase();
  Sql("insert into projects (Name) values ('Alpha');"
      "insert into word (ID, OrderNo, Path) values (1, 0, 'C:\\a.doc')");
  frmMain& w = Load();
  w.show();
  QApplication::processEvents();
  for (QLabel* label : w.findChildren<QLabel*>()) {
    if (label->wordWrap() || label->text().isEmpty()) continue;
    const QFontMetrics metrics(label->font());
    EXPECT_GE(label->contentsRect().height(), metrics.height())
        << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\"";
  }
}

}  // namespace
}  // namespace flvx::testing
