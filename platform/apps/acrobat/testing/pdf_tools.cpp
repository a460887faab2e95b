/*
 * Builds test PDFs and reads PDFs back by running command-line programs as child processes. The
 * writers compose PostScript text and hand it to WriteWithGhostscript. The readers go through
 * RunProgram, which returns exit code and output together. Those needing structure parse qpdf's
 * JSON with small lookup helpers that turn a missing key into null, an empty string or 0, while
 * the others scan the text or return the raw result for the caller to judge. No state is kept
 * between calls.
 */
#include "pdf_tools.h"

#include "pdf_fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <qpdf/JSON.hh>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace plat::acrobat::testing {

namespace {

// Decodes UTF-8 and escapes the result for a PostScript ( ) string. For example é, bytes C3 A9,
// gives (3 << 6) | 29 hex = E9 and is written \351; brackets and backslashes get a backslash.
std::string Latin1PostScript(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    unsigned code = b;
    size_t len = 1;
    if ((b >> 5) == 6 && i + 1 < utf8.size()) {
      code = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      len = 2;
    } else if (b >= 0x80) {
      // The lead byte gives the length, so a longer character is skipped whole; a stray byte
      // counts as one.
      len = (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
      code = 0x100;  // beyond Latin-1
    }
    i += len;
    if (code > 0xFF) continue;
    if (code == '(' || code == ')' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code < 0x20 || code >= 0x7F) {
      char octal[6];
      // Three digits each time, so that a digit following in the text is not read as part of the
      // escape.
      std::snprintf(octal, sizeof octal, "\\%03o", code);
      out += octal;
    } else {
      out += static_cast<char>(code);
    }
  }
  return out;
}

void Require(const ProgramResult& r, const std::string& what) {
  if (r.exitCode != 0) throw std::runtime_error(what + " failed: " + r.output);
}

// Throws on every nonzero exit, including qpdf's 3 for mere warnings: their text would be mixed
// into the JSON, as RunProgram joins both output streams.
JSON QpdfJson(const std::filesystem::path& file, const std::vector<std::string>& keys,
              const std::string& password) {
  std::vector<std::string> args = {"qpdf", "--json"};
  for (const std::string& key : keys)
    args.push_back("--json-key=" + key);
  if (!password.empty()) args.push_back("--password=" + password);
  args.push_back(file.string());
  ProgramResult r = RunProgram(args);
  Require(r, "qpdf --json");
  return JSON::parse(r.output);
}

// Null when the key is absent or `dict` is no dictionary, so lookups can be chained without checks
// in between.
JSON Key(const JSON& dict, const std::string& key) {
  JSON found = JSON::makeNull();
  dict.forEachDictItem([&](const std::string& k, JSON v) {
    if (k == key) found = v;
  });
  return found;
}

std::string Str(const JSON& j) {
  std::string s;
  j.getString(s);
  return s;
}

double Num(const JSON& j) {
  std::string s;
  return j.getNumber(s) ? std::stod(s) : 0;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    // A program that asks for input meets end of file instead of waiting on the terminal.
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit leaves out the exit handlers and stdio buffers copied from the parent, which exit
    // would run and flush a second time. 127 is the shell's code for a command not found.
    _exit(127);
  }
  // While the parent holds a write end, the read loop below would not see end of file.
  close(fds[1]);
  ProgramResult result;
  char buffer[65536];
  ssize_t n;
  // Drained before waitpid: a child that fills the pipe blocks until someone reads, and waiting
  // first would hang both.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 stands for a child ended by a signal.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void WriteLinesWithGhostscript(const std::filesystem::path& file,
                               const std::vector<std::vector<std::string>>& pages, int rotate) {
  // Copies Helvetica without its FID entry, as a re-encoded font needs, and gives it Latin-1
  // encoding. Code 45 there is the minus sign, so it is set back to hyphen.
  std::string ps =
      "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
      "/Helvetica findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse }"
      " forall /Encoding ISOLatin1Encoding 256 array copy dup 45 /hyphen put def currentdict end"
      " /HelveticaLatin1 exch definefont"
      " pop\n";
  for (const auto& lines : pages) {
    ps += "/HelveticaLatin1 findfont 12 scalefont setfont\n";
    int y = 700;
    for (const std::string& line : lines) {
      ps += "72 " + std::to_string(y) + " moveto (" + Latin1PostScript(line) + ") show\n";
      y -= 20;
    }
    ps += "showpage\n";
  }
  std::filesystem::path made = file;
  if (rotate != 0) made += ".unrotated.pdf";
  WriteWithGhostscript(made, ps);
  if (rotate != 0) {
    // The rotation is added to each page's own and leaves the content as drawn, so text keeps its
    // unrotated coordinates.
    Require(
        RunProgram({"qpdf", "--rotate=+" + std::to_string(rotate), made.string(), file.string()}),
        "qpdf --rotate");
    std::filesystem::remove(made);
  }
}

void WriteScannedWithGhostscript(const std::filesystem::path& file, int pages) {
  std::string ps = "%!PS\n";
  // An 8 x 8 gray image scaled to 300 pt. The procedure supplies one row of 8 bytes per call,
  // alternating black and white, which gives upright stripes.
  for (int i = 0; i < pages; ++i)
    ps +=
        "gsave 72 400 translate 300 300 scale 8 8 8 [8 0 0 8 0 0] "
        "{<00ff00ff00ff00ff>} image grestore showpage\n";
  WriteWithGhostscript(file, ps);
}

std::vector<OutlineEntry> OutlinesOf(const std::filesystem::path& file,
                                     const std::string& password) {
  std::vector<OutlineEntry> entries;
  Key(QpdfJson(file, {"outlines"}, password), "outlines").forEachArrayItem([&](JSON item) {
    OutlineEntry entry;
    entry.title = Str(Key(item, "title"));
    std::string page;
    // qpdf counts pages from 1, so 1 becomes index 0; a null position becomes -1.
    entry.page = Key(item, "destpageposfrom1").getNumber(page) ? std::stoi(page) - 1 : -1;
    entries.push_back(entry);
  });
  return entries;
}

std::vector<std::vector<std::string>> OutlineDestinationsOf(const std::filesystem::path& file,
                                                            const std::string& password) {
  std::vector<std::vector<std::string>> dests;
  Key(QpdfJson(file, {"outlines"}, password), "outlines").forEachArrayItem([&](JSON item) {
    JSON dest = Key(item, "dest");
    if (dest.isDictionary()) dest = Key(dest, "/D");
    std::vector<std::string> items;
    // A destination that is not an array, such as a name, adds no items, but its empty list is
    // still stored so that results stay in step with the outline entries.
    dest.forEachArrayItem([&](JSON value) { items.push_back(value.unparse()); });
    dests.push_back(items);
  });
  return dests;
}

ProgramResult CheckWithQpdf(const std::filesystem::path& file, const std::string& password) {
  std::vector<std::string> args = {"qpdf", "--check"};
  if (!password.empty()) args.push_back("--password=" + password);
  args.push_back(file.string());
  return RunProgram(args);
}

std::vector<LinkEntry> LinksOf(const std::filesystem::path& file) {
  JSON json = QpdfJson(file, {"pages", "qpdf"}, "");
  // The objects by their "N G R" reference.
  std::map<std::string, JSON> objects;
  int part = 0;
  Key(json, "qpdf").forEachArrayItem([&](JSON item) {
    // The "qpdf" array holds a header first and the objects second.
    if (part++ != 1) return;
    item.forEachDictItem([&](const std::string& key, JSON value) {
      // "obj:12 0 R" is stored as "12 0 R", the form in which other objects refer to it. Streams
      // have no "value" and are stored as null.
      if (key.rfind("obj:", 0) == 0) objects.emplace(key.substr(4), Key(value, "value"));
    });
  });
  // Follows one reference and returns anything else unchanged. Text strings carry a "u:" or "b:"
  // prefix in this JSON, so they are not mistaken for references.
  auto resolve = [&](JSON j) {
    std::string ref;
    if (j.getString(ref) && objects.count(ref)) return objects.at(ref);
    return j;
  };
  std::vector<LinkEntry> links;
  int index = 0;
  Key(json, "pages").forEachArrayItem([&](JSON page) {
    JSON pageObject = resolve(Key(page, "object"));
    resolve(Key(pageObject, "/Annots")).forEachArrayItem([&](JSON ref) {
      JSON annot = resolve(ref);
      if (Str(Key(annot, "/Subtype")) != "/Link") return;
      JSON action = resolve(Key(annot, "/A"));
      if (Str(Key(action, "/S")) != "/URI") return;
      LinkEntry link;
      link.page = index;
      link.uri = Str(Key(action, "/URI"));
      if (link.uri.rfind("u:", 0) == 0) link.uri = link.uri.substr(2);
      std::vector<double> rect;
      resolve(Key(annot, "/Rect")).forEachArrayItem([&](JSON v) { rect.push_back(Num(v)); });
      // A /Rect may name any two opposite corners, so they are sorted; without four numbers the
      // sides stay 0.
      if (rect.size() == 4) {
        link.left = std::min(rect[0], rect[2]);
        link.right = std::max(rect[0], rect[2]);
        link.bottom = std::min(rect[1], rect[3]);
        link.top = std::max(rect[1], rect[3]);
      }
      links.push_back(link);
    });
    // Counted for pages without links too, as the returns above leave just the inner callback.
    ++index;
  });
  return links;
}

ProgramResult ShowEncryption(const std::filesystem::path& file, const std::string& password) {
  std::vector<std::string> args = {"qpdf", "--show-encryption"};
  if (!password.empty()) args.push_back("--password=" + password);
  args.push_back(file.string());
  return RunProgram(args);
}

std::string PdfInfoField(const std::filesystem::path& file, const std::string& field) {
  std::istringstream in(RunProgram({"pdfinfo", file.string()}).output);
  for (std::string line; std::getline(in, line);) {
    // The colon belongs to the match, so "Page" does not pick up "Pages:" or "Page size:".
    if (line.rfind(field + ":", 0) != 0) continue;
    const size_t value = line.find_first_not_of(' ', field.size() + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

int PagesListedByMutool(const std::filesystem::path& file) {
  const std::string listed = RunProgram({"mutool", "show", file.string(), "pages"}).output;
  int pages = 0;
  // Counts "page " just at the start of a line, so the word inside other output adds nothing.
  for (size_t at = listed.find("page "); at != std::string::npos; at = listed.find("page ", at + 1))
    pages += at == 0 || listed[at - 1] == '\n';
  return pages;
}

ProgramResult PdfToText(const std::filesystem::path& file, const std::string& password) {
  // -q keeps pdftotext's messages out of the output, where they would mix with the page text.
  std::vector<std::string> args = {"pdftotext", "-q"};
  if (!password.empty()) {
    args.push_back("-upw");
    args.push_back(password);
  }
  args.push_back(file.string());
  args.push_back("-");
  return RunProgram(args);
}

}  // namespace plat::acrobat::testing
