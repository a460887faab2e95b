#include "office/postscript.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFOutlineObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "print/postscript.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/helpers.h"

extern char** environ;

namespace plat::office {

namespace fs = std::filesystem;

namespace {

constexpr char kSource[] = "Office";
// The print-to-file route fails with the error a printer driver gives for a failed job.
constexpr int32_t kErrPrintFailed = -2147352567;

[[noreturn]] void Fail(const std::string& why) {
  throw AutomationError(kErrPrintFailed, kSource, "Printing to PostScript failed: " + why);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A private folder for the work files of one conversion, removed with the object.
struct WorkFolder {
  fs::path path;
  WorkFolder() {
    const char* tmp = getenv("TMPDIR");
    const fs::path base = tmp && *tmp ? tmp : "/tmp";
    // Named after this process: the folder of a caller that was killed goes with the next.
    plat::detail::SweepAbandoned(base, "folivex-ps-");
    std::string tmpl = (base / ("folivex-ps-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) Fail(std::string("no work folder: ") + std::strerror(errno));
    path = tmpl;
  }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Runs a poppler tool with the arguments; its exit code must be 0 within the bound.
void RunTool(const std::string& program, std::vector<std::string> args, const fs::path& work,
             double timeoutSeconds) {
  const plat::EngineTimer timer(program);
  args.insert(args.begin(), program);
  // It ends with the thread that waits for it (a parent-death signal, which a spawn cannot
  // set: util-linux's setpriv sets it and runs the tool in its place).
  args.insert(args.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
  const fs::path errors = work / (program + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "setpriv", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) Fail(program + " cannot be started: " + std::strerror(rc));
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
  // Woken when the child ends (a process descriptor), else every 5 ms; one page takes
  // pdftops a few milliseconds, so a fixed poll would add a good part of that again.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      if (exited >= 0) close(exited);
      Fail(program + " was lost");
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      if (exited >= 0) close(exited);
      Fail(program + " ran longer than " + std::to_string(static_cast<int>(timeoutSeconds)) + " s");
    }
    if (exited >= 0) {
      pollfd one = {exited, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
      poll(&one, 1, static_cast<int>(std::clamp<int64_t>(left + 1, 1, 1000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (exited >= 0) close(exited);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string text = ReadFile(errors).substr(0, 300);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    Fail(program + " gave exit code " +
         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
         (text.empty() ? "" : " (" + text + ")"));
  }
}

void RunPdfToPs(const std::vector<std::string>& args, const fs::path& work, double timeoutSeconds) {
  RunTool("pdftops", args, work, timeoutSeconds);
}

// --- the PDF's fonts and links ---

using UnicodeMap = std::map<uint32_t, std::string>;  // code -> UTF-16BE bytes

std::vector<std::string> CMapTokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '<' || c == '[' || c == ']') {
      if (c == '<') {
        size_t end = text.find('>', i);
        if (end == std::string::npos) break;
        tokens.push_back(text.substr(i, end - i + 1));
        i = end + 1;
      } else {
        tokens.emplace_back(1, c);
        ++i;
      }
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '%') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r')
        ++i;
    } else {
      size_t start = i;
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
             text[i] != '<' && text[i] != '[' && text[i] != ']')
        ++i;
      tokens.push_back(text.substr(start, i - start));
    }
  }
  return tokens;
}

bool HexToken(const std::string& token, std::string& bytes) {
  if (token.size() < 2 || token.front() != '<' || token.back() != '>') return false;
  std::string digits;
  for (char c : token.substr(1, token.size() - 2))
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2) digits += '0';
  bytes.clear();
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return true;
}

uint32_t Code(const std::string& bytes) {
  uint32_t code = 0;
  for (unsigned char b : bytes)
    code = (code << 8) | b;
  return code;
}

// The code -> Unicode pairs of a /ToUnicode CMap: bfchar, and bfrange in both forms.
UnicodeMap ParseCMap(const std::string& text) {
  UnicodeMap map;
  const std::vector<std::string> t = CMapTokens(text);
  std::string a, b, c;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "beginbfchar") {
      for (++i; i + 1 < t.size() && t[i] != "endbfchar"; i += 2)
        if (HexToken(t[i], a) && HexToken(t[i + 1], b)) map[Code(a)] = b;
    } else if (t[i] == "beginbfrange") {
      for (++i; i + 2 < t.size() && t[i] != "endbfrange";) {
        if (!HexToken(t[i], a) || !HexToken(t[i + 1], b)) {
          ++i;
          continue;
        }
        const uint32_t lo = Code(a), hi = Code(b);
        if (t[i + 2] == "[") {
          size_t j = i + 3;
          for (uint32_t code = lo; j < t.size() && t[j] != "]"; ++j, ++code)
            if (HexToken(t[j], c)) map[code] = c;
          i = j + 1;
        } else {
          if (HexToken(t[i + 2], c) && hi >= lo && hi - lo < 65536) {
            std::string value = c;
            for (uint32_t code = lo; code <= hi; ++code) {
              map[code] = value;
              if (!value.empty()) value.back() = static_cast<char>(value.back() + 1);
            }
          }
          i += 3;
        }
      }
    }
  }
  return map;
}

std::string Number(double v);

std::string Number3(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// A place in the document: a page (from 1) and the view there ("/XYZ 72 700 null").
struct Destination {
  int page = 0;  // 0: none in this PDF
  std::string view;
};

// A link annotation: to a web address, or to a place in the document.
struct Link {
  double x1, y1, x2, y2;
  std::string uri;
  Destination to;
};

// An outline entry, with how many entries are directly beneath it (negative: closed).
struct OutlineEntry {
  std::string title;  // UTF-8
  int count = 0;
  Destination to;
};

struct PdfFacts {
  std::map<std::pair<int, int>, UnicodeMap> fonts;  // by the font dictionary's reference
  std::vector<std::vector<Link>> links;             // per page
  std::vector<OutlineEntry> outline;                // in document order, parents first
  std::vector<std::pair<double, double>> sizes;     // per page: width and height in points
  std::vector<bool> transparent;                    // per page: it may draw transparency
};

// The resource names a content stream uses: graphics states (gs), XObjects (Do) and
// patterns (scn, SCN).
class UsedNames : public QPDFObjectHandle::TokenFilter {
 public:
  std::set<std::string> states, xobjects, patterns;

  void handleToken(QPDFTokenizer::Token const& token) override {
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_name) {
      last_ = token.getValue();
    } else if (type == QPDFTokenizer::tt_word) {
      const std::string op = token.getValue();
      if (op == "gs") states.insert(last_);
      if (op == "Do") xobjects.insert(last_);
      if (op == "scn" || op == "SCN") patterns.insert(last_);
      last_.clear();
    }
  }

 private:
  std::string last_;
};

bool StateTransparent(QPDFObjectHandle gs) {
  if (!gs.isDictionary()) return false;
  for (const char* alpha : {"/ca", "/CA"})
    if (gs.getKey(alpha).isNumber() && gs.getKey(alpha).getNumericValue() < 1) return true;
  QPDFObjectHandle mask = gs.getKey("/SMask");
  if (!mask.isNull() && !mask.isNameAndEquals("/None")) return true;
  QPDFObjectHandle blend = gs.getKey("/BM");
  return !blend.isNull() && !blend.isNameAndEquals("/Normal") &&
         !blend.isNameAndEquals("/Compatible");
}

bool DrawsTransparency(QPDFObjectHandle resources, const UsedNames& used,
                       std::set<QPDFObjGen>& seen, int depth);

// Whether a form XObject or a tiling pattern (a content stream) draws transparency.
bool StreamTransparent(QPDFObjectHandle stream, std::set<QPDFObjGen>& seen, int depth) {
  if (!stream.isStream() || depth > 16) return false;
  if (!seen.insert(stream.getObjGen()).second) return false;
  QPDFObjectHandle dict = stream.getDict();
  QPDFObjectHandle group = dict.getKey("/Group");
  if (group.isDictionary() && group.getKey("/S").isNameAndEquals("/Transparency")) return true;
  UsedNames used;
  stream.filterAsContents(&used);
  return DrawsTransparency(dict.getKey("/Resources"), used, seen, depth + 1);
}

// Whether what a content stream uses of its resources can draw transparency: a graphics
// state with an alpha below 1, a soft mask or a blend mode; an image with a soft mask; a
// transparency group; and so in the forms and patterns it draws.
bool DrawsTransparency(QPDFObjectHandle resources, const UsedNames& used,
                       std::set<QPDFObjGen>& seen, int depth) {
  if (!resources.isDictionary()) return false;
  QPDFObjectHandle states = resources.getKey("/ExtGState");
  if (states.isDictionary())
    for (const std::string& name : used.states)
      if (StateTransparent(states.getKey(name))) return true;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (xobjects.isDictionary())
    for (const std::string& name : used.xobjects) {
      QPDFObjectHandle x = xobjects.getKey(name);
      if (!x.isStream()) continue;
      QPDFObjectHandle dict = x.getDict();
      if (dict.getKey("/SMask").isStream()) return true;
      QPDFObjectHandle inData = dict.getKey("/SMaskInData");
      if (inData.isInteger() && inData.getIntValue() != 0) return true;
      if (dict.getKey("/Subtype").isNameAndEquals("/Form") && StreamTransparent(x, seen, depth))
        return true;
    }
  QPDFObjectHandle patterns = resources.getKey("/Pattern");
  if (patterns.isDictionary())
    for (const std::string& name : used.patterns) {
      QPDFObjectHandle pattern = patterns.getKey(name);
      if (pattern.isStream() && StreamTransparent(pattern, seen, depth)) return true;
      if (pattern.isDictionary() && StateTransparent(pattern.getKey("/ExtGState"))) return true;
    }
  return false;
}

// Whether anything in a resource dictionary could draw transparency, whatever a content
// stream uses of it: a graphics state with an alpha below 1, a soft mask or a blend mode; an
// image with a soft mask; any form or pattern (their own content would have to be read).
// When nothing could, the content itself need not be read.
bool ResourcesMayDrawTransparency(QPDFObjectHandle resources) {
  if (!resources.isDictionary()) return false;
  QPDFObjectHandle states = resources.getKey("/ExtGState");
  if (states.isDictionary())
    for (const std::string& name : states.getKeys())
      if (StateTransparent(states.getKey(name))) return true;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (xobjects.isDictionary())
    for (const std::string& name : xobjects.getKeys()) {
      QPDFObjectHandle x = xobjects.getKey(name);
      if (!x.isStream()) continue;
      QPDFObjectHandle dict = x.getDict();
      if (dict.getKey("/SMask").isStream()) return true;
      QPDFObjectHandle inData = dict.getKey("/SMaskInData");
      if (inData.isInteger() && inData.getIntValue() != 0) return true;
      if (dict.getKey("/Subtype").isNameAndEquals("/Form")) return true;
    }
  QPDFObjectHandle patterns = resources.getKey("/Pattern");
  return patterns.isDictionary() && !patterns.getKeys().empty();
}

// A destination array [page /XYZ left top zoom] (or a name of one) as a page and a view.
Destination ResolveDestination(QPDFObjectHandle dest, QPDFOutlineDocumentHelper& outlines,
                               const std::map<QPDFObjGen, int>& pageNumbers) {
  Destination out;
  if (dest.isName() || dest.isString()) dest = outlines.resolveNamedDest(dest);
  if (dest.isDictionary()) dest = dest.getKey("/D");
  if (!dest.isArray() || dest.getArrayNItems() < 2) return out;
  const auto page = pageNumbers.find(dest.getArrayItem(0).getObjGen());
  if (page == pageNumbers.end()) return out;
  QPDFObjectHandle kind = dest.getArrayItem(1);
  if (!kind.isName()) return out;
  std::string view = kind.getName();
  for (int i = 2; i < dest.getArrayNItems(); ++i) {
    QPDFObjectHandle v = dest.getArrayItem(i);
    view += " " + (v.isNumber() ? Number(v.getNumericValue()) : std::string("null"));
  }
  out.page = page->second;
  out.view = view;
  return out;
}

void ReadOutline(std::vector<QPDFOutlineObjectHelper> items, QPDFOutlineDocumentHelper& outlines,
                 const std::map<QPDFObjGen, int>& pageNumbers, std::vector<OutlineEntry>& out,
                 int depth) {
  if (depth > 64) return;
  for (QPDFOutlineObjectHelper& item : items) {
    std::vector<QPDFOutlineObjectHelper> kids = item.getKids();
    OutlineEntry entry;
    entry.title = item.getTitle();
    entry.count =
        item.getCount() < 0 ? -static_cast<int>(kids.size()) : static_cast<int>(kids.size());
    QPDFObjectHandle object = item.getObjectHandle();
    QPDFObjectHandle dest = object.getKey("/Dest");
    if (dest.isNull()) {
      QPDFObjectHandle action = object.getKey("/A");
      if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
        dest = action.getKey("/D");
    }
    entry.to = ResolveDestination(dest, outlines, pageNumbers);
    out.push_back(entry);
    ReadOutline(kids, outlines, pageNumbers, out, depth + 1);
  }
}

PdfFacts ReadPdf(const std::string& path) {
  PdfFacts facts;
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(path.c_str());
    for (QPDFObjectHandle& obj : pdf.getAllObjects()) {
      if (!obj.isDictionary()) continue;
      QPDFObjectHandle type = obj.getKey("/Type");
      QPDFObjectHandle toUnicode = obj.getKey("/ToUnicode");
      if (!type.isNameAndEquals("/Font") || !toUnicode.isStream()) continue;
      std::shared_ptr<Buffer> data = toUnicode.getStreamData(qpdf_dl_generalized);
      facts.fonts[{obj.getObjectID(), obj.getGeneration()}] =
          ParseCMap(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
    }
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    std::map<QPDFObjGen, int> pageNumbers;
    for (size_t i = 0; i < pages.size(); ++i)
      pageNumbers[pages[i].getObjectHandle().getObjGen()] = static_cast<int>(i) + 1;
    QPDFOutlineDocumentHelper outlines(pdf);
    for (QPDFPageObjectHelper& page : pages) {
      const auto box = page.getMediaBox().getArrayAsRectangle();
      double width = std::abs(box.urx - box.llx), height = std::abs(box.ury - box.lly);
      QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
      if (rotate.isInteger() && rotate.getIntValue() % 180 != 0) std::swap(width, height);
      facts.sizes.push_back({width, height});
      // A page whose content cannot be read here is left to pdftops' own finding.
      bool transparent = false;
      try {
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        if (ResourcesMayDrawTransparency(resources)) {
          UsedNames used;
          page.filterContents(&used);
          std::set<QPDFObjGen> seen;
          transparent = DrawsTransparency(resources, used, seen, 0);
        }
      } catch (const std::exception&) {
      }
      facts.transparent.push_back(transparent);
      std::vector<Link> links;
      for (QPDFAnnotationObjectHelper& annot : page.getAnnotations("/Link")) {
        QPDFObjectHandle object = annot.getObjectHandle();
        QPDFObjectHandle action = object.getKey("/A");
        QPDFObjectHandle::Rectangle r = annot.getRect();
        Link link{r.llx, r.lly, r.urx, r.ury, "", {}};
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/URI")) {
          QPDFObjectHandle uri = action.getKey("/URI");
          if (!uri.isString()) continue;
          link.uri = uri.getStringValue();
        } else {
          QPDFObjectHandle dest = object.getKey("/Dest");
          if (dest.isNull() && action.isDictionary() &&
              action.getKey("/S").isNameAndEquals("/GoTo"))
            dest = action.getKey("/D");
          link.to = ResolveDestination(dest, outlines, pageNumbers);
          if (link.to.page == 0) continue;
        }
        links.push_back(link);
      }
      facts.links.push_back(std::move(links));
    }
    ReadOutline(outlines.getTopLevelOutlines(), outlines, pageNumbers, facts.outline, 0);
  } catch (const std::exception& e) {
    Fail(std::string("the exported PDF cannot be read (") + e.what() + ")");
  }
  return facts;
}

// --- transparency: the office's flattened export beneath which the hidden text goes ---

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // points, from the page's top left
};

struct TextPage {
  std::vector<Word> words;
};

std::string XmlText(std::string s) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::strlen(from), to);
  return s;
}

// Every word of every page with its box, as pdftotext finds them.
std::vector<TextPage> Words(const std::string& pdf, const fs::path& out, const fs::path& work,
                            double timeoutSeconds) {
  RunTool("pdftotext", {"-bbox", "-enc", "UTF-8", pdf, out.string()}, work, timeoutSeconds);
  const std::string html = ReadFile(out);
  static const std::regex page(R"re(<page width="[\d.]+" height="[\d.]+">)re");
  static const std::regex word(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::vector<TextPage> pages;
  std::vector<size_t> starts;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), page); it != std::sregex_iterator();
       ++it) {
    pages.push_back({});
    starts.push_back(static_cast<size_t>(it->position(0)));
  }
  starts.push_back(html.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto begin = html.begin() + static_cast<std::ptrdiff_t>(starts[i]);
    const auto end = html.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]);
    for (auto it = std::sregex_iterator(begin, end, word); it != std::sregex_iterator(); ++it)
      pages[i].words.push_back({XmlText((*it)[5]), std::stod((*it)[1]), std::stod((*it)[2]),
                                std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return pages;
}

// The words of `full` that `flat` does not show in the same place: the office drew them into
// a picture.
std::vector<Word> Hidden(const TextPage& full, const TextPage& flat) {
  std::vector<Word> hidden;
  for (const Word& w : full.words) {
    const bool kept = std::any_of(flat.words.begin(), flat.words.end(), [&](const Word& f) {
      return f.text == w.text && std::abs(f.x0 - w.x0) < 1.5 && std::abs(f.y0 - w.y0) < 1.5;
    });
    if (!kept) hidden.push_back(w);
  }
  return hidden;
}

// Keeps what a page's content says about text and drops what it paints otherwise: images,
// shadings, graphics states (where transparency lives) and forms other than `forms` (the
// text-only copies); paths only end (their clips stay).
class TextOnly : public QPDFObjectHandle::TokenFilter {
 public:
  explicit TextOnly(std::set<std::string> forms) : forms_(std::move(forms)) {}

  void handleToken(QPDFTokenizer::Token const& token) override {
    using T = QPDFTokenizer;
    const auto type = token.getType();
    if (inlineImage_) {
      if (type == T::tt_inline_image) inlineImage_ = false;
      return;
    }
    if (type != T::tt_word) {
      pending_.push_back(token);
      return;
    }
    static const std::set<std::string> dropped = {"sh", "gs", "d0", "d1"};
    static const std::set<std::string> painted = {"f", "F", "f*", "S", "s", "B", "B*", "b", "b*"};
    const std::string op = token.getValue();
    if (op == "BI") {
      inlineImage_ = true;
      pending_.clear();
      return;
    }
    bool drop = dropped.count(op) > 0;
    if (op == "Do") {
      std::string name;
      for (const auto& t : pending_)
        if (t.getType() == T::tt_name) name = t.getValue();
      drop = forms_.count(name) == 0;
    }
    if (drop) {
      pending_.clear();
      write("\n");
      return;
    }
    for (const auto& t : pending_)
      writeToken(t);
    pending_.clear();
    if (painted.count(op))
      write("n");
    else
      writeToken(token);
  }
  void handleEOF() override {
    pending_.clear();
    write("\n");
  }

 private:
  std::set<std::string> forms_;
  std::vector<QPDFTokenizer::Token> pending_;
  bool inlineImage_ = false;
};

using TextForms = std::map<QPDFObjGen, QPDFObjectHandle>;

QPDFObjectHandle TextOnlyForm(QPDF& pdf, QPDFObjectHandle form, TextForms& done, int depth);

// `resources` with only the forms among its XObjects, each a text-only copy; `forms` gets
// their names.
QPDFObjectHandle TextOnlyResources(QPDF& pdf, QPDFObjectHandle resources,
                                   std::set<std::string>& forms, TextForms& done, int depth) {
  resources =
      resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
  if (xobjects.isDictionary()) {
    for (const std::string& name : xobjects.getKeys()) {
      QPDFObjectHandle x = xobjects.getKey(name);
      if (!x.isStream() || !x.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
      QPDFObjectHandle copy = TextOnlyForm(pdf, x, done, depth + 1);
      if (copy.isNull()) continue;
      kept.replaceKey(name, copy);
      forms.insert(name);
    }
  }
  resources.replaceKey("/XObject", kept);
  return resources;
}

// A copy of a form XObject with only its text (and the text of the forms it draws), outside
// any transparency group.
QPDFObjectHandle TextOnlyForm(QPDF& pdf, QPDFObjectHandle form, TextForms& done, int depth) {
  const auto found = done.find(form.getObjGen());
  if (found != done.end()) return found->second;
  if (depth > 8) return QPDFObjectHandle::newNull();
  QPDFObjectHandle dict = form.getDict();
  std::set<std::string> forms;
  QPDFObjectHandle resources =
      TextOnlyResources(pdf, dict.getKey("/Resources"), forms, done, depth);
  TextOnly filter(forms);
  Pl_Buffer buffer("text of a form");
  form.filterAsContents(&filter, &buffer);
  buffer.finish();
  std::shared_ptr<Buffer> data(buffer.getBuffer());
  QPDFObjectHandle copy = QPDFObjectHandle::newStream(
      &pdf, std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
  QPDFObjectHandle copyDict = copy.getDict();
  copyDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  copyDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  for (const char* key : {"/BBox", "/Matrix"})
    if (dict.hasKey(key)) copyDict.replaceKey(key, dict.getKey(key));
  copyDict.replaceKey("/Resources", resources);
  done[form.getObjGen()] = copy;
  return copy;
}

// Writes `out`: `full` whose pages in `pages` (0-based) are replaced by the same pages of
// `flat` (the office's export without transparency: what touches a transparent object is a
// picture, the rest stays vector), with the text of `full` that the pictures hold drawn
// beneath them, clipped to those words so that no other text is doubled.
void Compose(const std::string& full, const std::vector<TextPage>& fullWords,
             const std::string& flat, const std::set<size_t>& pages, const fs::path& out,
             const fs::path& work, double timeoutSeconds) {
  const std::vector<TextPage> flatWords = Words(flat, work / "flat.txt", work, timeoutSeconds);
  try {
    QPDF a, b;
    a.setSuppressWarnings(true);
    b.setSuppressWarnings(true);
    a.processFile(full.c_str());
    b.processFile(flat.c_str());
    std::vector<QPDFPageObjectHelper> fullPages = QPDFPageDocumentHelper(a).getAllPages();
    std::vector<QPDFPageObjectHelper> flatPages = QPDFPageDocumentHelper(b).getAllPages();
    if (flatPages.size() != fullPages.size() || fullWords.size() != fullPages.size() ||
        flatWords.size() != fullPages.size())
      Fail("the office exported " + std::to_string(flatPages.size()) + " and " +
           std::to_string(fullPages.size()) + " pages for one document");
    TextForms textForms;
    for (const size_t i : pages) {
      if (i >= fullPages.size()) continue;
      QPDFPageObjectHelper& page = fullPages[i];
      const std::string name = "/FlvxFlat" + std::to_string(i + 1);
      QPDFObjectHandle form = a.copyForeignObject(flatPages[i].getFormXObjectForPage());

      std::string content = "q\n";
      const std::vector<Word> hidden = Hidden(fullWords[i], flatWords[i]);
      std::set<std::string> forms;
      QPDFObjectHandle resources =
          TextOnlyResources(a, page.getAttribute("/Resources", false), forms, textForms, 0);
      if (!hidden.empty()) {
        // pdftotext measures from the top left of the crop box.
        const auto crop = page.getCropBox(true).getArrayAsRectangle();
        const double left = std::min(crop.llx, crop.urx), top = std::max(crop.lly, crop.ury);
        for (const Word& w : hidden)
          content += Number(left + w.x0 - 1) + " " + Number(top - w.y1 - 1) + " " +
                     Number(w.x1 - w.x0 + 2) + " " + Number(w.y1 - w.y0 + 2) + " re\n";
        content += "W n\n";
        TextOnly filter(forms);
        Pl_Buffer buffer("text beneath");
        page.filterContents(&filter, &buffer);
        buffer.finish();
        std::shared_ptr<Buffer> text(buffer.getBuffer());
        content.append(reinterpret_cast<const char*>(text->getBuffer()), text->getSize());
      }
      content += "Q\nq\n" + name + " Do\nQ\n";

      QPDFObjectHandle xobjects = resources.getKey("/XObject");
      xobjects.replaceKey(name, form);
      QPDFObjectHandle object = page.getObjectHandle();
      object.replaceKey("/Resources", resources);
      object.removeKey("/Group");
      object.replaceKey("/Contents", QPDFObjectHandle::newStream(&a, content));
    }
    QPDFWriter writer(a, out.c_str());
    writer.write();
  } catch (const AutomationError&) {
    throw;
  } catch (const std::exception& e) {
    Fail(std::string("the flattened pages cannot be put together (") + e.what() + ")");
  }
}

// --- the PostScript ---

// pdfMakeFont with FontInfo /GlyphNames2Unicode: the derived font carries what each glyph
// name means, as the PDF font's /ToUnicode said.
constexpr char kMakeFontU[] = R"(% pdfMakeFont, and the glyphs' Unicode meaning in FontInfo
/flvxMakeFontU {
  /flvxG2U exch def
  4 3 roll findfont
  4 2 roll matrix scale makefont
  dup length 2 add dict begin
    { 1 index /FID ne { def } { pop pop } ifelse } forall
    /Encoding exch def
    /FontInfo currentdict /FontInfo known
      { FontInfo dup length 1 add dict copy } { 1 dict } ifelse
    dup /GlyphNames2Unicode flvxG2U put def
    currentdict
  end
  definefont pop
} def
)";

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Adds GlyphNames2Unicode to every pdfMakeFont block whose font has a /ToUnicode. Returns
// the number of blocks changed.
int MapFonts(std::string& ps, const PdfFacts& facts) {
  const size_t procset = ps.find("\n/pdfMakeFont16 {");
  if (procset == std::string::npos) Fail("pdftops wrote a prolog of an unknown form");
  static const std::regex header(R"(^/F(\d+)_(\d+) /\S+ [-\d.]+ [-\d.]+$)");
  std::string out;
  out.reserve(ps.size() + ps.size() / 8);
  out.append(ps, 0, procset + 1);
  out.append(kMakeFontU);
  size_t pos = procset + 1;
  int mapped = 0;
  size_t lineStart = pos;
  while (lineStart < ps.size()) {
    size_t lineEnd = ps.find('\n', lineStart);
    if (lineEnd == std::string::npos) break;
    if (ps.compare(lineStart, 2, "/F") != 0) {
      lineStart = lineEnd + 1;
      continue;
    }
    std::smatch m;
    const std::string line = ps.substr(lineStart, lineEnd - lineStart);
    if (!std::regex_match(line, m, header) || lineEnd + 1 >= ps.size() || ps[lineEnd + 1] != '[') {
      lineStart = lineEnd + 1;
      continue;
    }
    const size_t close = ps.find("]\n", lineEnd + 1);
    if (close == std::string::npos) break;
    const size_t call = close + 2;
    if (ps.compare(call, 12, "pdfMakeFont\n") != 0) {
      lineStart = lineEnd + 1;
      continue;
    }
    auto font = facts.fonts.find({std::stoi(m[1].str()), std::stoi(m[2].str())});
    if (font != facts.fonts.end()) {
      // The encoding: code -> glyph name.
      std::vector<std::string> names;
      const std::string array = ps.substr(lineEnd + 2, close - lineEnd - 2);
      for (size_t i = 0; i < array.size();) {
        if (array[i] != '/') {
          ++i;
          continue;
        }
        size_t j = i + 1;
        while (j < array.size() && array[j] != '/' && array[j] != '[' && array[j] != ']' &&
               !std::isspace(static_cast<unsigned char>(array[j])))
          ++j;
        names.push_back(array.substr(i + 1, j - i - 1));
        i = j;
      }
      std::string entries;
      std::set<std::string> seen;
      for (size_t code = 0; code < names.size(); ++code) {
        auto u = font->second.find(static_cast<uint32_t>(code));
        if (u == font->second.end() || u->second.empty() || names[code] == ".notdef" ||
            names[code].empty() || !seen.insert(names[code]).second)
          continue;
        entries += "/" + names[code] + " <" + Hex(u->second) + ">\n";
      }
      if (!entries.empty()) {
        out.append(ps, pos, call - pos);
        out.append("<<\n" + entries + ">> flvxMakeFontU\n");
        pos = call + 12;
        ++mapped;
      }
    }
    lineStart = call + 12;
  }
  out.append(ps, pos, std::string::npos);
  ps = std::move(out);
  return mapped;
}

// The pages of a pdftops file: where each page's body begins (after "%%EndPageSetup\n")
// and ends (at its "showpage\n").
struct PageSpan {
  size_t body, end;
};

std::vector<PageSpan> Pages(const std::string& ps) {
  std::vector<PageSpan> pages;
  size_t pos = 0;
  while ((pos = ps.find("\n%%Page: ", pos)) != std::string::npos) {
    size_t setup = ps.find("\n%%EndPageSetup\n", pos);
    if (setup == std::string::npos) break;
    size_t body = setup + 16;
    size_t end = ps.find("\nshowpage\n", body);
    if (end == std::string::npos) break;
    pages.push_back({body, end + 1});
    pos = end;
  }
  return pages;
}

bool Flattened(const std::string& ps, const PageSpan& page) {
  static const std::regex raster(
      R"(^gsave\n\[[\d. ]+ 0 0 [\d. ]+ [\d. -]+\] concat\n/Device\w+ setcolorspace\n<<\n  /ImageType 1\n)");
  const std::string head = ps.substr(page.body, std::min<size_t>(200, page.end - page.body));
  return std::regex_search(head, raster);
}

// pdftops sets each page's paper in whole points, and keeps the paper within 5 points: the
// PDF's own sizes go in instead (595.304 x 841.011 stays that, not 595 x 842).
void ExactPaper(std::string& ps, const std::vector<std::pair<double, double>>& sizes) {
  const std::string tolerance = "sub abs 5 gt\n";
  for (size_t at = ps.find(tolerance); at != std::string::npos; at = ps.find(tolerance, at))
    ps.replace(at, tolerance.size(), "sub abs 0.01 gt\n");
  const std::vector<PageSpan> pages = Pages(ps);
  static const std::regex paper(R"(\n(\d+) (\d+) pdfSetupPaper\n)");
  // From the last page back, so that the earlier offsets stay right.
  for (size_t i = std::min(pages.size(), sizes.size()); i-- > 0;) {
    const size_t from = ps.rfind("\n%%Page: ", pages[i].body);
    if (from == std::string::npos) continue;
    std::smatch m;
    const auto begin = ps.cbegin() + static_cast<std::ptrdiff_t>(from);
    const auto end = ps.cbegin() + static_cast<std::ptrdiff_t>(pages[i].body);
    if (!std::regex_search(begin, end, m, paper)) continue;
    const auto [width, height] = sizes[i];
    if (std::abs(std::stod(m[1]) - width) >= 1 || std::abs(std::stod(m[2]) - height) >= 1) continue;
    const size_t at = from + static_cast<size_t>(m.position(0));
    ps.replace(at, static_cast<size_t>(m.length(0)),
               "\n" + Number3(width) + " " + Number3(height) + " pdfSetupPaper\n");
  }
}

std::string DestinationMark(const Destination& to) {
  return "/Page " + std::to_string(to.page) + " /View [" + to.view + "]";
}

std::string LinkMarks(const std::vector<Link>& links) {
  std::string out;
  for (const Link& l : links) {
    out += "/pdfmark where { pop [ /Rect [" + Number(l.x1) + " " + Number(l.y1) + " " +
           Number(l.x2) + " " + Number(l.y2) + "] /Border [0 0 0] ";
    if (!l.uri.empty())
      out += "/Action << /Subtype /URI /URI " + PostScriptString(l.uri) + " >>";
    else
      out += DestinationMark(l.to);
    out += " /Subtype /Link /ANN pdfmark } if\n";
  }
  return out;
}

// UTF-8 as a PostScript hex string of UTF-16BE with its byte-order mark (a PDF text string).
std::string TextString(const std::string& utf8) {
  std::string hex = "<FEFF";
  for (char32_t c : ToCodePoints(utf8))
    hex += Utf16Hex(c);
  return hex + ">";
}

std::string OutlineMarks(const std::vector<OutlineEntry>& outline) {
  std::string out;
  for (const OutlineEntry& e : outline) {
    out += "/pdfmark where { pop [ /Title " + TextString(e.title);
    if (e.count != 0) out += " /Count " + std::to_string(e.count);
    if (e.to.page > 0) out += " " + DestinationMark(e.to);
    out += " /OUT pdfmark } if\n";
  }
  return out;
}

}  // namespace

PostScriptReport PdfToPostScript(const std::string& hostPdf, const std::string& hostPs,
                                 double timeoutSeconds, const FlattenedExport& exportFlattened) {
  PostScriptReport report;
  const fs::path target = fs::absolute(hostPs);
  std::error_code ec;
  if (!fs::is_directory(target.parent_path(), ec))
    Fail("the folder of " + hostPs + " does not exist");
  PdfFacts facts = ReadPdf(hostPdf);

  WorkFolder work;
  const std::vector<std::string> options = {"-level3", "-origpagesizes"};
  std::string source = hostPdf;
  std::set<size_t> transparent;
  for (size_t i = 0; i < facts.transparent.size(); ++i)
    if (facts.transparent[i]) transparent.insert(i);
  if (!transparent.empty() && exportFlattened) {
    // The office flattens those pages itself, as pictures only where transparency is: the
    // pages come from that export, the rest from the first.
    // The first export's words are read while the office exports again.
    std::future<std::vector<TextPage>> fullWords = std::async(std::launch::async, [&] {
      return Words(hostPdf, work.path / "full.txt", work.path, timeoutSeconds);
    });
    const fs::path flatPdf = work.path / "flat.pdf";
    exportFlattened(flatPdf.string());
    const fs::path composed = work.path / "composed.pdf";
    Compose(hostPdf, fullWords.get(), flatPdf.string(), transparent, composed, work.path,
            timeoutSeconds);
    report.officeFlattenedPages = static_cast<int>(transparent.size());
    source = composed.string();
    facts = ReadPdf(source);
  }

  const fs::path rasterFile = work.path / "raster.ps";
  {
    auto args = options;
    args.push_back(source);
    args.push_back(rasterFile.string());
    RunPdfToPs(args, work.path, timeoutSeconds);
  }
  std::string raster = ReadFile(rasterFile);
  const std::vector<PageSpan> rasterPages = Pages(raster);
  std::vector<bool> flat(rasterPages.size());
  for (size_t i = 0; i < rasterPages.size(); ++i) {
    flat[i] = Flattened(raster, rasterPages[i]);
    if (flat[i]) ++report.flattenedPages;
  }

  std::string ps;
  if (report.flattenedPages == 0) {
    ps = std::move(raster);
  } else {
    // Every page as vectors and text; the flattened ones get pdftops' image on top.
    const fs::path vectorFile = work.path / "vector.ps";
    auto args = options;
    args.insert(args.end(), {"-rasterize", "never", source, vectorFile.string()});
    RunPdfToPs(args, work.path, timeoutSeconds);
    std::string vector = ReadFile(vectorFile);
    const std::vector<PageSpan> vectorPages = Pages(vector);
    if (vectorPages.size() != rasterPages.size())
      Fail("pdftops wrote " + std::to_string(vectorPages.size()) + " and " +
           std::to_string(rasterPages.size()) + " pages for one document");
    size_t pos = 0;
    for (size_t i = 0; i < vectorPages.size(); ++i) {
      if (!flat[i]) continue;
      ps.append(vector, pos, vectorPages[i].end - pos);
      ps.append("% the page as flattened, drawn over its own text\n");
      ps.append(raster, rasterPages[i].body, rasterPages[i].end - rasterPages[i].body);
      pos = vectorPages[i].end;
    }
    ps.append(vector, pos, std::string::npos);
  }
  report.fontsMapped = MapFonts(ps, facts);
  ExactPaper(ps, facts.sizes);

  // The links, at the start of each page (the PDF's own page coordinates are in force).
  const std::vector<PageSpan> pages = Pages(ps);
  report.pages = static_cast<int>(pages.size());
  std::string withLinks;
  withLinks.reserve(ps.size() + 1024);
  size_t pos = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const bool hasLinks = i < facts.links.size() && !facts.links[i].empty();
    const bool outline = i == 0 && !facts.outline.empty();
    if (!hasLinks && !outline) continue;
    withLinks.append(ps, pos, pages[i].body - pos);
    // The outline goes with the first page; its entries name their pages by number.
    if (outline) withLinks.append(OutlineMarks(facts.outline));
    if (hasLinks) withLinks.append(LinkMarks(facts.links[i]));
    report.links += hasLinks ? static_cast<int>(facts.links[i].size()) : 0;
    pos = pages[i].body;
  }
  report.outlineEntries = static_cast<int>(facts.outline.size());
  withLinks.append(ps, pos, std::string::npos);

  // Written beside the target under a hidden name, then renamed: the file appears complete.
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".flvx-" +
                                                std::to_string(getpid()) + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << withLinks;
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      Fail("cannot write " + hostPs);
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    Fail("cannot write " + hostPs + " (" + ec.message() + ")");
  }
  return report;
}

}  // namespace plat::office
