// A library object for the build run's tests: every member the run calls records its call as
// one line and does what the test scripted for its source. A conversion writes its target
// (a small text file naming the source) unless the source is scripted to fail or to write
// nothing; the merge writes the inputs' texts one per line, in order. Members the run does
// not call raise the library's "not built yet" error, as the real class does.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/error.h"
#include "corvane/identity.h"
#include "vornelle_base.h"
#include "win/files.h"
#include "win/path.h"

namespace flvx::testing {

// Replaces the conversion library with an object whose results a test decides beforehand and whose
// calls it can read afterwards. Each conversion hands its arguments to Record, which appends a
// line to calls, and then goes through Convert, which checks the source, runs onConvert and leaves
// the writing to Act. Act looks its key up in scripts and then writes, raises or returns. The
// merge, printing, links, password, upload and open members skip Convert and call Act under their
// own names. Recording comes first, so a call that raises is in calls too. Scripts and hooks must
// be set before the call they are to affect.
class FakeVornelle : public corvane::VornelleBase {
 public:
  // Raise throws before any work is done. Nothing returns normally with the work left out, so the
  // caller sees a success that left no target behind.
  enum class Outcome { Write, Raise, Nothing };
  struct Script {
    // Write as the default makes an entry that was merely created by scripts[key] act like no
    // entry at all.
    Outcome outcome = Outcome::Write;
    // Read together with the description only when the outcome is Raise.
    int32_t number = 0;
    std::string description;
  };

  // Registers a new fake as the library's class; the test keeps the pointer.
  static std::shared_ptr<FakeVornelle> Register() {
    auto fake = std::make_shared<FakeVornelle>();
    // The lambda holds its own shared_ptr and returns it at each call, so everything made through
    // this factory is the one object whose calls and scripts the test holds.
    plat::RegisterFactory(
        corvane::kProgId, [fake]() -> plat::ObjectRef { return fake; }, corvane::kClsidVornelle);
    return fake;
  }

  // In the order of the calls, for example "CreateLinksInPDF(C:\out.pdf, pw)". Nothing in this
  // class empties the list.
  std::vector<std::string> calls;
  // Keys must match to the letter, case included. An entry is not used up: it applies to each
  // later call with that key until the test replaces it.
  std::map<std::string, Script> scripts;  // by source (or member name for the tasks)
  std::function<void()> onMerge;          // runs inside the merge call
  // Runs inside a conversion, before its target is written, with the source: as the real
  // library yields to the message loop while it waits, the user can act meanwhile.
  std::function<void(const std::string&)> onConvert;

  // For a conversion the key is the source just as the run passes it; for the merge and the tasks
  // it is the member's name, such as "PrintPDF". An earlier script for the key is overwritten.
  void Fail(const std::string& key, int32_t number, const std::string& description) {
    scripts[key] = {Outcome::Raise, number, description};
  }
  // The call is still recorded, and a conversion's source must still exist. A file already
  // standing at the target stays as it is.
  void WriteNothing(const std::string& key) { scripts[key] = {Outcome::Nothing, 0, ""}; }

  // Neither this nor the setter below goes through Record, so a test comparing all of calls does
  // not have to expect them.
  std::string AcrobatVersion() override { return "6.0"; }
  void put_TempFilePath(std::string) override {}

  void CreatePDFfromImageFile(plat::ByRef<std::string> pdf, plat::ByRef<std::string> image,
                              plat::ByRef<std::string> title, plat::ByRef<std::string> author,
                              plat::ByRef<std::string> subject,
                              plat::ByRef<std::string> keywords) override {
    Record("CreatePDFfromImageFile", {*pdf, *image, *title, *author, *subject, *keywords});
    // Convert takes the source first and the target second, the reverse of this member's
    // parameters. Exchanged, the target would be checked for existence and the source written
    // over.
    Convert(*image, *pdf);
  }
  void CreatePDFfromWord(plat::ByRef<std::string> pdf, plat::ByRef<std::string> doc,
                         plat::ByRef<std::string> password, plat::ByRef<std::string> write,
                         plat::ByRef<std::string> pages, plat::ByRef<bool> landscape,
                         plat::ByRef<bool> footer, plat::ByRef<bool> header,
                         plat::ByRef<int32_t> alignment, plat::ByRef<bool> firstPage,
                         plat::ByRef<std::string> distiller, plat::ByRef<bool> show,
                         plat::ByRef<bool> spool, plat::ByRef<std::string> jobOptions,
                         plat::ByRef<bool> security) override {
    // The texts follow the order of the parameters, so two values given in the wrong places change
    // the line.
    Record("CreatePDFfromWord", {*pdf, *doc, *password, *write, *pages, B(*landscape), B(*footer),
                                 B(*header), N(*alignment), B(*firstPage), *distiller, B(*show),
                                 B(*spool), *jobOptions, B(*security)});
    // Only the document's path is the key; pages, passwords and flags have no influence on the
    // outcome.
    Convert(*doc, *pdf);
  }
  void CreatePDFfromExcel(plat::ByRef<std::string> pdf, plat::ByRef<std::string> book,
                          plat::ByRef<plat::Variant> sheet, plat::ByRef<std::string> range,
                          plat::ByRef<std::string> password, plat::ByRef<std::string> write,
                          plat::ByRef<bool> grid, plat::ByRef<bool> landscape,
                          plat::ByRef<std::string> header, plat::ByRef<int32_t> headerAlign,
                          plat::ByRef<std::string> footer, plat::ByRef<int32_t> footerAlign,
                          plat::ByRef<double> top, plat::ByRef<double> left,
                          plat::ByRef<double> right, plat::ByRef<double> bottom,
                          plat::ByRef<double> headerMargin, plat::ByRef<double> footerMargin,
                          plat::ByRef<int32_t> firstPage, plat::ByRef<std::string> distiller,
                          plat::ByRef<bool> show, plat::ByRef<bool> spool,
                          plat::ByRef<std::string> jobOptions,
                          plat::ByRef<bool> security) override {
    // The six margins shrink to one text through D, so the 24 parameters give 19 texts in the
    // line.
    Record("CreatePDFfromExcel",
           {*pdf, *book, V(*sheet), *range, *password, *write, B(*grid), B(*landscape), *header,
            N(*headerAlign), *footer, N(*footerAlign),
            D(*top, *left, *right, *bottom, *headerMargin, *footerMargin), N(*firstPage),
            *distiller, B(*show), B(*spool), *jobOptions, B(*security)});
    Convert(*book, *pdf);
  }
  void CreatePDFfromMultiExcel(plat::ByRef<std::string> pdf, plat::ByRef<std::string> book,
                               plat::ByRef<plat::Variant> sheets, plat::ByRef<plat::Variant> ranges,
                               plat::ByRef<std::string> password, plat::ByRef<std::string> write,
                               plat::ByRef<bool> grid, plat::ByRef<plat::Variant> landscape,
                               plat::ByRef<std::string> header, plat::ByRef<int32_t> headerAlign,
                               plat::ByRef<std::string> footer, plat::ByRef<int32_t> footerAlign,
                               plat::ByRef<double> top, plat::ByRef<double> left,
                               plat::ByRef<double> right, plat::ByRef<double> bottom,
                               plat::ByRef<double> headerMargin, plat::ByRef<double> footerMargin,
                               plat::ByRef<plat::Variant> firstPages,
                               plat::ByRef<std::string> distiller, plat::ByRef<bool> show,
                               plat::ByRef<bool> spool, plat::ByRef<bool> security) override {
    // Sheets, ranges, landscape and first pages are variants here and may each be an array, hence
    // V where the single-sheet member uses plain texts, B or N. This member has no job options, so
    // the line is one text shorter, 18.
    Record("CreatePDFfromMultiExcel",
           {*pdf, *book, V(*sheets), V(*ranges), *password, *write, B(*grid), V(*landscape),
            *header, N(*headerAlign), *footer, N(*footerAlign),
            D(*top, *left, *right, *bottom, *headerMargin, *footerMargin), V(*firstPages),
            *distiller, B(*show), B(*spool), B(*security)});
    // One call covers all sheets of the book, so one script and one target stand for them
    // together.
    Convert(*book, *pdf);
  }
  void CreatePDFfromPowerPoint(plat::ByRef<std::string> pdf, plat::ByRef<std::string> doc,
                               plat::ByRef<int32_t> start, plat::ByRef<int32_t> end,
                               plat::ByRef<bool> horizontal, plat::ByRef<std::string> distiller,
                               plat::ByRef<bool> show, plat::ByRef<bool> spool,
                               plat::ByRef<std::string> jobOptions,
                               plat::ByRef<bool> security) override {
    // Slide numbers are recorded as given, with no range check: -1 shows as -1.
    Record("CreatePDFfromPowerPoint", {*pdf, *doc, N(*start), N(*end), B(*horizontal), *distiller,
                                       B(*show), B(*spool), *jobOptions, B(*security)});
    Convert(*doc, *pdf);
  }
  void CreatePDFfromTextFile3(plat::ByRef<std::string> pdf, plat::ByRef<std::string> text,
                              plat::ByRef<std::string> distiller,
                              plat::ByRef<bool> close) override {
    Record("CreatePDFfromTextFile3", {*pdf, *text, *distiller, B(*close)});
    Convert(*text, *pdf);
  }
  void CreatePDFfromCrystalReport(plat::ByRef<std::string> pdf, plat::ByRef<std::string> report,
                                  plat::ByRef<std::string> distiller,
                                  plat::ByRef<bool> close) override {
    Record("CreatePDFfromCrystalReport", {*pdf, *report, *distiller, B(*close)});
    Convert(*report, *pdf);
  }
  void CreatePDFfromAutoCAD(plat::ByRef<std::string> pdf, plat::ByRef<std::string> dwg,
                            plat::ByRef<plat::Variant> layout, std::string writer,
                            plat::ByRef<bool> close) override {
    // The writer comes by value and needs no dereference, unlike the ByRef arguments around it.
    Record("CreatePDFfromAutoCAD", {*pdf, *dwg, V(*layout), writer, B(*close)});
    Convert(*dwg, *pdf);
  }
  void CreatePDFfromMultiAutoCAD(plat::ByRef<std::string> pdf, plat::ByRef<std::string> dwg,
                                 plat::ByRef<plat::Variant> layouts, std::string writer,
                                 plat::ByRef<bool> close) override {
    Record("CreatePDFfromMultiAutoCAD", {*pdf, *dwg, V(*layouts), writer, B(*close)});
    Convert(*dwg, *pdf);
  }
  void CreatePDFfromAccessReport(plat::ByRef<std::string> pdf, plat::ByRef<std::string> db,
                                 plat::ByRef<std::string> report, plat::ByRef<std::string> password,
                                 plat::ByRef<std::string> filter, plat::ByRef<std::string> where,
                                 std::string writer, plat::ByRef<bool> close) override {
    Record("CreatePDFfromAccessReport",
           {*pdf, *db, *report, *password, *filter, *where, writer, B(*close)});
    // The key is the database, not the report: two reports of one database share a script, and
    // both targets hold the database's path.
    Convert(*db, *pdf);
  }
  void CreatePDFfromMultiAccessReport(plat::ByRef<std::string> pdf, plat::ByRef<std::string> db,
                                      plat::ByRef<plat::Variant> reports,
                                      plat::ByRef<std::string> password, std::string writer,
                                      plat::ByRef<bool> close) override {
    // The report names show as a list, such as ('A', 'B'), inside the recorded line.
    Record("CreatePDFfromMultiAccessReport",
           {*pdf, *db, V(*reports), *password, writer, B(*close)});
    Convert(*db, *pdf);
  }
  void CreatePDFfromWebPage(plat::ByRef<std::string> url, plat::ByRef<std::string> pdf,
                            plat::ByRef<bool> hide, plat::ByRef<int16_t> secs) override {
    // The address comes before the target here, the other way round from the other conversions,
    // and the recorded line keeps that order.
    Record("CreatePDFfromWebPage", {*url, *pdf, B(*hide), N(*secs)});
    Convert(*url, *pdf);
  }

  void CreatePDFfromMultiPDF(plat::ByRef<std::string> pdf,
                             plat::ByRef<plat::Variant> files) override {
    Record("CreatePDFfromMultiPDF", {*pdf, V(*files)});
    // Runs after the call is recorded but before Act reads the scripts and before an input is
    // opened, so the hook can still remove an input or make this very merge fail.
    if (onMerge) onMerge();
    Act("CreatePDFfromMultiPDF", [&] {
      // Opened before the inputs are looked at, so the target is made even if none of them exists.
      plat::TextFile out(*pdf, plat::TextFile::Mode::kOutput);
      for (const plat::Variant& f : files->Array().items()) {
        // A missing input is passed over without an error. Of three inputs with the second
        // missing, the target gets the lines of the first and the third.
        if (!plat::FileExists(f.ToString())) continue;
        plat::TextFile in(f.ToString(), plat::TextFile::Mode::kInput);
        // A target written by Convert holds one line, its source, so after a merge of such files
        // the result reads as the list of sources in merge order.
        while (!in.Eof())
          out.PrintLine(in.LineInput());
      }
    });
  }
  void PrintPDF(plat::ByRef<std::string> pdf, plat::ByRef<std::string> printer,
                plat::ByRef<bool> silent, plat::ByRef<int32_t> first, plat::ByRef<int32_t> last,
                plat::ByRef<std::string> password) override {
    Record("PrintPDF", {*pdf, *printer, B(*silent), N(*first), N(*last), *password});
    // With no work to do, Act serves only to raise a scripted error; Write and Nothing come to the
    // same.
    Act("PrintPDF", [] {});
  }
  void CreateLinksInPDF(plat::ByRef<std::string> pdf, plat::ByRef<std::string> password) override {
    Record("CreateLinksInPDF", {*pdf, *password});
    Act("CreateLinksInPDF", [] {});
  }
  void SetOpenPassword(plat::ByRef<std::string> pdf, plat::ByRef<std::string> password) override {
    Record("SetOpenPassword", {*pdf, *password});
    Act("SetOpenPassword", [] {});
  }
  void UploadFile(plat::ByRef<plat::ObjectRef> inet, plat::ByRef<std::string> host,
                  plat::ByRef<std::string> directory, plat::ByRef<std::string> local,
                  plat::ByRef<std::string> remote, plat::ByRef<std::string> user,
                  plat::ByRef<std::string> password) override {
    // The control has no text of its own, so only whether one was passed is recorded.
    Record("UploadFile", {inet->get() ? "control" : "Nothing", *host, *directory, *local, *remote,
                          *user, *password});
    Act("UploadFile", [] {});
  }
  void OpenPDF(plat::ByRef<std::string> pdf, plat::ByRef<std::string> bookmark,
               plat::ByRef<int32_t> page, int32_t readType,
               plat::ByRef<std::string> password) override {
    Record("OpenPDF", {*pdf, *bookmark, N(*page), N(readType), *password});
    Act("OpenPDF", [] {});
  }

 private:
  static std::string B(bool b) { return b ? "True" : "False"; }
  // The 64-bit parameter takes both the int32_t arguments and the int16_t seconds of the web page
  // member without loss.
  static std::string N(int64_t n) { return std::to_string(n); }
  // One margin other than 0 is enough for "margins set"; the line does not tell which one or how
  // large.
  static std::string D(double a, double b, double c, double d, double e, double f) {
    return a == 0 && b == 0 && c == 0 && d == 0 && e == 0 && f == 0 ? "margins 0" : "margins set";
  }
  // A variant as a test reads it: arrays as (a, b), texts in quotes, numbers with their type.
  static std::string V(const plat::Variant& v) {
    // Missing and null are settled first, so neither reaches ToString below.
    if (v.IsMissing()) return "Missing";
    if (v.IsNull()) return "Null";
    if (v.IsArray()) {
      std::string s = "(";
      // The size is 1 only while s holds just the bracket, so the comma goes before each item but
      // the first. An empty array gives "()", and an array within an array is bracketed again by
      // the recursion.
      for (const plat::Variant& item : v.Array().items())
        s += (s.size() > 1 ? ", " : "") + V(item);
      return s + ")";
    }
    // The quotes keep the text '1' apart from the number 1, which appears after its type name.
    if (v.IsString()) return "'" + v.ToString() + "'";
    return v.TypeName() + " " + v.ToString();
  }
  // Arguments are joined unquoted: an empty one shows as nothing between two commas, and a comma
  // inside one looks like a separator.
  void Record(const std::string& member, const std::vector<std::string>& args) {
    std::string line = member + "(";
    for (size_t i = 0; i < args.size(); ++i)
      line += (i ? ", " : "") + args[i];
    calls.push_back(line + ")");
  }
  // A key without a script runs the work. The raise comes before it, so a scripted failure leaves
  // no target of its own.
  void Act(const std::string& key, const std::function<void()>& work) {
    auto it = scripts.find(key);
    if (it != scripts.end() && it->second.outcome == Outcome::Raise)
      throw plat::AutomationError(it->second.number, "Corvane", it->second.description);
    if (it != scripts.end() && it->second.outcome == Outcome::Nothing) return;
    work();
  }
  // A source that is missing raises the library's missing-file error, as every converter
  // does; web addresses are no files.
  void Convert(const std::string& source, const std::string& pdf) {
    // rfind with position 0 matches only at the very start, and in lower case only. This check
    // precedes the scripts, so a missing file raises this error even if its key is scripted
    // otherwise, and onConvert does not run.
    if (source.rfind("http", 0) != 0 && !plat::FileExists(source))
      throw plat::AutomationError(-2147467008, "Corvane", "File " + source + " does not exist.");
    // Act reads the scripts after this, so the hook can still change how the current source ends;
    // if it throws, nothing is written.
    if (onConvert) onConvert(source);
    Act(source, [&] {
      plat::TextFile out(pdf, plat::TextFile::Mode::kOutput);
      out.PrintLine(source);
    });
  }
};

}  // namespace flvx::testing
