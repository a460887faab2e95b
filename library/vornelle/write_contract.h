// The one place where every member that writes a file keeps the caller's files: the member
// names its sources and its target in vornelle.members, and the generated class the server
// hands out (vornelle_contract.cpp, from gen_vornelle.py) runs the member's work inside
// WithWriteContract. A member that writes a file cannot leave it out: the generator refuses
// a file parameter whose role is not named.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "automation/variant.h"

namespace corvane {

// What a member writes: a PDF (opened by qpdf with at least one page afterwards), PostScript
// (a whole program: its header and its end), a text file or any other file (written whole
// by the member, which knows how long it must be).
enum class WrittenKind { kPdf, kPostScript, kText, kFile };

struct WriteCall {
  std::string member;
  std::string target;  // as the caller spelled it ("" for a member that writes no file)
  WrittenKind kind = WrittenKind::kFile;
  // The member changes its source in place: the target is its own source (not refused),
  // and it must be there to be changed.
  bool inPlace = false;
  std::vector<std::string> sources;  // every file the member reads, as the caller spelled them
  // The sources the member cannot do without: one that is missing is the member's own error
  // (its missing-file error), before anything else. An entry of a list, a file of a folder or
  // an optional file (a job options file) is no such source.
  std::vector<std::string> required;
  // The sources are PDFs that the member merges: what it writes holds every page of each.
  bool merges = false;
  // The passwords that may open the PDF written (tried after none).
  std::vector<std::string> passwords;

  void AddSource(const std::string& file, bool isRequired = true);
  // Every text of a list (an array of any bounds, or one text).
  void AddSources(const plat::Variant& list);
  // The files of a folder that a name pattern matches, as the folder search finds them (the
  // target aside: a member merging a folder never takes its own output as an input).
  void AddFolderSources(const std::string& folder, const std::string& pattern);
  // A Distiller job-options file: an optional source, and the passwords it sets for the PDF
  // written (none when it cannot be read: the member's own error then).
  void AddJobOptions(const std::string& file);
};

// Runs `work` so that the caller's files are kept whatever it does:
// - before anything is touched: a target whose name holds a character no file name may hold
//   (< > | " * ? or a control character; the host's own files may hold all but the last) is
//   refused; a target that is one of the sources (by spelling, case, "..", another drive on
//   the same folder, or the same file on disk) is refused; the sources are checked (see
//   WithSourcesChecked); a target folder that is missing or cannot be written, and a target
//   that is a folder, read-only, a symbolic link or a file of several names (hard links:
//   the new file would replace the name, and the file the link leads to, or its other names,
//   would keep the earlier content) are refused, each naming the file or folder as the caller
//   spelled it;
// - a member that changes its source in place takes turns with every other call on that file,
//   by the file's identity (device and inode) whatever path names it;
// - the earlier target is held aside (a second name of the same file, no copy);
// - the work writes the target (each member writes aside and renames over it);
// - what it wrote is checked (see WrittenKind); a PDF changed in place must keep every page,
//   every page's content that decoded and every bookmark it had, and a merge must hold every
//   page of every PDF it merges (pdf_fingerprint.h, against the files as they were before);
// - on any failure the earlier target is put back byte for byte (or a new one removed) and
//   the error raised through the failure path, its description naming the target when it
//   named none of the caller's files.
void WithWriteContract(const WriteCall& call, const std::function<void()>& work);

// Runs `work` of a member that reads files and writes none, after the checks every member's
// sources pass before anything is switched, started or touched: a source that is no file (a
// folder, a named pipe, a device) is refused (75), and so is one that cannot be read (70),
// each naming the file as the caller spelled it. A required source that is missing is left to
// the member's own missing-file error.
void WithSourcesChecked(const WriteCall& call, const std::function<void()>& work);

// Why `file` (a host path) is not a sound result of its kind; "" when it is.
std::string WhyNotWhole(const std::string& file, WrittenKind kind,
                        const std::vector<std::string>& passwords = {});

}  // namespace corvane
