// The nine option tabs: one tab per entry type, the controls of the five tabs with options
// and the note of the four without; the fill on every change of the list's selection, the
// edit rules (Save buttons, required fields, the password boxes' key filter) and the saves.
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "automation/error.h"
#include "automation/text.h"
#include "event_hook.h"
#include "frm_main.h"
#include "module1.h"
#include "toolkit.h"
#include "win/ui.h"

namespace flvx {

namespace {

// The text is read as UTF-8 and sits at the top left of its rectangle. Without `wrap` the label
// stays on one line, so a long note needs `wrap` and a rectangle tall enough for its lines.
QLabel* AddLabel(QWidget* parent, const char* name, const char* text, QRect box,
                 bool wrap = false) {
  // Passing the parent to the constructor gives it ownership: Qt deletes the control together with
  // its parent, so none of these helpers deletes anything.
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
  // The limit holds for text set by the program too: Qt cuts a longer string to `maxLength`.
  edit->setMaxLength(maxLength);
  if (password) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// A caption and, beside or under it, its box.
QLineEdit* AddField(QWidget* parent, const char* labelName, const char* caption, QRect labelBox,
                    const char* boxName, QRect box, int maxLength, bool password = false) {
  AddLabel(parent, labelName, caption, labelBox);
  return AddBox(parent, boxName, box, maxLength, password);
}

// A frame with an option pair; the second option is selected.
QGroupBox* AddOptionPair(QWidget* parent, const char* name, const char* caption, QRect box,
                         QRadioButton*& first, const char* firstName, const char* firstCaption,
                         QRadioButton*& second, const char* secondName, const char* secondCaption) {
  auto* frame = new QGroupBox(QString::fromUtf8(caption), parent);
  frame->setObjectName(name);
  frame->setGeometry(box);
  // Both buttons are children of the frame, which makes them exclusive between themselves:
  // checking one clears the other and leaves a pair in another frame alone. The Excel tab relies
  // on this for its Print Mode and Grid pairs.
  first = new QRadioButton(QString::fromUtf8(firstCaption), frame);
  first->setObjectName(firstName);
  first->setGeometry(TwipsRect(120, 300, 1335, 255));
  second = new QRadioButton(QString::fromUtf8(secondCaption), frame);
  second->setObjectName(secondName);
  second->setGeometry(TwipsRect(120, 600, 1335, 255));
  // The default is set before ConnectOptionTabs connects `toggled`, so it does not reveal a Save
  // button.
  second->setChecked(true);
  return frame;
}

// A document's two password rows, "Password" over "Write Password" `step` twips lower: the
// caption at the left, 40 twips under the top of its masked box of 50 characters.
void AddPasswordRows(QWidget* page, int top, int step, int labelWidth, int boxLeft,
                     QLineEdit*& open, const char* openLabel, const char* openBox,
                     QLineEdit*& write, const char* writeLabel, const char* writeBox) {
  // For the Word tab, top 1280 and step 400 put the first box at 1280 with its caption at 1320,
  // and the second box at 1680 with its caption at 1720.
  open = AddField(page, openLabel, "Password", TwipsRect(120, top + 40, labelWidth, 255), openBox,
                  TwipsRect(boxLeft, top, 1455, 285), 50, true);
  write =
      AddField(page, writeLabel, "Write Password", TwipsRect(120, top + step + 40, labelWidth, 255),
               writeBox, TwipsRect(boxLeft, top + step, 1455, 285), 50, true);
}

// The "Print Mode" frame: Landscape or Portrait, Portrait selected.
QGroupBox* AddPrintMode(QWidget* parent, const char* name, QRect box, QRadioButton*& landscape,
                        const char* landscapeName, QRadioButton*& portrait,
                        const char* portraitName) {
  return AddOptionPair(parent, name, "Print Mode", box, landscape, landscapeName, "Landscape",
                       portrait, portraitName, "Portrait");
}

// The button starts hidden. The handlers set up in ConnectOptionTabs show it on an edit;
// List1_Click hides it after a fill and SaveTab after a successful save.
QPushButton* AddSave(QWidget* parent, const char* name) {
  auto* save = new QPushButton("Save", parent);
  save->setObjectName(name);
  save->setGeometry(TwipsRect(3120, 4200, 975, 375));
  save->setVisible(false);
  return save;
}

// addTab appends, so the order of the calls decides a tab's index. It also gives the tab widget
// ownership of the page, which is created without a parent.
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

// Builds the nine pages in the order of the `Tab` values, since List1_Click passes those values to
// the tab widget as indexes. A page inserted or moved here needs the same change in `Tab`, or an
// entry would open another type's page.
void frmMain::CreateOptionTabs(QWidget* client) {
  tabOptions = new QTabWidget(client);
  tabOptions->setObjectName("tabOptions");
  tabOptions->setGeometry(TwipsRect(4440, 120, 4455, 5160));
  tabOptions->setUsesScrollButtons(true);
  tabOptions->setVisible(false);

  // 0: Word.
  QWidget* page = AddTab(tabOptions, "tabWord", "Word");
  txtWPages = AddField(page, "lblWPages", "Pages", TwipsRect(120, 240, 1215, 255), "txtWPages",
                       TwipsRect(1440, 200, 2655, 285), 255);
  AddLabel(page, "lblWHint",
           "Enter page numbers and/or page ranges seperated by commas. For example, 1,3,5-12",
           TwipsRect(120, 600, 3975, 615), true);
  AddPasswordRows(page, 1280, 400, 1215, 1440, txtWPswd, "lblWPswd", "txtWPswd", txtWWPswd,
                  "lblWWPswd", "txtWWPswd");
  frmWPrintMode = AddPrintMode(page, "frmWPrintMode", TwipsRect(120, 2160, 2175, 975),
                               optWLandscape, "optWLandscape", optWPortrait, "optWPortrait");
  cmdWSave = AddSave(page, "cmdWSave");

  // 1: Excel.
  page = AddTab(tabOptions, "tabExcel", "Excel");
  txtEWName = AddField(page, "lblEWName", "Worksheet Name/No.", TwipsRect(120, 240, 1575, 255),
                       "txtEWName", TwipsRect(1800, 200, 2295, 285), 255);
  txtEWRange = AddField(page, "lblEWRange", "Worksheet Range", TwipsRect(120, 600, 1575, 255),
                        "txtEWRange", TwipsRect(1800, 560, 2295, 285), 255);
  txtEPage = AddField(page, "lblEPage", "First Page No", TwipsRect(120, 960, 1575, 255), "txtEPage",
                      TwipsRect(1800, 920, 855, 285), 6);
  AddLabel(page, "lblEHint",
           "(seperate multiple worksheet names/numbers, ranges, pages with commas)",
           TwipsRect(120, 1320, 3975, 435), true);
  AddPasswordRows(page, 1800, 360, 1575, 1800, txtEPswd, "lblEPswd", "txtEPswd", txtEWPswd,
                  "lblEWPswd", "txtEWPswd");
  frmEPrintMode = AddPrintMode(page, "frmEPrintMode", TwipsRect(120, 2640, 1815, 975),
                               optELandscape, "optELandscape", optEPortrait, "optEPortrait");
  frmGrid = AddOptionPair(page, "frmGrid", "Grid", TwipsRect(2040, 2640, 1335, 975), optGridYes,
                          "optGridYes", "Yes", optGridNo, "optGridNo", "No");
  cmdESave = AddSave(page, "cmdESave");

  // 2: PowerPoint.
  page = AddTab(tabOptions, "tabPowerPoint", "PowerPoint");
  txtStartSlide = AddField(page, "lblStartSlide", "Start Slide No.", TwipsRect(120, 240, 1335, 255),
                           "txtStartSlide", TwipsRect(1560, 200, 855, 285), 6);
  txtEndSlide = AddField(page, "lblEndSlide", "End Slide No.", TwipsRect(120, 600, 1335, 255),
                         "txtEndSlide", TwipsRect(1560, 560, 855, 285), 6);
  frmPPrintMode = AddPrintMode(page, "frmPPrintMode", TwipsRect(120, 1080, 2175, 975),
                               optPLandscape, "optPLandscape", optPPortrait, "optPPortrait");
  cmdPSave = AddSave(page, "cmdPSave");

  // 3, 4, 5: Text, Image, Crystal Rpt.
  AddNoOptions(AddTab(tabOptions, "tabText", "Text"), "lblTextNote");
  AddNoOptions(AddTab(tabOptions, "tabImage", "Image"), "lblImageNote");
  AddNoOptions(AddTab(tabOptions, "tabCrystalRpt", "Crystal Rpt"), "lblCrystalNote");

  // 6: Access Rpt.
  page = AddTab(tabOptions, "tabAccessRpt", "Access Rpt");
  // AddField makes a one-line caption; this one has to wrap, so label and box are added
  // separately.
  AddLabel(page, "lblReportName", "Report Name (seperate multiple report names with commas)",
           TwipsRect(120, 240, 3975, 435), true);
  txtReportName = AddBox(page, "txtReportName", TwipsRect(120, 720, 3975, 285), 255);
  txtAPswd = AddField(page, "lblAPswd", "Password", TwipsRect(120, 1240, 855, 255), "txtAPswd",
                      TwipsRect(1080, 1200, 1455, 285), 50, true);
  cmdASave = AddSave(page, "cmdASave");

  // 7: AutoCAD.
  page = AddTab(tabOptions, "tabAutoCAD", "AutoCAD");
  txtLayout =
      AddField(page, "lblLayout", "Layout Names/Numbers (seperate with commas)",
               TwipsRect(120, 240, 3975, 255), "txtLayout", TwipsRect(120, 560, 3975, 285), 255);
  AddLabel(page, "lblACNote",
           "Note: To include model space use the word 'model'. Layouts are zero-based which "
           "means that the first layout will be 0 (zero).  It is OK to mix and match layout "
           "names and numbers. For example: 0,Layout2,2,Layout4,4,Layout6",
           TwipsRect(120, 960, 3975, 1455), true);
  cmdACSave = AddSave(page, "cmdACSave");

  // 8: URL.
  AddNoOptions(AddTab(tabOptions, "tabURL", "URL"), "lblURLNote");

  // Comes last because the connections need the controls built above.
  ConnectOptionTabs();
}

}  // namespace flvx

// ---- The fill, the edit rules and the saves -----------------------------------------------

namespace flvx {

namespace {

using plat::data::Recordset;

// Tabs by number.
enum Tab : int {
  // These values are the page indexes of `tabOptions` and must follow the order of the AddTab
  // calls in CreateOptionTabs.
  kTabWord = 0,
  kTabExcel = 1,
  kTabPowerPoint = 2,
  kTabText = 3,
  kTabImage = 4,
  kTabCrystalRpt = 5,
  kTabAccessRpt = 6,
  kTabAutoCAD = 7,
  kTabURL = 8,
};

// The tab of an entry type; -1 for a type without one.
int TabOfType(const std::string& t) {
  // The comparisons are exact and in upper case: "DOC" gives 0, while "doc" or an empty string
  // falls through to -1.
  if (t == "DOC") return kTabWord;
  if (t == "XLS") return kTabExcel;
  if (t == "PPT" || t == "PPS") return kTabPowerPoint;
  if (t == "TXT") return kTabText;
  for (const char* image : {"GIF", "BMP", "JPG", "JPEG", "JPE", "TIF", "TIFF", "PNG", "PCD", "PCX"})
    if (t == image) return kTabImage;
  if (t == "RPT") return kTabCrystalRpt;
  if (t == "MDB") return kTabAccessRpt;
  if (t == "DWG" || t == "DXF") return kTabAutoCAD;
  if (t == "URL") return kTabURL;
  // Callers rely on this value: List1_Click hides the tabs and stops, and RecordsetOfType returns
  // a null pointer.
  return -1;
}

// A null column reads as an empty string, so an unset value shows as an empty box.
std::string ColumnText(Recordset& rs, const char* column) {
  const plat::Variant v = rs.Fields(column).Value();
  return v.IsNull() ? std::string() : v.ToString();
}

// An option pair from its column: any non-zero value selects the first option.
void FillOptionPair(Recordset& rs, const char* column, QRadioButton* first, QRadioButton* second) {
  // A null column counts as zero and selects the second option. Checking one button is enough, as
  // the frame's exclusivity clears the other: -1 checks Landscape and thereby unchecks Portrait.
  const plat::Variant v = rs.Fields(column).Value();
  const bool on = !v.IsNull() && v.ToDouble() != 0;
  (on ? first : second)->setChecked(true);
}

// The counterpart of FillOptionPair: -1 for the first option and 0 otherwise, so a saved pair is
// read back to the same button.
int16_t OptionValue(const QRadioButton* first) {
  return first->isChecked() ? int16_t{-1} : int16_t{0};
}

void SetText(QLineEdit* box, const std::string& text) {
  box->setText(QString::fromStdString(text));
}

std::string Text(const QLineEdit* box) {
  return box->text().toStdString();
}

// The password boxes take letters, digits and Backspace; every other typed character is
// dropped before it reaches the box. Keys that type nothing (moving the caret, Tab) pass.
bool PasswordKeyRefused(QEvent* event) {
  // True means that the key press is to be swallowed. Other kinds of event pass untouched.
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // These keys are told by their key code before the text is looked at, because a key may carry a
  // character of its own: Tab comes with code 9, which the loop below would refuse.
  switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
      return false;
    default:
      break;
  }
  const QString text = key->text();
  if (text.isEmpty()) return false;
  // One event may carry several characters, and a single disallowed one refuses the whole event.
  // Code 8 is Backspace; Enter, with code 13, is refused.
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    const bool allowed = code == 8 || (code >= '0' && code <= '9') ||
                         (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    if (!allowed) return true;
  }
  return false;
}

}  // namespace

// Stands outside the unnamed namespace and so can be called from other source files;
// ConnectOptionTabs uses it for the five password boxes of the tabs.
void InstallPasswordKeyFilter(QLineEdit* box) {
  OnEvent(box, PasswordKeyRefused);
}

// Goes through TabOfType, so a type's page and its rows come from the same table. Types that share
// a tab share a recordset: "PPT" and "PPS" both give rsPowerPoint.
std::shared_ptr<Recordset> frmMain::RecordsetOfType(const std::string& strType) const {
  switch (TabOfType(strType)) {
    case kTabWord:
      return rsWord;
    case kTabExcel:
      return rsExcel;
    case kTabPowerPoint:
      return rsPowerPoint;
    case kTabText:
      return rsTextFile;
    case kTabImage:
      return rsImageFile;
    case kTabCrystalRpt:
      return rsCrystalRpt;
    case kTabAccessRpt:
      return rsAccessRpt;
    case kTabAutoCAD:
      return rsAutoCAD;
    case kTabURL:
      return rsURL;
    default:
      return nullptr;
  }
}

// Without encryption the scrambler settings do not matter, as passwords are stored and shown as
// typed. With encryption a configured scrambler is required.
bool frmMain::PasswordsUsable() const {
  return !blnEncrypt || ScramblerConfigured();
}

void frmMain::TellPasswordsUnusable() {
  if (passwordsUnusableTold_) return;
  // The flag is set before the box opens, so a call that arrives while the message is up returns
  // at once. Nothing in this function resets it, so later calls stay silent.
  passwordsUnusableTold_ = true;
  plat::MsgBox(
      "Passwords are neither stored nor shown: the password settings in flvx.conf beside the "
      "program are missing or not valid. Restore the flvx.conf shipped with the program.",
      plat::kExclamation | plat::kOkOnly, "Folivex");
}

// Gives the text for a password box. An empty stored value stays empty; without encryption the
// stored text is shown as it is; with encryption it is unscrambled under `key`, or replaced by an
// empty string when the settings cannot be used.
std::string frmMain::ShownPassword(const std::string& stored, PasswordKey key) const {
  if (stored.empty()) return {};
  if (!blnEncrypt) return stored;
  return PasswordsUsable() ? DecryptPassword(stored, key) : std::string();
}

// The reverse of ShownPassword under the same key. It does not ask PasswordsUsable itself;
// SaveTabWithPasswords does that and skips this call when the settings cannot be used.
std::string frmMain::StoredPassword(const std::string& typed, PasswordKey key) const {
  if (typed.empty() || !blnEncrypt) return typed;
  return EncryptPassword(typed, key);
}

// Turns the selected entry into a type, the type into a tab and a recordset, and the list index
// into a row, then fills the tab from that row. It leaves the recordset on the row it found, which
// matters later: the Save handlers write to the current row without searching again.
void frmMain::List1_Click() {
  cmdDelete->setVisible(true);
  const int index = List1->currentRow();
  // With nothing selected currentRow is -1; the range check then gives an empty text and no item
  // is read.
  const std::string text =
      index >= 0 && index < List1->count() ? List1->text(index).toStdString() : "";
  const std::string type = GetFileType(text);

  // Only the tab of the entry's type shows; none for a type without options. The tab is
  // made current before the others are hidden, so that hiding them moves nothing.
  const int tab = TabOfType(type);
  if (tab >= 0) {
    tabOptions->setTabVisible(tab, true);
    tabOptions->setCurrentIndex(tab);
  }
  for (int i = 0; i < tabOptions->count(); ++i)
    if (i != tab && tabOptions->isTabVisible(i)) tabOptions->setTabVisible(i, false);
  if (tab < 0) return;

  // The entry's row: the one whose OrderNo is the entry's place in the list.
  Recordset* rs = RecordsetOfType(type).get();
  bool found = false;
  plat::TryStep([&] {
    // MoveFirst starts the search at the top, whatever row an earlier selection left current; the
    // count check skips it for an empty recordset. The list index counts from 0, so the third
    // entry searches for "OrderNo = 2".
    if (rs->RecordCount() > 0) rs->MoveFirst();
    rs->Find("OrderNo = " + std::to_string(index));
    found = !rs->Eof() && !rs->Bof();
  });
  // A failed search is treated as "not found", so its error is cleared and not left for a later
  // check.
  plat::Err().Clear();
  if (!found) return;

  // Each control is filled in a step of its own, so a column that cannot be read or a password
  // that cannot be unscrambled does not stop the remaining controls from being filled.
  auto step = [](const std::function<void()>& f) { plat::TryStep(f); };
  // Set by the tabs that have a Save button; the tabs with just a note leave it false and skip the
  // password check below.
  bool hidden = false;
  switch (tab) {
    case kTabWord:
      step([&] { SetText(txtWPages, ColumnText(*rs, "Pages")); });
      step([&] {
        SetText(txtWPswd, ShownPassword(ColumnText(*rs, "Password"), PasswordKey::WordOpen));
      });
      step([&] {
        SetText(txtWWPswd, ShownPassword(ColumnText(*rs, "WritePassword"), PasswordKey::WordWrite));
      });
      step([&] { FillOptionPair(*rs, "Landscape", optWLandscape, optWPortrait); });
      // Hiding must follow the fill: SetText and FillOptionPair can raise `textChanged` and
      // `toggled`, whose handlers show the button although the user has edited nothing. The other
      // tabs below keep the same order.
      cmdWSave->setVisible(false);
      hidden = true;
      break;
    case kTabExcel:
      step([&] { SetText(txtEWName, ColumnText(*rs, "Worksheet")); });
      step([&] { SetText(txtEWRange, ColumnText(*rs, "Range")); });
      step([&] { SetText(txtEPage, ColumnText(*rs, "FirstPageNo")); });
      step([&] {
        SetText(txtEPswd, ShownPassword(ColumnText(*rs, "Password"), PasswordKey::ExcelOpen));
      });
      step([&] {
        SetText(txtEWPswd,
                ShownPassword(ColumnText(*rs, "WritePassword"), PasswordKey::ExcelWrite));
      });
      step([&] { FillOptionPair(*rs, "Landscape", optELandscape, optEPortrait); });
      step([&] { FillOptionPair(*rs, "Grid", optGridYes, optGridNo); });
      cmdESave->setVisible(false);
      hidden = true;
      break;
    case kTabPowerPoint:
      step([&] { SetText(txtStartSlide, ColumnText(*rs, "StartSlide")); });
      step([&] { SetText(txtEndSlide, ColumnText(*rs, "EndSlide")); });
      step([&] { FillOptionPair(*rs, "Landscape", optPLandscape, optPPortrait); });
      cmdPSave->setVisible(false);
      hidden = true;
      break;
    case kTabAccessRpt:
      step([&] { SetText(txtReportName, ColumnText(*rs, "ReportName")); });
      step([&] {
        SetText(txtAPswd, ShownPassword(ColumnText(*rs, "Password"), PasswordKey::AccessReport));
      });
      cmdASave->setVisible(false);
      hidden = true;
      break;
    case kTabAutoCAD:
      step([&] { SetText(txtLayout, ColumnText(*rs, "Layout")); });
      cmdACSave->setVisible(false);
      hidden = true;
      break;
    // The Text, Image, Crystal Rpt and URL pages hold just a note, so there is nothing to fill.
    default:
      break;
  }
  plat::Err().Clear();
  if (hidden && blnEncrypt && !PasswordsUsable() &&
      (tab == kTabWord || tab == kTabExcel || tab == kTabAccessRpt)) {
    // Stored passwords cannot be shown; the boxes stay empty and a save leaves them alone.
    bool anyStored = false;
    plat::TryStep([&] {
      // The Access tab has one password, so the test of `tab` keeps WritePassword from being read
      // there. A row without a stored password brings no message.
      anyStored = !ColumnText(*rs, "Password").empty() ||
                  (tab != kTabAccessRpt && !ColumnText(*rs, "WritePassword").empty());
    });
    plat::Err().Clear();
    if (anyStored) TellPasswordsUnusable();
  }
}

// Writes a tab's controls into the entry's row and stores it. The row is written whole or
// not at all; a save that fails says why and keeps its button, as the edits are not stored.
void frmMain::SaveTab(Recordset* rs, QPushButton* save,
                      const std::function<void(Recordset&)>& write) {
  if (building_) return;  // the build reads the rows
  SetScreenMousePointer(vbHourglass);
  plat::Err().Clear();
  // `write` sets the columns and Update stores them within one guarded step, so an error in either
  // lands in the same failure branch. There is no search here: the row written is the one that is
  // current, as List1_Click left it.
  const bool ok = plat::TryStep([&] {
    // A missing recordset is raised as an error inside the step, so it is reported like a failed
    // write.
    if (!rs) plat::Raise(plat::kErrObjectNotSet);
    write(*rs);
    rs->Update();
  });
  if (!ok) {
    // The cursor is set back before the report, so that the message does not appear under the
    // hourglass.
    SetScreenMousePointer(vbDefault);
    CancelRowAndReport(rs, "The options could not be saved.");
    return;
  }
  save->setVisible(false);
  SetScreenMousePointer(vbDefault);
}

// Wraps SaveTab and hands `write` a writer for password columns. When the settings cannot be used,
// that writer leaves its column as it is while the tab's other columns are still written.
// `refused` records that a password had been typed, so empty boxes bring no message.
void frmMain::SaveTabWithPasswords(
    Recordset* rs, QPushButton* save,
    const std::function<void(Recordset&, const PasswordColumnWriter&)>& write) {
  bool refused = false;
  const bool usable = PasswordsUsable();
  SaveTab(rs, save, [&](Recordset& row) {
    write(row, [&](const char* column, const QLineEdit* box, PasswordKey key) {
      if (!usable) {
        if (!box->text().isEmpty()) refused = true;
        return;
      }
      // With usable settings an empty box is written too, as an empty string, and so removes a
      // password stored earlier.
      row.Fields(column).SetValue(StoredPassword(Text(box), key));
    });
  });
  // Waits until SaveTab has returned, so the message does not interrupt the write. During a build
  // SaveTab returns before calling the writer, and `refused` is still false.
  if (refused) TellPasswordsUnusable();
}

// The columns and password keys must match those that List1_Click reads for this tab: a password
// scrambled under WordOpen has to be unscrambled under WordOpen.
void frmMain::cmdWSave_Click() {
  SaveTabWithPasswords(rsWord.get(), cmdWSave,
                       [&](Recordset& rs, const PasswordColumnWriter& password) {
                         rs.Fields("Pages").SetValue(Text(txtWPages));
                         password("Password", txtWPswd, PasswordKey::WordOpen);
                         password("WritePassword", txtWWPswd, PasswordKey::WordWrite);
                         // Asking Landscape alone is enough: the pair is exclusive, so 0 stands
                         // for Portrait.
                         rs.Fields("Landscape").SetValue(OptionValue(optWLandscape));
                       });
}

void frmMain::cmdESave_Click() {
  SaveTabWithPasswords(rsExcel.get(), cmdESave,
                       [&](Recordset& rs, const PasswordColumnWriter& password) {
                         // Names, ranges and page numbers are stored as typed, with their commas;
                         // nothing is split or converted here.
                         rs.Fields("Worksheet").SetValue(Text(txtEWName));
                         rs.Fields("Range").SetValue(Text(txtEWRange));
                         rs.Fields("FirstPageNo").SetValue(Text(txtEPage));
                         password("Password", txtEPswd, PasswordKey::ExcelOpen);
                         password("WritePassword", txtEWPswd, PasswordKey::ExcelWrite);
                         rs.Fields("Landscape").SetValue(OptionValue(optELandscape));
                         rs.Fields("Grid").SetValue(OptionValue(optGridYes));
                       });
}

// This tab has no password, so it calls SaveTab directly, as the AutoCAD tab does.
void frmMain::cmdPSave_Click() {
  SaveTab(rsPowerPoint.get(), cmdPSave, [&](Recordset& rs) {
    rs.Fields("StartSlide").SetValue(Text(txtStartSlide));
    rs.Fields("EndSlide").SetValue(Text(txtEndSlide));
    rs.Fields("Landscape").SetValue(OptionValue(optPLandscape));
  });
}

void frmMain::cmdASave_Click() {
  SaveTabWithPasswords(rsAccessRpt.get(), cmdASave,
                       [&](Recordset& rs, const PasswordColumnWriter& password) {
                         rs.Fields("ReportName").SetValue(Text(txtReportName));
                         password("Password", txtAPswd, PasswordKey::AccessReport);
                       });
}

void frmMain::cmdACSave_Click() {
  SaveTab(rsAutoCAD.get(), cmdACSave,
          [&](Recordset& rs) { rs.Fields("Layout").SetValue(Text(txtLayout)); });
}

void frmMain::ConnectOptionTabs() {
  // Every edit of a tab's boxes and every click on its options reveals its Save button.
  auto reveals = [this](QPushButton* save, std::initializer_list<QLineEdit*> boxes,
                        std::initializer_list<QRadioButton*> options) {
    for (QLineEdit* box : boxes)
      connect(box, &QLineEdit::textChanged, save, [save] { save->setVisible(true); });
    // A switch within a pair raises `toggled` twice, once for the button going off and once for
    // the one going on; reacting to `on` handles it once. Both buttons are listed, since either
    // may be the one switched on.
    for (QRadioButton* option : options)
      connect(option, &QRadioButton::toggled, save, [save](bool on) {
        if (on) save->setVisible(true);
      });
  };
  reveals(cmdWSave, {txtWPages, txtWPswd, txtWWPswd}, {optWLandscape, optWPortrait});
  reveals(cmdESave, {txtEWName, txtEWRange, txtEPage, txtEPswd, txtEWPswd},
          {optELandscape, optEPortrait, optGridYes, optGridNo});
  reveals(cmdPSave, {txtStartSlide, txtEndSlide}, {optPLandscape, optPPortrait});
  reveals(cmdASave, {txtReportName, txtAPswd}, {});
  reveals(cmdACSave, {txtLayout}, {});

  connect(cmdWSave, &QPushButton::clicked, this, [this] { cmdWSave_Click(); });
  connect(cmdESave, &QPushButton::clicked, this, [this] { cmdESave_Click(); });
  connect(cmdPSave, &QPushButton::clicked, this, [this] { cmdPSave_Click(); });
  connect(cmdASave, &QPushButton::clicked, this, [this] { cmdASave_Click(); });
  connect(cmdACSave, &QPushButton::clicked, this, [this] { cmdACSave_Click(); });

  // The required boxes: leaving one blank brings the warning, and the focus goes back.
  for (QLineEdit* box :
       {txtEWName, txtEWRange, txtStartSlide, txtEndSlide, txtReportName, txtLayout}) {
    OnLostFocus(box, [this, box] {
      // A box that holds just spaces counts as blank.
      if (checkingRequired_ || !plat::Trim(Text(box)).empty()) return;
      // The message takes the focus and setFocus moves it again, and either may bring this handler
      // for another box. Going from a blank txtEWName to a blank txtEWRange, the return to the
      // first takes the focus from the second; the flag stops a second warning there.
      checkingRequired_ = true;
      plat::MsgBox("This is a required field. Please enter data.",
                   plat::kExclamation | plat::kOkOnly, "Required Field");
      // A box whose tab was switched off in the meantime cannot take the focus back.
      if (box->isVisibleTo(this)) box->setFocus(Qt::OtherFocusReason);
      checkingRequired_ = false;
    });
  }

  // The filter looks at key presses, so a stored password with other characters is still shown
  // when List1_Click sets the text.
  for (QLineEdit* box : {txtWPswd, txtWWPswd, txtEPswd, txtEWPswd, txtAPswd})
    InstallPasswordKeyFilter(box);
}

}  // namespace flvx
