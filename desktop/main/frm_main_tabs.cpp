// The nine option tabs in their design state: one tab per entry type, the controls of the
// five tabs with options, and the note of the four without.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "frm_main.h"
#include "toolkit.h"

namespace flvx {

namespace {

QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QRect box,
                 bool wrap = false) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->setGeometry(box);
  label->setWordWrap(wrap);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QLineEdit* AddBox(QWidget* parent, const char* name, QRect box, int maxLength,
                  bool password = false) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(box);
  edit->setMaxLength(maxLength);
  if (password) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// A frame with an option pair; the second option is selected.
QGroupBox* AddOptionPair(QWidget* parent, const char* name, const char* caption, QRect box,
                         QRadioButton*& first, const char* firstName, const char* firstCaption,
                         QRadioButton*& second, const char* secondName, const char* secondCaption) {
  auto* frame = new QGroupBox(QString::fromUtf8(caption), parent);
  frame->setObjectName(name);
  frame->setGeometry(box);
  first = new QRadioButton(QString::fromUtf8(firstCaption), frame);
  first->setObjectName(firstName);
  first->setGeometry(TwipsRect(120, 300, 1335, 255));
  second = new QRadioButton(QString::fromUtf8(secondCaption), frame);
  second->setObjectName(secondName);
  second->setGeometry(TwipsRect(120, 600, 1335, 255));
  second->setChecked(true);
  return frame;
}

QPushButton* AddSave(QWidget* parent, const char* name) {
  auto* save = new QPushButton("Save", parent);
  save->setObjectName(name);
  save->setGeometry(TwipsRect(3120, 4200, 975, 375));
  save->setVisible(false);
  return save;
}

QWidget* AddTab(QTabWidget* tabs, const char* name, const char* caption) {
  auto* page = new QWidget();
  page->setObjectName(name);
  tabs->addTab(page, QString::fromUtf8(caption));
  return page;
}

void AddNoOptions(QWidget* page, const char* name) {
  AddLabel(page, name, "No options available.", TwipsRect(120, 240, 3975, 255));
}

}  // namespace

void frmMain::CreateOptionTabs(QWidget* client) {
  tabOptions = new QTabWidget(client);
  tabOptions->setObjectName("tabOptions");
  tabOptions->setGeometry(TwipsRect(4440, 120, 4455, 5160));
  tabOptions->setUsesScrollButtons(true);
  tabOptions->setVisible(false);

  // 0: Word.
  QWidget* page = AddTab(tabOptions, "tabWord", "Word");
  AddLabel(page, "lblWPages", "Pages", TwipsRect(120, 240, 1215, 255));
  txtWPages = AddBox(page, "txtWPages", TwipsRect(1440, 200, 2655, 285), 255);
  AddLabel(page, "lblWHint",
           "Enter page numbers and/or page ranges seperated by commas. For example, 1,3,5-12",
           TwipsRect(120, 600, 3975, 615), true);
  AddLabel(page, "lblWPswd", "Password", TwipsRect(120, 1320, 1215, 255));
  txtWPswd = AddBox(page, "txtWPswd", TwipsRect(1440, 1280, 1455, 285), 50, true);
  AddLabel(page, "lblWWPswd", "Write Password", TwipsRect(120, 1720, 1215, 255));
  txtWWPswd = AddBox(page, "txtWWPswd", TwipsRect(1440, 1680, 1455, 285), 50, true);
  frmWPrintMode = AddOptionPair(page, "frmWPrintMode", "Print Mode",
                                TwipsRect(120, 2160, 2175, 975), optWLandscape, "optWLandscape",
                                "Landscape", optWPortrait, "optWPortrait", "Portrait");
  cmdWSave = AddSave(page, "cmdWSave");

  // 1: Excel.
  page = AddTab(tabOptions, "tabExcel", "Excel");
  AddLabel(page, "lblEWName", "Worksheet Name/No.", TwipsRect(120, 240, 1575, 255));
  txtEWName = AddBox(page, "txtEWName", TwipsRect(1800, 200, 2295, 285), 255);
  AddLabel(page, "lblEWRange", "Worksheet Range", TwipsRect(120, 600, 1575, 255));
  txtEWRange = AddBox(page, "txtEWRange", TwipsRect(1800, 560, 2295, 285), 255);
  AddLabel(page, "lblEPage", "First Page No", TwipsRect(120, 960, 1575, 255));
  txtEPage = AddBox(page, "txtEPage", TwipsRect(1800, 920, 855, 285), 6);
  AddLabel(page, "lblEHint",
           "(seperate multiple worksheet names/numbers, ranges, pages with commas)",
           TwipsRect(120, 1320, 3975, 435), true);
  AddLabel(page, "lblEPswd", "Password", TwipsRect(120, 1840, 1575, 255));
  txtEPswd = AddBox(page, "txtEPswd", TwipsRect(1800, 1800, 1455, 285), 50, true);
  AddLabel(page, "lblEWPswd", "Write Password", TwipsRect(120, 2200, 1575, 255));
  txtEWPswd = AddBox(page, "txtEWPswd", TwipsRect(1800, 2160, 1455, 285), 50, true);
  frmEPrintMode = AddOptionPair(page, "frmEPrintMode", "Print Mode",
                                TwipsRect(120, 2640, 1815, 975), optELandscape, "optELandscape",
                                "Landscape", optEPortrait, "optEPortrait", "Portrait");
  frmGrid = AddOptionPair(page, "frmGrid", "Grid", TwipsRect(2040, 2640, 1335, 975), optGridYes,
                          "optGridYes", "Yes", optGridNo, "optGridNo", "No");
  cmdESave = AddSave(page, "cmdESave");

  // 2: PowerPoint.
  page = AddTab(tabOptions, "tabPowerPoint", "PowerPoint");
  AddLabel(page, "lblStartSlide", "Start Slide No.", TwipsRect(120, 240, 1335, 255));
  txtStartSlide = AddBox(page, "txtStartSlide", TwipsRect(1560, 200, 855, 285), 6);
  AddLabel(page, "lblEndSlide", "End Slide No.", TwipsRect(120, 600, 1335, 255));
  txtEndSlide = AddBox(page, "txtEndSlide", TwipsRect(1560, 560, 855, 285), 6);
  frmPPrintMode = AddOptionPair(page, "frmPPrintMode", "Print Mode",
                                TwipsRect(120, 1080, 2175, 975), optPLandscape, "optPLandscape",
                                "Landscape", optPPortrait, "optPPortrait", "Portrait");
  cmdPSave = AddSave(page, "cmdPSave");

  // 3, 4, 5: Text, Image, Crystal Rpt.
  AddNoOptions(AddTab(tabOptions, "tabText", "Text"), "lblTextNote");
  AddNoOptions(AddTab(tabOptions, "tabImage", "Image"), "lblImageNote");
  AddNoOptions(AddTab(tabOptions, "tabCrystalRpt", "Crystal Rpt"), "lblCrystalNote");

  // 6: Access Rpt.
  page = AddTab(tabOptions, "tabAccessRpt", "Access Rpt");
  AddLabel(page, "lblReportName", "Report Name (seperate multiple report names with commas)",
           TwipsRect(120, 240, 3975, 435), true);
  txtReportName = AddBox(page, "txtReportName", TwipsRect(120, 720, 3975, 285), 255);
  AddLabel(page, "lblAPswd", "Password", TwipsRect(120, 1240, 855, 255));
  txtAPswd = AddBox(page, "txtAPswd", TwipsRect(1080, 1200, 1455, 285), 50, true);
  cmdASave = AddSave(page, "cmdASave");

  // 7: AutoCAD.
  page = AddTab(tabOptions, "tabAutoCAD", "AutoCAD");
  AddLabel(page, "lblLayout", "Layout Names/Numbers (seperate with commas)",
           TwipsRect(120, 240, 3975, 255));
  txtLayout = AddBox(page, "txtLayout", TwipsRect(120, 560, 3975, 285), 255);
  AddLabel(page, "lblACNote",
           "Note: To include model space use the word 'model'. Layouts are zero-based which "
           "means that the first layout will be 0 (zero).  It is OK to mix and match layout "
           "names and numbers. For example: 0,Layout2,2,Layout4,4,Layout6",
           TwipsRect(120, 960, 3975, 1455), true);
  cmdACSave = AddSave(page, "cmdACSave");

  // 8: URL.
  AddNoOptions(AddTab(tabOptions, "tabURL", "URL"), "lblURLNote");
}

}  // namespace flvx
