// The menu tree in its design state. No item has a shortcut key.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "frm_main.h"

namespace flvx {

void frmMain::CreateMenus() {
  auto menu = [&](QMenu*& m, const char* name, const char* caption) {
    m = menuBar()->addMenu(QString::fromUtf8(caption));
    m->setObjectName(name);
  };
  auto item = [&](QAction*& a, QMenu* m, const char* name, const char* caption) {
    a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
  };
  menu(mnuFile, "mnuFile", "&File");
  item(mnuFileNew, mnuFile, "mnuFileNew", "&New Project");
  item(mnuFileOpen, mnuFile, "mnuFileOpen", "&Open Project...");
  mnuFileOpen->setVisible(false);
  item(mnuFileDelete, mnuFile, "mnuFileDelete", "&Delete Project");
  mnuFileDelete->setVisible(false);
  item(mnuFileExit, mnuFile, "mnuFileExit", "&Exit");

  menu(mnuProject, "mnuProject", "&Project");
  item(mnuProjectProperties, mnuProject, "mnuProjectProperties", "&Properties...");
  mnuProjectProperties->setEnabled(false);

  menu(mnuSystem, "mnuSystem", "&System");
  item(mnuSystemOptions, mnuSystem, "mnuSystemOptions", "&Options...");

  menu(mnuHelp, "mnuHelp", "&Help");
  item(mnuHelpOnline, mnuHelp, "mnuHelpOnline", "&Online Help");
  item(mnuHelpAbout, mnuHelp, "mnuHelpAbout", "&About Folivex...");
}

}  // namespace flvx
