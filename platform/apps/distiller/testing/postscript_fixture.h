// PostScript made by our own code for tests and the benchmark: DSC-conforming pages with
// text, lines and a small image each.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace plat::distiller::testing {

struct PostScriptOptions {
  int pages = 3;
  std::string label = "Page";
  int failOnPage = 0;       // a PostScript error (an undefined name) on this page
  bool totalAtEnd = false;  // "%%Pages: (atend)" and the count in the trailer
};

inline std::string MultiPagePostScript(const PostScriptOptions& o) {
  std::string ps = "%!PS-Adobe-3.0\n%%Creator: folivex tests\n";
  ps += o.totalAtEnd ? "%%Pages: (atend)\n" : "%%Pages: " + std::to_string(o.pages) + "\n";
  ps += "%%EndComments\n%%BeginProlog\n/F { /Helvetica findfont exch scalefont setfont } def\n";
  ps += "%%EndProlog\n";
  for (int p = 1; p <= o.pages; ++p) {
    const std::string n = std::to_string(p);
    ps += "%%Page: " + n + " " + n + "\nsave\n";
    ps += "24 F 72 720 moveto (" + o.label + " " + n + ") show\n";
    ps += "12 F 72 690 moveto (Some words on the page to carry text.) show\n";
    ps += "1 setlinewidth 72 680 moveto 540 680 lineto stroke\n";
    ps += "gsave 72 500 translate 100 100 scale 8 8 8 [8 0 0 8 0 0]\n";
    ps += "{<00ff00ff00ff00ff>} image grestore\n";
    if (p == o.failOnPage) ps += "thisNameIsNotDefined\n";
    ps += "restore showpage\n";
  }
  ps += "%%Trailer\n";
  if (o.totalAtEnd) ps += "%%Pages: " + std::to_string(o.pages) + "\n";
  ps += "%%EOF\n";
  return ps;
}

inline void WritePostScript(const std::filesystem::path& file, const PostScriptOptions& o) {
  std::ofstream(file, std::ios::binary) << MultiPagePostScript(o);
}

}  // namespace plat::distiller::testing
