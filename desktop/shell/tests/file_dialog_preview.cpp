// Shows the program's file-open dialog alone, as Add File opens it, until it is closed; with
// "--folder", the folder dialog as the Copy-to task opens it.
#include <QApplication>
#include <cstdio>
#include <string>

#include "qt_hooks.h"
#include "win/ui.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  flvx::QtUi ui;
  flvx::InstallQtHooks(ui);
  // "--folder": the folder dialog of the Copy-to task instead.
  if (argc > 1 && std::string(argv[1]) == "--folder") {
    const std::string folder = plat::BrowseForFolder("Select a directory to copy the PDF file to",
                                                     argc > 2 ? argv[2] : "C:\\");
    std::printf("%s\n", folder.c_str());
    flvx::UninstallQtHooks();
    return 0;
  }
  const std::string chosen = plat::GetOpenFileName(
      "All Files (*.*)|*.*|Word Documents (*.doc)|*.doc|Excel Workbooks (*.xls)|*.xls|"
      "Powerpoint Presentations (*.ppt,*.pps)|*.ppt;*.pps|Text Files (*.txt)|*.txt|"
      "Image Files (jpg,jpeg,jpe,gif,bmp,tif,tiff,png,pcd,pcx)|"
      "*.jpg;*.jpeg;*.jpe;*.gif;*.bmp;*.tif;*.tiff;*.png;*.pcd;*.pcx|"
      "Crystal Reports (*.rpt)|*.rpt|Access Reports (*.mdb)|*.mdb|"
      "AutoCAD Drawings (*.dwg;*.dxf)|*.dwg;*.dxf",
      "Select File", argc > 1 ? argv[1] : "C:\\");
  std::printf("%s\n", chosen.c_str());
  flvx::UninstallQtHooks();
  return 0;
}
