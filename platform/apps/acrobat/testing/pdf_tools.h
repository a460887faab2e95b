// Test files made by Ghostscript, and what tools that are not ours (qpdf, pdftotext) read in
// a PDF: outlines, link annotations, encryption and text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plat::acrobat::testing {

struct ProgramResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error
};
// Runs a program with its arguments (no shell) and waits for it.
ProgramResult RunProgram(const std::vector<std::string>& args);

// A PDF written by Ghostscript (WriteWithGhostscript) from PostScript: the text lines of each page
// in Helvetica 12 pt (ISO Latin-1: characters beyond it are left out), one line every 20 pt from
// 700 pt down, from 72 pt on the left, on A4; the pages rotated by `rotate` degrees afterwards
// (qpdf).
void WriteLinesWithGhostscript(const std::filesystem::path& file,
                               const std::vector<std::vector<std::string>>& pages, int rotate = 0);
// A page of Ghostscript's with a picture and no text (as scanned).
void WriteScannedWithGhostscript(const std::filesystem::path& file, int pages);

struct OutlineEntry {
  std::string title;
  int page = -1;  // index; -1 when it leads nowhere
  bool operator==(const OutlineEntry&) const = default;
};
// The top-level outline entries, as `qpdf --json` lists them.
std::vector<OutlineEntry> OutlinesOf(const std::filesystem::path& file,
                                     const std::string& password = {});

// The destination of each top-level outline entry as `qpdf --json` gives it (the array
// itself, or the /D of a dictionary): its items as JSON texts, the page as "N G R".
std::vector<std::vector<std::string>> OutlineDestinationsOf(const std::filesystem::path& file,
                                                            const std::string& password = {});

// `qpdf --check` of the file: its exit code and what it said.
ProgramResult CheckWithQpdf(const std::filesystem::path& file, const std::string& password = {});

struct LinkEntry {
  int page = -1;  // index
  std::string uri;
  double left = 0, bottom = 0, right = 0, top = 0;
};
// The link annotations with a URI action, page by page, as `qpdf --json` gives the objects.
std::vector<LinkEntry> LinksOf(const std::filesystem::path& file);

// `qpdf --show-encryption` (with the password when given).
ProgramResult ShowEncryption(const std::filesystem::path& file, const std::string& password = {});
// A line of `pdfinfo` ("Pages", "Title", "Form"), its value trimmed; "" when it has none.
std::string PdfInfoField(const std::filesystem::path& file, const std::string& field);
// The pages mutool finds walking the tree (`mutool show FILE pages`: one line a page).
int PagesListedByMutool(const std::filesystem::path& file);
// `pdftotext` of the whole file to standard output (with the password when given).
ProgramResult PdfToText(const std::filesystem::path& file, const std::string& password = {});

}  // namespace plat::acrobat::testing
