#include "office/postscript.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <osl/file.hxx>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFOutlineObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <rtl/uri.hxx>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "office/office_pool.h"
#include "office/uno_text.h"
#include "print/postscript.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/helpers.h"
#include "win/root.h"

extern char** environ;

namespace plat::office {

namespace fs = std::filesystem;

namespace {

constexpr char kSource[] = "Office";
// The print-to-file route fails with the error a printer driver gives for a failed job.
constexpr int32_t kErrPrintFailed = -2147352567;
// The resolution of pdftops' image of a page with transparency: only interpreters other than
// Ghostscript draw it (Ghostscript draws the page's own PDF).
constexpr int kFallbackDpi = 72;
// pdftops runs that draw those images at once.
constexpr int kFallbackRuns = 8;
// Drawings of pictures with soft masks in one run from which Ghostscript's search for images
// it stored already is left off: that search compares each such drawing with every one
// before it, about 10 s for a deck's 12,000 drawings of one picture, nothing for a few.
constexpr int kManyMaskedDrawings = 256;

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

// Runs a poppler tool with the arguments; its exit code must be 0 within the bound. Its
// error output goes to `<name>.err` in the work folder (runs at the same time differ in name).
void RunTool(const std::string& program, std::vector<std::string> args, const std::string& name,
             const fs::path& work, double timeoutSeconds) {
  args.insert(args.begin(), program);
  // Files it writes are bounded (SIGXFSZ past the bound): a print whose PostScript the route
  // could not hold fails as it grows past it, not after it was written whole.
  const double megabytes = ReadSettings().postScriptMb;
  args.insert(
      args.begin(),
      {"prlimit", "--fsize=" + std::to_string(static_cast<int64_t>(megabytes * 1048576)), "--"});
  // It ends with the thread that waits for it (a parent-death signal, which a spawn cannot
  // set: util-linux's setpriv sets it and runs the tool in its place).
  args.insert(args.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
  const fs::path errors = work / (name + ".err");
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
      Fail(program + " ran longer than " + plat::NumberText(timeoutSeconds) + " s");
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
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
    Fail("the PostScript of the print would be larger than " + plat::NumberText(megabytes) +
         " MB, the most this route prints ([office] max_postscript_mb)");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string text = ReadFile(errors).substr(0, 300);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    Fail(program + " gave exit code " +
         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
         (text.empty() ? "" : " (" + text + ")"));
  }
}

// One pdftops run: its arguments after the common ones, the name of its error file, its
// output and the page it begins with.
struct PdfToPsRun {
  std::vector<std::string> args;
  std::string name;
  fs::path out;
  int first;
};

// Starts them all at once (each thread holds copies of what it needs).
std::vector<std::future<void>> StartPdfToPs(const std::vector<PdfToPsRun>& runs,
                                            const std::vector<std::string>& options,
                                            const fs::path& work, double timeoutSeconds) {
  std::vector<std::future<void>> running;
  for (const PdfToPsRun& run : runs) {
    std::vector<std::string> args = options;
    args.insert(args.end(), run.args.begin(), run.args.end());
    running.push_back(std::async(std::launch::async, [args, name = run.name, work, timeoutSeconds] {
      RunTool("pdftops", args, name, work, timeoutSeconds);
    }));
  }
  return running;
}

// Waits for every run; raises the first run's error after all have ended.
void WaitForPdfToPs(std::vector<std::future<void>>& running) {
  std::exception_ptr error;
  for (auto& one : running) {
    try {
      one.get();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

// --- the PDF's fonts and links ---

using UnicodeMap = ToUnicodeMap;  // code -> UTF-16BE bytes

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

// A link annotation: to a web address, or to a place in the document, or to a place another
// print of the same job shows (`place`, when `toPlace`).
struct Link {
  double x1, y1, x2, y2;
  std::string uri;
  Destination to;
  std::string text;  // its /Contents
  std::string place;
  bool toPlace = false;
  bool named = false;  // to the place's named destination, not through the job's pages
};

// An outline entry, with how many entries are directly beneath it (negative: closed).
struct OutlineEntry {
  std::string title;  // UTF-8
  int count = 0;
  Destination to;
};

// What a PDF font with a /ToUnicode says about its glyphs.
struct FontFacts {
  UnicodeMap unicode;
  // Its glyphs are found by name (Type 1 and CFF outlines), so that Ghostscript leaves out
  // the /ToUnicode of a font whose glyph names are all standard ones.
  bool namedGlyphs = false;
};

struct PdfFacts {
  std::map<std::pair<int, int>, FontFacts> fonts;  // by the font dictionary's reference
  std::vector<std::vector<Link>> links;            // per page
  std::vector<OutlineEntry> outline;               // in document order, parents first
  std::vector<std::pair<double, double>> sizes;    // per page: width and height in points
  std::vector<bool> transparent;                   // per page: it may draw transparency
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

// Whether an XObject's dictionary gives it a soft mask (an alpha of its own).
bool SoftMasked(QPDFObjectHandle dict) {
  if (dict.getKey("/SMask").isStream()) return true;
  QPDFObjectHandle inData = dict.getKey("/SMaskInData");
  return inData.isInteger() && inData.getIntValue() != 0;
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
      if (SoftMasked(dict)) return true;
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
      if (SoftMasked(dict)) return true;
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

// --- text a run of glyphs stands for: marked content with /ActualText ---
//
// Where a glyph's own meaning cannot tell the text, the office says in marked content
// (/Span << /ActualText (...) >> BDC ... EMC) which text a run of glyphs stands for: a cluster
// of a complex script (a vowel sign drawn before its consonant, a conjunct, one glyph for
// several characters, marks placed on their letter) and a character no font has (drawn as a
// font's fallback box). pdftops drops marked content, so before it runs each such span is
// written as two markers it passes on as they are: a dash pattern set and at once restored,
// "q [7919 i j] 7907 d Q" where the span begins (i and j number its text) and
// "q [7919 1] 7908 d Q" where it ends. In the PostScript they become /BDC and /EMC pdfmarks
// carrying the text, which Ghostscript writes as marked content again.

// The span markers as pdftops writes them (its dash pattern and q/Q lines).
constexpr char kSpanMarkerHead[] = "q\n[7919 ";
constexpr int kSpanBegins = 7907, kSpanEnds = 7908;
// A span's number as two dash lengths from 1 (pdftops writes six significant digits).
constexpr uint32_t kSpanNumberBase = 50000;

// A PDF text string (UTF-16BE with its byte-order mark, or PDFDocEncoding) as UTF-16BE.
std::string Utf16(const std::string& textString) {
  std::string out;
  for (char32_t c : ToCodePoints(QPDFObjectHandle::newString(textString).getUTF8Value())) {
    std::string hex = Utf16Hex(c);
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The texts of the spans of one PDF, numbered from 0 (each text once).
class SpanTexts {
 public:
  uint32_t Number(const std::string& utf16) {
    auto [it, added] = numbers_.emplace(utf16, static_cast<uint32_t>(texts_.size()));
    if (added) texts_.push_back(utf16);
    return it->second;
  }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::map<std::string, uint32_t> numbers_;
  std::vector<std::string> texts_;
};

// Rewrites a content stream: each marked-content sequence with /ActualText (its property
// list inline or named in the resources' /Properties) becomes the two markers; marked content
// inside it, and every other, stays as it is.
class SpanMarkers : public QPDFObjectHandle::TokenFilter {
 public:
  SpanMarkers(QPDFObjectHandle resources, SpanTexts& texts)
      : resources_(std::move(resources)), texts_(texts) {}

  bool changed = false;

  void handleToken(QPDFTokenizer::Token const& token) override {
    const auto type = token.getType();
    operands_.push_back(token);
    if (type != QPDFTokenizer::tt_word && type != QPDFTokenizer::tt_inline_image) return;
    const std::string op = type == QPDFTokenizer::tt_word ? token.getValue() : "";
    std::string text;
    if (op == "BDC" && spans_ == 0 && SpanText(text)) {
      const uint32_t n = texts_.Number(text);
      write("\nq [7919 " + std::to_string(n / kSpanNumberBase + 1) + " " +
            std::to_string(n % kSpanNumberBase + 1) + "] " + std::to_string(kSpanBegins) +
            " d Q\n");
      operands_.clear();
      open_.push_back(true);
      spans_ = 1;
      changed = true;
      return;
    }
    if (op == "BDC" || op == "BMC") {
      open_.push_back(false);
    } else if (op == "EMC" && !open_.empty()) {
      const bool span = open_.back();
      open_.pop_back();
      if (span) {
        write("\nq [7919 1] " + std::to_string(kSpanEnds) + " d Q\n");
        operands_.clear();
        spans_ = 0;
        return;
      }
    }
    Flush();
  }

  void handleEOF() override {
    Flush();
    // A span left open ends with its stream.
    if (spans_ != 0) write("\nq [7919 1] " + std::to_string(kSpanEnds) + " d Q\n");
  }

 private:
  void Flush() {
    for (const auto& t : operands_)
      writeToken(t);
    operands_.clear();
  }

  // The /ActualText of the BDC whose operands were read (as UTF-16BE).
  bool SpanText(std::string& text) {
    std::vector<const QPDFTokenizer::Token*> tokens;
    for (const auto& t : operands_)
      if (t.getType() != QPDFTokenizer::tt_space && t.getType() != QPDFTokenizer::tt_comment)
        tokens.push_back(&t);
    // "/Tag /Name BDC": the property list in the resources.
    if (tokens.size() == 3 && tokens[1]->getType() == QPDFTokenizer::tt_name) {
      QPDFObjectHandle properties =
          resources_.isDictionary() ? resources_.getKey("/Properties") : resources_;
      QPDFObjectHandle list = properties.isDictionary() ? properties.getKey(tokens[1]->getValue())
                                                        : QPDFObjectHandle::newNull();
      QPDFObjectHandle actual =
          list.isDictionary() ? list.getKey("/ActualText") : QPDFObjectHandle::newNull();
      if (!actual.isString()) return false;
      text = Utf16(actual.getStringValue());
      return true;
    }
    // "/Tag << ... /ActualText (text) ... >> BDC", at the dictionary's own level.
    int depth = 0;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
      const auto type = tokens[i]->getType();
      if (type == QPDFTokenizer::tt_dict_open || type == QPDFTokenizer::tt_array_open) ++depth;
      if (type == QPDFTokenizer::tt_dict_close || type == QPDFTokenizer::tt_array_close) --depth;
      if (depth != 1 || type != QPDFTokenizer::tt_name || tokens[i]->getValue() != "/ActualText")
        continue;
      if (tokens[i + 1]->getType() != QPDFTokenizer::tt_string) return false;
      text = Utf16(tokens[i + 1]->getValue());
      return true;
    }
    return false;
  }

  QPDFObjectHandle resources_;
  SpanTexts& texts_;
  std::vector<QPDFTokenizer::Token> operands_;
  std::vector<bool> open_;  // the marked content open: true for the span being marked
  int spans_ = 0;           // 1 while a span is marked (a span inside it is not)
};

bool HasActualText(const std::string& content) {
  return content.find("/ActualText") != std::string::npos;
}

// The content of a page or a form through the filter, when it has spans: its new bytes.
std::optional<std::string> Marked(const std::string& content,
                                  const std::function<void(SpanMarkers&, Pipeline*)>& filter,
                                  QPDFObjectHandle resources, SpanTexts& texts) {
  // A property list named in the resources holds the text where the content does not.
  QPDFObjectHandle properties =
      resources.isDictionary() ? resources.getKey("/Properties") : QPDFObjectHandle::newNull();
  if (!HasActualText(content) && !properties.isDictionary()) return std::nullopt;
  SpanMarkers markers(resources, texts);
  std::string out;
  Pl_String pipe("spans", nullptr, out);
  filter(markers, &pipe);
  if (!markers.changed) return std::nullopt;
  return out;
}

// Marks the spans of the forms drawn with `resources`, and of those they draw.
void SpansOfForms(QPDFObjectHandle resources, SpanTexts& texts, std::set<QPDFObjGen>& seen,
                  bool& changed, int depth) {
  if (!resources.isDictionary() || depth > 16) return;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return;
  for (const std::string& name : xobjects.getKeys()) {
    QPDFObjectHandle form = xobjects.getKey(name);
    if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form") ||
        !seen.insert(form.getObjGen()).second)
      continue;
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    if (!own.isDictionary()) own = resources;
    try {
      std::shared_ptr<Buffer> data = form.getStreamData(qpdf_dl_generalized);
      const std::optional<std::string> marked = Marked(
          std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
          [&](SpanMarkers& markers, Pipeline* out) { form.filterAsContents(&markers, out); }, own,
          texts);
      if (marked) {
        form.replaceStreamData(*marked, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        changed = true;
      }
    } catch (const std::exception&) {
      // A form whose content cannot be read is left as it is.
    }
    SpansOfForms(own, texts, seen, changed, depth + 1);
  }
}

// Writes `out`: `in` with the spans of its pages and forms as markers; returns their texts
// by number (none: nothing written).
std::vector<std::string> MarkSpans(const std::string& in, const fs::path& out) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(in.c_str());
    SpanTexts texts;
    bool changed = false;
    std::set<QPDFObjGen> seen;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      QPDFObjectHandle resources = page.getAttribute("/Resources", false);
      // A page whose content cannot be read is left as it is.
      try {
        std::string content;
        Pl_String raw("page content", nullptr, content);
        page.pipeContents(&raw);
        const std::optional<std::string> marked = Marked(
            content,
            [&](SpanMarkers& markers, Pipeline* pipe) { page.filterContents(&markers, pipe); },
            resources, texts);
        if (marked) {
          page.getObjectHandle().replaceKey("/Contents",
                                            QPDFObjectHandle::newStream(&pdf, *marked));
          changed = true;
        }
      } catch (const std::exception&) {
      }
      SpansOfForms(resources, texts, seen, changed, 0);
    }
    if (!changed) return {};
    QPDFWriter writer(pdf, out.c_str());
    writer.write();
    return texts.texts();
  } catch (const std::exception& e) {
    Fail(std::string("the exported PDF cannot be read (") + e.what() + ")");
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
      FontFacts& font = facts.fonts[{obj.getObjectID(), obj.getGeneration()}];
      font.unicode = ParseToUnicode(
          std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
      font.namedGlyphs = obj.getKey("/Subtype").isNameAndEquals("/Type1") ||
                         obj.getKey("/Subtype").isNameAndEquals("/MMType1") ||
                         obj.getKey("/Subtype").isNameAndEquals("/Type1C");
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
        Link link{r.llx, r.lly, r.urx, r.ury, "", {}, "", "", false};
        if (QPDFObjectHandle text = object.getKey("/Contents"); text.isString())
          link.text = text.getUTF8Value();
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

// --- transparency: each run of such pages carries its own PDF for Ghostscript ---

// The runs of consecutive pages that carry their own PDF, as {first index, page count}:
// `own` says which pages do. A page with links begins a run of its own, since its link
// marks come before the run's PDF is drawn and are placed on the page shown next.
std::vector<std::pair<size_t, size_t>> Runs(const std::vector<bool>& own,
                                            const std::vector<std::vector<Link>>& links) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < own.size(); ++i) {
    if (!own[i]) continue;
    const bool linked = i < links.size() && !links[i].empty();
    if (!runs.empty() && runs.back().first + runs.back().second == i && !linked)
      ++runs.back().second;
    else
      runs.push_back({i, 1});
  }
  return runs;
}

// A gray picture stored as JPEG that has a soft mask is drawn as that picture without its
// mask, in a form under a graphics state whose soft mask is the mask (its luminosity, drawn in
// gray): the same pixels. Ghostscript, told to store gray images losslessly while it draws
// these pages (so that soft masks stay lossless), would decode and store losslessly a picture
// drawn with its own soft mask, but keeps the JPEG bytes of one drawn under a graphics
// state's. One form serves every use of a picture.
void MaskGrayJpegsByGraphicsState(QPDF& pdf) {
  const auto dct = [](QPDFObjectHandle filter) {
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    return filter.isNameAndEquals("/DCTDecode");
  };
  const auto form = [&](const std::string& content, QPDFObjectHandle resources) {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, content);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 1 1]"));
    dict.replaceKey("/Resources", resources);
    return stream;
  };
  std::map<QPDFObjGen, QPDFObjectHandle> forms;  // by the picture
  std::set<QPDFObjGen> seen;
  std::function<void(QPDFObjectHandle)> visit = [&](QPDFObjectHandle resources) {
    if (!resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const std::string& name : xobjects.getKeys()) {
      QPDFObjectHandle x = xobjects.getKey(name);
      if (!x.isStream() || !x.isIndirect()) continue;
      QPDFObjectHandle dict = x.getDict();
      if (dict.getKey("/Subtype").isNameAndEquals("/Form")) {
        if (seen.insert(x.getObjGen()).second) visit(dict.getKey("/Resources"));
        continue;
      }
      QPDFObjectHandle mask = dict.getKey("/SMask");
      if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !mask.isStream() ||
          mask.getDict().hasKey("/Matte") ||
          !dict.getKey("/ColorSpace").isNameAndEquals("/DeviceGray") ||
          !dct(dict.getKey("/Filter")))
        continue;
      auto [it, added] = forms.emplace(x.getObjGen(), QPDFObjectHandle());
      if (added) {
        // The same picture (its JPEG bytes as they are) without the mask.
        std::shared_ptr<Buffer> bytes = x.getRawStreamData();
        QPDFObjectHandle plain = QPDFObjectHandle::newStream(
            &pdf, std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize()));
        for (const std::string& key : dict.getKeys())
          if (key != "/SMask" && key != "/Length")
            plain.getDict().replaceKey(key, dict.getKey(key));
        QPDFObjectHandle maskResources = QPDFObjectHandle::newDictionary();
        maskResources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/M", mask}}));
        QPDFObjectHandle maskForm = form("/M Do", maskResources);
        maskForm.getDict().replaceKey(
            "/Group", QPDFObjectHandle::parse("<< /S /Transparency /CS /DeviceGray >>"));
        QPDFObjectHandle softMask = QPDFObjectHandle::parse("<< /Type /Mask /S /Luminosity >>");
        softMask.replaceKey("/G", maskForm);
        QPDFObjectHandle state = QPDFObjectHandle::parse("<< /Type /ExtGState >>");
        state.replaceKey("/SMask", softMask);
        QPDFObjectHandle pictureResources = QPDFObjectHandle::newDictionary();
        pictureResources.replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/I", plain}}));
        pictureResources.replaceKey("/ExtGState", QPDFObjectHandle::newDictionary({{"/G", state}}));
        it->second = form("/G gs /I Do", pictureResources);
      }
      xobjects.replaceKey(name, it->second);
    }
  };
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    visit(page.getObjectHandle().getKey("/Resources"));
}

// A run's PDF and how Ghostscript is to draw it.
struct RunPdf {
  std::string bytes;
  // Nothing in it meets the faults of Ghostscript 10.0's PDF reader written in C (no
  // transparency group, which it paints black where the group inherits its fill colour; no
  // /ToUnicode value of more than one UTF-16 unit, which it gives byte-swapped): that reader
  // draws it, several times quicker on pictures with soft masks.
  bool cReader = false;
  // Its pages draw pictures with soft masks many times (kManyMaskedDrawings): Ghostscript's
  // search for images it stored already is left off while it draws them (it compares each
  // such drawing with those before, the most of the time on a deck that draws one thousands of
  // times); the Distiller stores equal pictures once afterwards.
  bool manyMasked = false;
};

// How many times content streams draw pictures with soft masks of their resources.
class MaskedDrawings : public QPDFObjectHandle::TokenFilter {
 public:
  explicit MaskedDrawings(QPDFObjectHandle resources) : xobjects_(resources.getKey("/XObject")) {}
  int count = 0;

  void handleToken(QPDFTokenizer::Token const& token) override {
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_name) {
      last_ = token.getValue();
    } else if (type == QPDFTokenizer::tt_word) {
      if (token.getValue() == "Do" && xobjects_.isDictionary()) {
        auto [it, added] = masked_.emplace(last_, false);
        if (added) {
          QPDFObjectHandle x = xobjects_.getKey(last_);
          it->second = x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Image") &&
                       SoftMasked(x.getDict());
        }
        if (it->second) ++count;
      }
      last_.clear();
    }
  }

 private:
  QPDFObjectHandle xobjects_;
  std::map<std::string, bool> masked_;
  std::string last_;
};

// Whether a PDF holds what Ghostscript 10.0's C reader draws wrong (see RunPdf).
bool CReaderFaults(QPDF& pdf) {
  for (QPDFObjectHandle& obj : pdf.getAllObjects()) {
    QPDFObjectHandle dict = obj.isStream() ? obj.getDict() : obj;
    if (!dict.isDictionary()) continue;
    if (dict.hasKey("/Group")) return true;
    QPDFObjectHandle mask = dict.getKey("/SMask");
    if (mask.isDictionary() && !mask.isStream()) return true;  // a graphics state's soft mask
    QPDFObjectHandle toUnicode = dict.getKey("/ToUnicode");
    if (!toUnicode.isStream()) continue;
    std::shared_ptr<Buffer> data = toUnicode.getStreamData(qpdf_dl_generalized);
    for (const auto& [code, text] : ParseToUnicode(
             std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())))
      if (text.size() > 2) return true;
  }
  return false;
}

// Whether the pages draw pictures with soft masks many times (forms not counted).
bool ManyMaskedDrawings(QPDF& pdf) {
  int count = 0;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    if (!resources.isDictionary()) continue;
    MaskedDrawings drawings(resources);
    page.filterContents(&drawings);
    count += drawings.count;
    if (count >= kManyMaskedDrawings) return true;
  }
  return false;
}

// A PDF of `count` pages from `first`: their annotations drawn into them as printed, except
// the links (which go as pdfmarks like every page's); no document information or outline,
// only the resources each page uses.
RunPdf PagesPdf(const std::vector<QPDFPageObjectHelper>& pages, size_t first, size_t count) {
  QPDF run;
  run.emptyPDF();
  run.setSuppressWarnings(true);
  QPDFPageDocumentHelper doc(run);
  for (size_t i = first; i < first + count; ++i)
    doc.addPage(pages[i], false);
  bool annotated = false;
  for (QPDFPageObjectHelper& page : doc.getAllPages()) {
    QPDFObjectHandle object = page.getObjectHandle();
    QPDFObjectHandle annotations = object.getKey("/Annots");
    if (annotations.isArray()) {
      // Links go as pdfmarks; the others are drawn into the page, as they are printed.
      QPDFObjectHandle kept = QPDFObjectHandle::newArray();
      for (QPDFObjectHandle& a : annotations.aitems())
        if (!a.isDictionary() || !a.getKey("/Subtype").isNameAndEquals("/Link")) kept.appendItem(a);
      object.replaceKey("/Annots", kept);
      annotated = true;
    }
  }
  if (annotated) doc.flattenAnnotations(an_print, an_invisible | an_hidden);
  for (QPDFPageObjectHelper& page : doc.getAllPages()) {
    page.getObjectHandle().removeKey("/Annots");
    page.removeUnreferencedResources();
  }
  RunPdf made;
  // The luminosity groups made next draw one picture each, no fill colour.
  made.cReader = !CReaderFaults(run);
  MaskGrayJpegsByGraphicsState(run);
  made.manyMasked = ManyMaskedDrawings(run);
  QPDFWriter writer(run);
  writer.setOutputMemory();
  writer.setStaticID(true);
  // The streams as they are: decoding and compressing them again would cost the most.
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setCompressStreams(false);
  writer.write();
  std::unique_ptr<Buffer> data(writer.getBuffer());
  made.bytes.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  return made;
}

// Bytes as ASCII85 ending in "~>", in lines that begin with a blank (which the decoder
// skips), so that no line of the data reads as a DSC comment.
std::string Ascii85(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 5 / 4 + bytes.size() / 60 + 8);
  size_t column = 0;
  auto put = [&](const char* chars, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      if (column == 0) out += ' ';
      out += chars[k];
      if (++column == 75) {
        out += '\n';
        column = 0;
      }
    }
  };
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const size_t n = std::min<size_t>(4, bytes.size() - i);
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k)
      value = (value << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    if (n == 4 && value == 0) {
      put("z", 1);
      continue;
    }
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + value % 85);
      value /= 85;
    }
    put(group, n + 1);
  }
  if (column == 0) out += ' ';
  out += "~>\n";
  return out;
}

// --- the PostScript ---

// pdfMakeFont with FontInfo /GlyphNames2Unicode: the derived font carries what each glyph
// name means, as the PDF font's /ToUnicode said. The second dictionary gives glyphs second
// names (new name -> the font's own): the encoding uses them where one glyph has several
// meanings, and for fonts whose glyphs Ghostscript finds by name, where standard names alone
// would make it leave out the distilled font's /ToUnicode.
constexpr char kMakeFontU[] = R"(% pdfMakeFont, and the glyphs' Unicode meaning in FontInfo
/flvxMakeFontU {
  /flvxAka exch def
  /flvxG2U exch def
  4 3 roll findfont
  4 2 roll matrix scale makefont
  dup length 3 add dict begin
    { 1 index /FID ne { def } { pop pop } ifelse } forall
    /Encoding exch def
    flvxAka length 0 gt {
      /CharStrings CharStrings dup length flvxAka length add dict copy
        flvxAka { dup CharStrings exch known
          { CharStrings exch get 2 index 3 1 roll put } { pop pop } ifelse } forall def
    } if
    /FontInfo currentdict /FontInfo known
      { FontInfo dup length 1 add dict copy } { 1 dict } ifelse
    dup /GlyphNames2Unicode flvxG2U put def
    currentdict
  end
  definefont pop
} def
)";

// The first page of a run of pages with transparency carries the run's PDF: Ghostscript
// draws its pages with its PDF interpreter, which keeps the transparency (vector, the text
// as text); the interpreter that reads PDF from PostScript and gets the text of ligatures
// and the colours inside transparency groups right in this Ghostscript is the one selected
// by NEWPDF false, the C one (NEWPDF true) is taken for a run that has neither. The operand
// says which (/NEWPDF) and whether Ghostscript looks for images it stored already
// (/DetectDuplicateImages), both for this run only. Other interpreters skip the data and draw the
// page that follows it (pdftops' flattened image over the page's own text), which Ghostscript skips
// in turn once its page is out. The later pages of the run skip their own when the run's PDF showed
// them: how many it showed beyond the first is kept in global VM, which no restore takes back.
// While a run's PDF is drawn, gray images are stored losslessly: the soft masks of its
// pictures are gray images, which the distiller's automatic choice would store as JPEG
// (pictures stored as JPEG in the PDF stay so); the distiller's own settings come back after.
constexpr char kPdfPage[] = R"(% runs of pages that carry their own PDF
/flvxPdfPages
  /runpdf where { /runpdf get type /operatortype eq } { false } ifelse
  { /ReusableStreamDecode /Filter resourcestatus { pop pop true } { false } ifelse }
  { false } ifelse
  { /globaldict where { pop true } { false } ifelse } { false } ifelse
def
/flvxLosslessGray {
  /currentdistillerparams where {
    pop currentdistillerparams
    dup /AutoFilterGrayImages known 1 index /GrayImageFilter known and {
      dup /AutoFilterGrayImages get exch /GrayImageFilter get
      << /AutoFilterGrayImages 4 2 roll /GrayImageFilter exch >>
      << /AutoFilterGrayImages false /GrayImageFilter /FlateEncode >> setdistillerparams
    } { pop null } ifelse
  } { null } ifelse
} bind def
/flvxPdfPage {
  //flvxPdfPages {
    globaldict /flvxPdfAhead 0 put
    flvxLosslessGray
    currentpagedevice /PageCount get
    3 -1 roll
    save exch
    dup /NEWPDF get userdict /NEWPDF 3 -1 roll put
    /DetectDuplicateImages get
    currentpagedevice /DetectDuplicateImages known {
      << /DetectDuplicateImages 3 -1 roll >> setpagedevice
    } { pop } ifelse
    currentfile /ASCII85Decode filter /ReusableStreamDecode filter
    runpdf
    restore
    currentpagedevice /PageCount get exch sub
    exch dup null ne { setdistillerparams } { pop } ifelse
    dup 0 gt {
      1 sub globaldict exch /flvxPdfAhead exch put
      currentfile 0 (%flvx-end-of-fallback) /SubFileDecode filter flushfile
    } { pop } ifelse
  } {
    pop currentfile /ASCII85Decode filter flushfile
  } ifelse
} bind def
/flvxPdfDrawn {
  //flvxPdfPages {
    globaldict /flvxPdfAhead known { globaldict /flvxPdfAhead get 0 gt } { false } ifelse {
      globaldict /flvxPdfAhead 2 copy get 1 sub put
      currentfile 0 (%flvx-end-of-fallback) /SubFileDecode filter flushfile
    } if
  } if
} bind def
)";

// Links to places other prints of the job show (a workbook's other sheets): each place's
// first page is kept in global VM (in globaldict, which no restore takes back and every file
// of one job shares) as its print begins; a link to a place already printed goes at once, one
// to a place not yet printed waits there (its rectangle in default coordinates) and goes onto
// its own page (/SrcPg) when the place is printed; one whose place is never printed is never
// made. Only where pdfmark and globaldict are there; pages are counted from flvxBase. Each
// place is also a named destination of its name, which the links of a print distilled alone
// lead to (PlaceLinks::ownJob): a merge of such prints joins them.
constexpr char kPlaceLinks[] = R"(% links to places other files of the job print
/flvxCanLink {
  /pdfmark where { pop /globaldict where { pop true } { false } ifelse } { false } ifelse
} bind def
/flvxPlaces {
  globaldict /flvxPlaceDict known not {
    currentglobal true setglobal
    globaldict /flvxPlaceDict 20 dict put
    globaldict /flvxPendingDict 20 dict put
    setglobal
  } if
} bind def
/flvxLinkMark {
  3 dict begin /to exch def /r exch def /src exch def
  gsave initmatrix
  [ src null ne { /SrcPg src } if /Rect r /Border [0 0 0] /Page to
    /View [/XYZ null null null] /Subtype /Link /ANN pdfmark
  grestore
  end
} bind def
/flvxLinkTo {
  flvxCanLink {
    flvxPlaces
    3 dict begin /pg exch flvxBase add def /key exch def
    aload pop
    transform matrix defaultmatrix itransform 4 2 roll
    transform matrix defaultmatrix itransform 4 2 roll
    4 array astore /r exch def
    globaldict /flvxPlaceDict get key known {
      null r globaldict /flvxPlaceDict get key get flvxLinkMark
    } {
      currentglobal true setglobal
      globaldict /flvxPendingDict get key
      [ 2 index 2 index known { 2 index 2 index get aload pop } if
        [ pg r aload pop ] ]
      put
      setglobal
    } ifelse
    end
  } { pop pop pop } ifelse
} bind def
/flvxPlace {
  flvxCanLink {
    flvxPlaces
    2 dict begin /key exch def
    /pg flvxBase 1 add def
    globaldict /flvxPlaceDict get key pg put
    [ /Dest key /Page pg /View [/XYZ null null null] /DEST pdfmark
    globaldict /flvxPendingDict get key known {
      globaldict /flvxPendingDict get key get { aload pop 4 array astore pg flvxLinkMark } forall
      globaldict /flvxPendingDict get key undef
    } if
    end
  } { pop } ifelse
} bind def
)";

// The text of a run of glyphs, in marked content that Ghostscript's pdfwrite writes into the
// PDF as it is: "<FEFF...> flvxSpan" before the glyphs, "flvxSpanEnd" after them. Nothing
// where pdfmark is not there.
constexpr char kSpans[] = R"(% the text runs of glyphs stand for
/flvxSpan {
  /pdfmark where { pop [ /Span << /ActualText 5 -1 roll >> /BDC pdfmark } { pop } ifelse
} bind def
/flvxSpanEnd { /pdfmark where { pop [ /EMC pdfmark } if } bind def
)";

// Turns the span markers pdftops passed on into the pdfmarks with their texts (`texts` by
// number). Returns the number of spans placed.
int PlaceSpans(std::string& ps, const std::vector<std::string>& texts) {
  if (texts.empty()) return 0;
  static const std::regex begins(R"(^q\n\[7919 (\d+) (\d+)\] 7907 d\nQ\n)");
  static const std::string ends =
      std::string(kSpanMarkerHead) + "1] " + std::to_string(kSpanEnds) + " d\nQ\n";
  std::string out;
  out.reserve(ps.size() + ps.size() / 16);
  int placed = 0, open = 0;
  size_t pos = 0;
  for (size_t at = ps.find(kSpanMarkerHead); at != std::string::npos;
       at = ps.find(kSpanMarkerHead, at + 1)) {
    if (at > 0 && ps[at - 1] != '\n') continue;
    if (ps.compare(at, ends.size(), ends) == 0) {
      out.append(ps, pos, at - pos);
      if (open > 0) {
        out += "flvxSpanEnd\n";
        --open;
      }
      pos = at + ends.size();
      continue;
    }
    std::smatch m;
    const auto from = ps.cbegin() + static_cast<std::ptrdiff_t>(at);
    const auto to = ps.cbegin() + static_cast<std::ptrdiff_t>(std::min(ps.size(), at + 48));
    if (!std::regex_search(from, to, m, begins)) continue;
    const uint64_t n =
        (std::stoull(m[1].str()) - 1) * kSpanNumberBase + std::stoull(m[2].str()) - 1;
    if (n >= texts.size()) continue;
    out.append(ps, pos, at - pos);
    out += "<FEFF" + HexBytes(texts[n]) + "> flvxSpan\n";
    pos = at + static_cast<size_t>(m.length(0));
    ++placed;
    ++open;
  }
  if (placed == 0) return 0;
  out.append(ps, pos, std::string::npos);
  const size_t procset = out.find("\n/pdfMakeFont16 {");
  if (procset == std::string::npos) Fail("pdftops wrote a prolog of an unknown form");
  out.insert(procset + 1, kSpans);
  ps = std::move(out);
  return placed;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The code points of UTF-16BE bytes (an unpaired surrogate stands for itself).
std::vector<char32_t> CodePointsOfUtf16(const std::string& bytes) {
  std::vector<char32_t> out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit =
        (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = (static_cast<unsigned char>(bytes[i + 2]) << 8) |
                           static_cast<unsigned char>(bytes[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    out.push_back(unit);
  }
  return out;
}

// The glyph name that by the standard naming rules means the character: uniXXXX, uXXXXX.
std::string GlyphNameOf(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, c < 0x10000 ? "uni%04X" : "u%05X", static_cast<unsigned>(c));
  return name;
}

// A font block of pdftops: "/F<num>_<gen> /<base font> sx sy", "[ /names... ]", "pdfMakeFont".
struct FontBlock {
  std::pair<int, int> ref;
  std::string base;
  size_t start, names, close, call;  // the header, the array's "[", its "]\n", "pdfMakeFont\n"
};

std::vector<FontBlock> FontBlocks(const std::string& ps, size_t from) {
  static const std::regex header(R"(^/F(\d+)_(\d+) /(\S+) [-\d.]+ [-\d.]+$)");
  std::vector<FontBlock> blocks;
  size_t lineStart = from;
  while (lineStart < ps.size()) {
    size_t lineEnd = ps.find('\n', lineStart);
    if (lineEnd == std::string::npos) break;
    std::smatch m;
    std::string line;
    if (ps.compare(lineStart, 2, "/F") == 0) line = ps.substr(lineStart, lineEnd - lineStart);
    if (line.empty() || !std::regex_match(line, m, header) || lineEnd + 1 >= ps.size() ||
        ps[lineEnd + 1] != '[') {
      lineStart = lineEnd + 1;
      continue;
    }
    const size_t close = ps.find("]\n", lineEnd + 1);
    if (close == std::string::npos) break;
    const size_t call = close + 2;
    if (ps.compare(call, 12, "pdfMakeFont\n") == 0)
      blocks.push_back({{std::stoi(m[1].str()), std::stoi(m[2].str())},
                        m[3].str(),
                        lineStart,
                        lineEnd + 1,
                        close,
                        call});
    lineStart = call;
  }
  return blocks;
}

// Adds GlyphNames2Unicode to every pdfMakeFont block whose font has a /ToUnicode. Returns
// the number of blocks changed.
int MapFonts(std::string& ps, const PdfFacts& facts) {
  const size_t procset = ps.find("\n/pdfMakeFont16 {");
  if (procset == std::string::npos) Fail("pdftops wrote a prolog of an unknown form");
  std::string out;
  out.reserve(ps.size() + ps.size() / 8);
  out.append(ps, 0, procset + 1);
  out.append(kMakeFontU);
  size_t pos = procset + 1;
  int mapped = 0;
  for (const FontBlock& block : FontBlocks(ps, procset + 1)) {
    auto font = facts.fonts.find(block.ref);
    if (font == facts.fonts.end()) continue;
    const UnicodeMap& unicode = font->second.unicode;
    // The encoding: code -> glyph name.
    std::vector<std::string> names;
    const std::string array = ps.substr(block.names + 1, block.close - block.names - 1);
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
    // Ghostscript writes no /ToUnicode for a font whose glyphs it finds by name when all their
    // names are standard ones (the names say it all), nor when one of its values is longer
    // than one UTF-16 unit (a ligature's letters). Where it can, the glyphs get names of
    // their own; where it cannot, the names alone must say it: a glyph drawn for two texts
    // gets a name of the second's character.
    bool longValues = false;
    for (size_t code = 0; code < names.size(); ++code) {
      auto u = unicode.find(static_cast<uint32_t>(code));
      if (u != unicode.end() && u->second.size() > 2) longValues = true;
    }
    const bool ownNames = font->second.namedGlyphs && !longValues;
    // The code whose meaning a glyph name keeps where several codes draw that glyph: one whose
    // text is several characters (a ligature's standard name reads as its letters), else the
    // first; the other meanings get names of their own.
    std::map<std::string, size_t> keeper;
    for (size_t code = 0; code < names.size(); ++code) {
      auto u = unicode.find(static_cast<uint32_t>(code));
      if (u == unicode.end() || u->second.empty() || names[code] == ".notdef") continue;
      auto [k, added] = keeper.emplace(names[code], code);
      if (!added && unicode.at(static_cast<uint32_t>(k->second)).size() <= 2 &&
          u->second.size() > 2)
        k->second = code;
    }
    std::set<std::string> taken(names.begin(), names.end());
    std::string entries, aliases;
    std::set<std::string> listed;                // glyph names in `entries`
    std::map<std::string, std::string> madeFor;  // second name -> the glyph's own
    bool renamed = false;
    for (size_t code = 0; code < names.size(); ++code) {
      auto u = unicode.find(static_cast<uint32_t>(code));
      const std::string name = names[code];
      if (u == unicode.end() || u->second.empty() || name.empty()) continue;
      // The fallback glyph drawn for a character (a symbol font's) takes a name of its own:
      // Ghostscript gives .notdef no meaning.
      const bool fallback = name == ".notdef";
      const size_t kept = fallback ? code : keeper.at(name);
      const bool conflict =
          fallback || (kept != code && unicode.at(static_cast<uint32_t>(kept)) != u->second);
      const std::vector<char32_t> chars = CodePointsOfUtf16(u->second);
      // Names alone say what the glyphs mean where Ghostscript leaves out the /ToUnicode: a
      // character's own name, or a ligature's standard name.
      const bool byName = font->second.namedGlyphs && longValues;
      std::string alias;
      if (ownNames || fallback) {
        alias =
            (fallback ? "notdef" : name) + ".c" + HexBytes(std::string(1, static_cast<char>(code)));
      } else if (byName ? chars.size() == 1 : conflict) {
        alias = chars.size() == 1 ? GlyphNameOf(chars[0]) : name + ".u" + HexBytes(u->second);
        if (alias == name) alias.clear();
      }
      if (!alias.empty()) {
        // A second name of the glyph, unless it names another glyph already.
        const auto made = madeFor.find(alias);
        if ((made != madeFor.end() && made->second != name) ||
            (made == madeFor.end() && taken.count(alias)))
          alias = name + ".c" + HexBytes(std::string(1, static_cast<char>(code)));
        if (madeFor.emplace(alias, name).second) {
          taken.insert(alias);
          aliases += "/" + alias + " /" + name + "\n";
        }
        if (listed.insert(alias).second)
          entries += "/" + alias + " <" + HexBytes(u->second) + ">\n";
        names[code] = alias;
        renamed = true;
        continue;
      }
      if (!listed.insert(name).second) continue;
      entries += "/" + name + " <" + HexBytes(u->second) + ">\n";
    }
    if (entries.empty()) continue;
    out.append(ps, pos, block.names - pos);
    if (renamed) {
      out += "[";
      for (size_t code = 0; code < names.size(); ++code)
        out += (code % 8 == 0 && code > 0 ? "\n  /" : "/") + names[code];
      out += "]\n";
    } else {
      out.append(ps, block.names, block.call - block.names);
    }
    out.append("<<\n" + entries + ">>\n<<\n" + aliases + ">> flvxMakeFontU\n");
    pos = block.call + 12;
    ++mapped;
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

// A place in the document. Its page is counted from this file's first page: `flvxBase` is
// the number of pages the device had put out when that page began (its PageCount, read once
// there), so that the mark still points into this file's pages when the file is distilled
// after others into one PDF; 0 where the device has no PageCount.
std::string DestinationMark(const Destination& to) {
  return "/Page " + std::to_string(to.page) + " flvxBase add /View [" + to.view + "]";
}

// Set at the start of the first page, in the prolog's dictionary (pages have no save level).
constexpr char kPageBase[] =
    "xpdf /flvxBase currentpagedevice /PageCount 2 copy known { get } { pop pop 0 } ifelse "
    "put\n";

// A place as a PostScript name: "flvx." and a 64-bit FNV-1a hash of its text in hex.
std::string PlaceName(const std::string& place) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : place) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("/flvx.") + buf;
}

// The marks of the links of page `page` (from 1).
std::string LinkMarks(const std::vector<Link>& links, int page) {
  std::string out;
  for (const Link& l : links) {
    if (l.toPlace && l.named) {
      out += "/pdfmark where { pop [ /Rect [" + Number(l.x1) + " " + Number(l.y1) + " " +
             Number(l.x2) + " " + Number(l.y2) + "] /Border [0 0 0] /Dest " + PlaceName(l.place) +
             " /Subtype /Link /ANN pdfmark } if\n";
      continue;
    }
    if (l.toPlace) {
      out += "[" + Number(l.x1) + " " + Number(l.y1) + " " + Number(l.x2) + " " + Number(l.y2) +
             "] " + PlaceName(l.place) + " " + std::to_string(page) + " flvxLinkTo\n";
      continue;
    }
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

// The host path of a file address ("file:///a/b%20c#x" -> "/a/b c"), with what follows it
// ("#x"), by the office's own reading of file addresses; nothing for any other address.
std::optional<std::pair<std::string, std::string>> FileAddress(const std::string& uri) {
  if (!uri.starts_with("file:")) return std::nullopt;
  const size_t tail = uri.find_first_of("#?");
  rtl::OUString path;
  if (osl::FileBase::getSystemPathFromFileURL(FromUtf8(uri.substr(0, tail)), path) !=
      osl::FileBase::E_None)
    return std::nullopt;
  return std::pair{ToUtf8(path), tail == std::string::npos ? "" : uri.substr(tail)};
}

// A relative path as an address: each of its names escaped as an address's segment.
std::string RelativeAddress(const fs::path& path) {
  std::string out;
  for (const fs::path& name : path) {
    const rtl::OUString segment =
        rtl::Uri::encode(FromUtf8(name.string()), rtl_UriCharClassPchar, rtl_UriEncodeCheckEscapes,
                         RTL_TEXTENCODING_UTF8);
    out += (out.empty() ? "" : "/") + ToUtf8(segment);
  }
  return out;
}

// Links to files of this machine, as PlaceLinks::document says. `placing`: the caller
// places links into the document itself (a workbook's sheets), so those are left to it.
void SettleFileLinks(std::vector<std::vector<Link>>& pages, const std::string& document,
                     bool placing) {
  const fs::path root = fs::weakly_canonical(plat::Root());
  const fs::path doc = document.empty() ? fs::path() : fs::weakly_canonical(document);
  const int count = static_cast<int>(pages.size());
  for (int page = 1; page <= count; ++page) {
    std::vector<Link>& links = pages[static_cast<size_t>(page - 1)];
    std::erase_if(links, [&](Link& link) {
      if (link.uri.empty()) return false;
      std::string tail;
      fs::path target;
      if (link.uri.starts_with("#")) {
        tail = link.uri;  // the office's own form of a jump inside the document
        target = doc;
      } else if (const auto file = FileAddress(link.uri)) {
        target = fs::weakly_canonical(file->first);
        tail = file->second;
      } else {
        return false;
      }
      if (!doc.empty() && target == doc) {
        if (placing) return false;
        // A slide's jump ("#action?jump=nextslide") leads to that page of this print.
        static const std::map<std::string, std::function<int(int, int)>> kJumps = {
            {"#action?jump=nextslide", [](int at, int) { return at + 1; }},
            {"#action?jump=previousslide", [](int at, int) { return at - 1; }},
            {"#action?jump=firstslide", [](int, int) { return 1; }},
            {"#action?jump=lastslide", [](int, int last) { return last; }},
        };
        const auto jump = kJumps.find(tail);
        const int to = jump == kJumps.end() ? 0 : jump->second(page, count);
        if (to < 1 || to > count) return true;
        link.uri.clear();
        link.to = {to, "/Fit"};
        return false;
      }
      if (link.uri.starts_with("#")) return true;  // a place in a document not known here
      const auto [inRoot, rootEnd] = std::mismatch(root.begin(), root.end(), target.begin());
      if (inRoot != root.end()) return false;  // a file outside the root keeps its address
      if (doc.empty()) return true;
      link.uri = RelativeAddress(target.lexically_relative(doc.parent_path())) + tail;
      return false;
    });
  }
}

PostScriptReport PdfToPostScript(const std::string& hostPdf, const std::string& hostPs,
                                 double timeoutSeconds, const PlaceLinks* places,
                                 double pageSeconds) {
  PostScriptReport report;
  const fs::path target = fs::absolute(hostPs);
  std::error_code ec;
  if (!fs::is_directory(target.parent_path(), ec))
    Fail("the folder of " + hostPs + " does not exist");
  PdfFacts facts = ReadPdf(hostPdf);

  WorkFolder work;
  const std::vector<std::string> options = {"-level3", "-origpagesizes"};
  // pdftops reads the PDF with the text of its spans as markers (its fonts and links then
  // read from that file, whose objects are numbered anew); a page that carries its own PDF
  // carries the export's page as it is.
  std::string input = hostPdf;
  const fs::path marked = work.path / "spans.pdf";
  const std::vector<std::string> spanTexts = MarkSpans(hostPdf, marked);
  if (!spanTexts.empty()) {
    input = marked.string();
    facts = ReadPdf(input);
  }
  // pdftops draws a page with transparency as one image over the page (the fallback for
  // interpreters other than Ghostscript), and with "-rasterize never" as vectors and text.
  const int pageCount = static_cast<int>(facts.sizes.size());
  timeoutSeconds += pageCount * std::max(0.0, pageSeconds);  // a long print takes longer
  const auto first = std::find(facts.transparent.begin(), facts.transparent.end(), true);
  const bool mayFlatten = first != facts.transparent.end();
  std::vector<PdfToPsRun> runs;
  const fs::path vectorFile = work.path / "vector.ps";
  const PdfToPsRun vectorRun = {
      {"-rasterize", "never", input, vectorFile.string()}, "pdftops-vector", vectorFile, 1};
  if (mayFlatten) {
    // The images are the slow part: the pages from the first to the last that may draw
    // transparency go to several runs at once, the vectors to another.
    runs.push_back(vectorRun);
    const int from = static_cast<int>(first - facts.transparent.begin()) + 1;
    const int to =
        static_cast<int>(facts.transparent.rend() -
                         std::find(facts.transparent.rbegin(), facts.transparent.rend(), true));
    const int parts = std::min(kFallbackRuns, to - from + 1);
    for (int k = 0; k < parts; ++k) {
      const int a = from + (to - from + 1) * k / parts;
      const int b = from + (to - from + 1) * (k + 1) / parts - 1;
      const fs::path out = work.path / ("raster" + std::to_string(k) + ".ps");
      runs.push_back({{"-r", std::to_string(kFallbackDpi), "-f", std::to_string(a), "-l",
                       std::to_string(b), input, out.string()},
                      "pdftops-" + std::to_string(k),
                      out,
                      a});
    }
  } else {
    const fs::path out = work.path / "raster.ps";
    runs.push_back({{"-r", std::to_string(kFallbackDpi), input, out.string()}, "pdftops", out, 1});
  }
  // While pdftops runs: each run of pages that may draw transparency as a PDF of its own.
  // pdftops is timed from the first run's start to the last one's end.
  std::optional<plat::EngineTimer> pdftops(std::in_place, "pdftops");
  std::vector<std::future<void>> running = StartPdfToPs(runs, options, work.path, timeoutSeconds);
  QPDF source;
  std::vector<QPDFPageObjectHelper> sourcePages;
  // The exported PDF read by qpdf, for pages to be written alone (Ghostscript draws them
  // from their PDF, whose marked content it does not keep).
  auto readSource = [&] {
    try {
      source.setSuppressWarnings(true);
      source.processFile(hostPdf.c_str());
      source.pushInheritedAttributesToPage();
      sourcePages = QPDFPageDocumentHelper(source).getAllPages();
    } catch (const std::exception& e) {
      Fail(std::string("the exported PDF cannot be read (") + e.what() + ")");
    }
    if (static_cast<int>(sourcePages.size()) != pageCount) Fail("the PDF changed while read");
  };
  std::map<std::pair<size_t, size_t>, RunPdf> runPdfs;  // by {first index, count}
  auto writeRun = [&](std::pair<size_t, size_t> run) {
    if (runPdfs.count(run) != 0) return;
    try {
      runPdfs[run] = PagesPdf(sourcePages, run.first, run.second);
    } catch (const std::exception& e) {
      Fail("page " + std::to_string(run.first + 1) + " cannot be written alone (" + e.what() + ")");
    }
  };
  try {
    if (mayFlatten) {
      readSource();
      for (const auto& run : Runs(facts.transparent, facts.links))
        writeRun(run);
    }
  } catch (...) {
    try {
      WaitForPdfToPs(running);
    } catch (...) {
    }
    throw;
  }
  WaitForPdfToPs(running);
  pdftops.reset();

  // The flattened pages' images, by page.
  std::string whole;  // the one run over the whole document, when that is all there is
  std::vector<std::string> images(static_cast<size_t>(pageCount));
  for (const PdfToPsRun& run : runs) {
    if (run.name == vectorRun.name) continue;
    std::string raster = ReadFile(run.out);
    const std::vector<PageSpan> rasterPages = Pages(raster);
    for (size_t k = 0; k < rasterPages.size(); ++k) {
      const size_t i = static_cast<size_t>(run.first - 1) + k;
      if (i >= images.size()) Fail("pdftops wrote more pages than the PDF has");
      if (!Flattened(raster, rasterPages[k])) continue;
      images[i] = raster.substr(rasterPages[k].body, rasterPages[k].end - rasterPages[k].body);
      ++report.flattenedPages;
    }
    if (!mayFlatten) whole = std::move(raster);
  }

  std::string ps;
  if (report.flattenedPages == 0 && !mayFlatten) {
    ps = std::move(whole);
  } else if (report.flattenedPages == 0) {
    ps = ReadFile(vectorFile);  // nothing drawn as an image: the same as pdftops' own choice
  } else {
    if (!mayFlatten) {
      const plat::EngineTimer timer("pdftops");
      running = StartPdfToPs({vectorRun}, options, work.path, timeoutSeconds);
      WaitForPdfToPs(running);
    }
    std::string vector = ReadFile(vectorFile);
    const std::vector<PageSpan> vectorPages = Pages(vector);
    if (static_cast<int>(vectorPages.size()) != pageCount)
      Fail("pdftops wrote " + std::to_string(vectorPages.size()) + " pages of a PDF of " +
           std::to_string(pageCount));
    if (!mayFlatten) {
      // pdftops flattened a page the PDF's resources did not show as transparent.
      readSource();
    }
    // The first page of a run carries the run's PDF; Ghostscript draws all of its pages
    // there, and the later pages of the run then only skip their fallback.
    std::vector<bool> flattened(images.size());
    for (size_t i = 0; i < images.size(); ++i)
      flattened[i] = !images[i].empty();
    std::vector<size_t> runOf(images.size());  // the run's page count at its first page, else 0
    for (const auto& run : Runs(flattened, facts.links)) {
      writeRun(run);
      runOf[run.first] = run.second;
    }
    constexpr char kShowPage[] = "showpage\n";
    size_t pos = 0;
    for (size_t i = 0; i < vectorPages.size(); ++i) {
      if (images[i].empty()) continue;
      ps.append(vector, pos, vectorPages[i].body - pos);
      if (runOf[i] != 0) {
        const RunPdf& run = runPdfs.at({i, runOf[i]});
        ps.append(std::string("<< /NEWPDF ") + (run.cReader ? "true" : "false") +
                  " /DetectDuplicateImages " + (run.manyMasked ? "false" : "true") + " >>\n");
        ps.append("flvxPdfPage\n");
        ps.append(Ascii85(run.bytes));
      } else {
        ps.append("flvxPdfDrawn\n");
      }
      ps.append(vector, vectorPages[i].body, vectorPages[i].end - vectorPages[i].body);
      ps.append("% the page as flattened, drawn over its own text\n");
      ps.append(images[i]);
      ps.append(kShowPage);
      ps.append("%flvx-end-of-fallback\n");
      pos = vectorPages[i].end + std::strlen(kShowPage);
    }
    ps.append(vector, pos, std::string::npos);
    const size_t procset = ps.find("\n/pdfMakeFont16 {");
    if (procset == std::string::npos) Fail("pdftops wrote a prolog of an unknown form");
    ps.insert(procset + 1, kPdfPage);
  }
  report.spans = PlaceSpans(ps, spanTexts);
  report.fontsMapped = MapFonts(ps, facts);
  ExactPaper(ps, facts.sizes);

  SettleFileLinks(facts.links, places ? places->document : "", places && places->placeOf);
  // Web links that lead to what other prints of the job show become links to those places.
  const bool placed = places && (!places->here.empty() || places->placeOf);
  if (places && places->placeOf) {
    for (std::vector<Link>& links : facts.links) {
      for (Link& link : links) {
        if (link.uri.empty()) continue;
        const std::optional<std::string> place = places->placeOf(link.uri, link.text);
        if (!place) continue;
        link.toPlace = true;
        link.place = *place;
        link.named = places->ownJob && *place != places->here;
      }
      std::erase_if(links, [](const Link& l) { return l.toPlace && l.place.empty(); });
    }
  }
  if (placed) {
    const size_t procset = ps.find("\n/pdfMakeFont16 {");
    if (procset == std::string::npos) Fail("pdftops wrote a prolog of an unknown form");
    ps.insert(procset + 1, kPlaceLinks);
  }

  // The links, at the start of each page (the PDF's own page coordinates are in force).
  const std::vector<PageSpan> pages = Pages(ps);
  // Whether a mark names a page of this file: then the first page reads where the file begins.
  bool pagesNamed = !facts.outline.empty() || placed;
  for (const std::vector<Link>& links : facts.links)
    for (const Link& l : links)
      pagesNamed = pagesNamed || (l.uri.empty() && !l.toPlace);
  report.pages = static_cast<int>(pages.size());
  std::string withLinks;
  withLinks.reserve(ps.size() + 1024);
  size_t pos = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const bool hasLinks = i < facts.links.size() && !facts.links[i].empty();
    const bool outline = i == 0 && !facts.outline.empty();
    const bool place = i == 0 && places && !places->here.empty();
    if (!hasLinks && !outline && !place && !(i == 0 && pagesNamed)) continue;
    withLinks.append(ps, pos, pages[i].body - pos);
    if (i == 0 && pagesNamed) withLinks.append(kPageBase);
    // The first page is where links to what this print shows lead.
    if (place) withLinks.append(PlaceName(places->here) + " flvxPlace\n");
    // The outline goes with the first page; its entries name their pages counted from it.
    if (outline) withLinks.append(OutlineMarks(facts.outline));
    if (hasLinks) withLinks.append(LinkMarks(facts.links[i], static_cast<int>(i) + 1));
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
