/*
 * Ends a spooled job by writing a PDF to disk or by handing the data to lp, and reports the result
 * as an Outcome. An Outcome starts as kFailed, so a driver can return early with only a message
 * and sets kPrinted after the write or the lp call has succeeded. The drivers that produce a PDF
 * settle the target first, record it in aimed, and then go through WritePdf, which distils
 * PostScript or copies PDF bytes. The Distiller driver asks for the target in a dialog and leaves
 * a viewer window open for its caller to close.
 */
#include "print/drivers.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "automation/class_registry.h"
#include "automation/error.h"
#include "automation/object.h"
#include "automation/text.h"
#include "print/host_process.h"
#include "win/fsutil.h"
#include "win/path.h"
#include "win/shell.h"
#include "win/station/dialog.h"
#include "win/station/station.h"

namespace plat::print::detail {

namespace fs = std::filesystem;

namespace {

// The event-capable Distiller class.
constexpr char kDistillerClass[] = "{1CD675B2-ECD1-11D1-B976-00600802DB86}";

// Ids count per dialog: 1 is the Edit in the save dialog but the OK button in the security dialog,
// so an answer is compared only with the ids of its own dialog.
constexpr int32_t kSaveEdit = 1;
constexpr int32_t kSaveButton = 2;
constexpr int32_t kCancelButton = 3;
constexpr int32_t kSecurityOk = 1;
constexpr int32_t kSecurityCancel = 2;

// Holds the whole job in memory between reading and writing. The errno text belongs to the failed
// write, so no other call should come between that write and strerror.
bool CopyPdf(const fs::path& from, const fs::path& to, std::string& why) {
  auto bytes = plat::detail::ReadWholeFile(from);
  if (!bytes) {
    why = "cannot read the spooled job";
    return false;
  }
  if (!plat::detail::WriteFileAtomically(to, *bytes)) {
    why = std::string("the PDF could not be written (") + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

// Only status 1 counts as success. An AutomationError raised anywhere in the block becomes text in
// `why`, so callers see one kind of failure.
bool Distil(const fs::path& ps, const fs::path& pdf, std::string& why) {
  try {
    ObjectRef distiller = CreateObject(kDistillerClass);
    int32_t status = Call(distiller, "FileToPDF", {ps.string(), pdf.string(), ""}).ToLong();
    if (status != 1) {
      why = "the Distiller could not distil the job (status " + std::to_string(status) + ")";
      return false;
    }
    return true;
  } catch (const AutomationError& e) {
    why = "the Distiller is not there: " + e.description();
    return false;
  }
}

// Looks at the start of the text only: "C:\a.pdf" and "\\server\a.pdf" pass, "sub\a.pdf" does not.
// The cast matters because isalpha is undefined for negative char values.
bool IsAbsolutePathText(const std::string& text) {
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
    return true;
  return !text.empty() && (text[0] == '\\' || text[0] == '/');
}

std::string MyDocuments() {
  std::string folder;
  GetSpecialFolderLocation(kCsidlPersonal, folder);
  return folder;
}

}  // namespace

std::string SafeJobName(const std::string& documentName) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name.
  std::string name = documentName.substr(documentName.find_last_of("\\/") + 1);
  const std::string lower = plat::LCase(name);
  // At most one ending goes: "a.ps.pdf" becomes "a.ps". A name that is nothing but ".pdf" is kept,
  // because it must be longer than the ending.
  for (const char* ending : {".pdf", ".ps"}) {
    const std::string e = ending;
    if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) {
      name.resize(name.size() - e.size());
      break;
    }
  }
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || std::string_view("<>:\"/\\|?*").find(c) != std::string::npos)
      c = '_';
  }
  if (name.size() > 100) {
    // Moves the cut back while it points at a UTF-8 continuation byte, so that no character is
    // split. With a three-byte character at bytes 99 to 101, name[100] is a continuation byte, the
    // cut moves to 99 and the character is dropped whole.
    size_t cut = 100;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;
    name.resize(cut);
  }
  // Has to follow the shortening, which can leave a space or dot at the new end; Windows does not
  // accept file names that end so. A name of dots alone becomes empty here and ends as "job".
  while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
    name.pop_back();
  while (!name.empty() && name.front() == ' ')
    name.erase(0, 1);
  return name.empty() ? "job" : name;
}

bool WritePdf(const Job& job, const fs::path& target, const std::string& shown, std::string& why) {
  if (job.postScript ? Distil(job.data, target, why) : CopyPdf(job.data, target, why)) return true;
  // What the user can act on, when the folder says it: the disk is full, or the folder takes
  // no new file.
  const fs::path folder = target.parent_path();
  // The first two cases replace the reason left by Distil or CopyPdf, while the last keeps it
  // after the file name.
  if (plat::detail::NoRoomLeft(folder))
    why = "there is no room left for " + shown + " (the disk is full)";
  else if (::access(folder.c_str(), W_OK | X_OK) != 0)
    why = "the folder of " + shown + " cannot be written to";
  else
    why = shown + " could not be written: " + why;
  return false;
}

Outcome PrintToFolder(const Job& job) {
  Outcome out;
  // The printed copies are the root owner's alone (a copy of an encrypted PDF is printed in
  // the clear): a folder only its owner may enter, each copy readable by its owner alone.
  const fs::path folder = ResolvePath(job.printer.folder);
  plat::detail::PrivateFolder(folder);
  char number[16];
  // Pads to four digits without cutting longer numbers: job 7 gives "0007", job 12345 stays
  // "12345". Sixteen bytes hold any int32_t. The number also keeps two jobs with the same name in
  // separate files.
  std::snprintf(number, sizeof number, "%04d", job.id);
  const std::string name = std::string(number) + " " + SafeJobName(job.documentName) + ".pdf";
  std::string shown = job.printer.folder;
  if (!shown.empty() && shown.back() != '\\') shown += '\\';
  shown += name;
  out.aimed = (folder / name).string();
  if (!WritePdf(job, folder / name, shown, out.message)) return out;
  std::error_code ec;
  fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write, ec);
  out.state = JobState::kPrinted;
  out.output = shown;
  return out;
}

Outcome PrintToPdfWriter(const Job& job) {
  Outcome out;
  // A name of blanks counts as none. aimed stays empty in this case, as there is no file to point
  // at.
  if (Trim(job.presetOutput).empty()) {
    out.message = "no output name was preset for the PDFWriter printer";
    return out;
  }
  // The file is known from here on: a caller waiting for it learns how the job ended.
  const fs::path target = ResolvePath(job.presetOutput);
  out.aimed = target.string();
  if (HasInvalidNameCharacters(job.presetOutput, false, OnHostFileSystem(job.presetOutput))) {
    out.message = "the preset output name " + job.presetOutput + " is not a valid path";
    return out;
  }
  std::error_code ec;
  // The folder must already exist; it is not created here. With `ec` an unreadable path gives
  // false instead of an exception, so it ends in the same message.
  if (!fs::is_directory(target.parent_path(), ec)) {
    out.message = "the folder of " + job.presetOutput + " does not exist";
    return out;
  }
  if (!WritePdf(job, target, job.presetOutput, out.message)) return out;
  out.state = JobState::kPrinted;
  out.output = job.presetOutput;
  return out;
}

Outcome PrintToCups(const Job& job) {
  Outcome out;
  if (!OnPath("lp")) {
    out.message = "the host's print system is not installed (no lp)";
    return out;
  }
  // "--" ends the options, so the data path cannot be taken for one. A start that fails, a run
  // past 60 seconds and a nonzero exit code all lead to the same message.
  auto rc =
      RunHost({"lp", "-d", job.printer.queue, "-t", job.documentName, "--", job.data.string()},
              std::chrono::seconds(60));
  if (!rc || *rc != 0) {
    out.message = "lp did not take the job for queue " + job.printer.queue;
    return out;
  }
  // Printed here means that lp accepted the job, not that the printer has finished it. aimed stays
  // empty because no file is written.
  out.state = JobState::kPrinted;
  out.output = "CUPS:" + job.printer.queue;
  return out;
}

Outcome PrintToDistiller(const Job& job, int64_t& viewer) {
  Outcome out;
  viewer = 0;
  std::string folder = MyDocuments();
  WindowSpec save;
  save.title = "Save PDF File As";
  save.controls = {EditControl(kSaveEdit, folder + "\\" + SafeJobName(job.documentName) + ".pdf"),
                   ButtonControl(kSaveButton, "Save", ButtonStyle::kDefault),
                   ButtonControl(kCancelButton, "Cancel")};
  DialogResult answer = RunDialog(save);
  std::string chosen = answer.Text(kSaveEdit);
  // A bare name lands in the documents folder: "a.pdf" becomes folder + "\a.pdf". Blank text is
  // left alone so that the check below still sees it as no name.
  if (!Trim(chosen).empty() && !IsAbsolutePathText(chosen)) chosen = folder + "\\" + chosen;
  // The file named is known from here on, also when the dialog was cancelled after it was
  // typed: a caller waiting for that file learns how the job ended.
  const fs::path target = Trim(chosen).empty() ? fs::path() : ResolvePath(chosen);
  // After a timeout nobody has confirmed the text in the Edit, so it is not recorded as the
  // target.
  if (!answer.timedOut) out.aimed = target.string();
  if (answer.timedOut || answer.button != kSaveButton || Trim(chosen).empty()) {
    out.state = JobState::kCancelled;
    out.message = answer.timedOut ? "nobody answered the Save PDF File As dialog"
                                  : "the Save PDF File As dialog was cancelled";
    return out;
  }
  if (HasInvalidNameCharacters(chosen, false, OnHostFileSystem(chosen))) {
    out.message = chosen + " is not a valid file name";
    return out;
  }
  std::error_code ec;
  if (!fs::is_directory(target.parent_path(), ec)) {
    out.message = "the folder of " + chosen + " does not exist";
    return out;
  }
  // Asked before anything is written, so a Cancel or a timeout here leaves no PDF behind. aimed is
  // already set, which lets EndedWithout find the cancelled job.
  if (job.printer.securityDialog) {
    WindowSpec security;
    security.title = "Adobe PDF - Security";
    security.controls = {ButtonControl(kSecurityOk, "OK", ButtonStyle::kDefault),
                         ButtonControl(kSecurityCancel, "Cancel")};
    DialogResult confirmed = RunDialog(security);
    if (confirmed.timedOut || confirmed.button != kSecurityOk) {
      out.state = JobState::kCancelled;
      out.message = confirmed.timedOut ? "nobody answered the Adobe PDF - Security dialog"
                                       : "the Adobe PDF - Security dialog was cancelled";
      return out;
    }
  }
  if (!WritePdf(job, target, chosen, out.message)) return out;
  out.state = JobState::kPrinted;
  out.output = chosen;
  // Opened only once the PDF is written; every earlier return leaves `viewer` at 0. RunSpooledJob
  // waits on this handle and destroys the window.
  WindowSpec window;
  window.className = "AcroViewer";
  window.title = ViewerTitleFor(chosen);
  window.focus = 0;
  viewer = CreateWindow(window);
  return out;
}

}  // namespace plat::print::detail

namespace plat::print {

// Keeps the name up to and including its first dot and adds "pdf": "C:\Out\a.b.pdf" gives "Adobe
// Acrobat - [a.pdf]". A name without a dot gives "[pdf]".
std::string ViewerTitleFor(const std::string& pdfPath) {
  std::string name = pdfPath.substr(pdfPath.find_last_of('\\') + 1);
  size_t dot = name.find('.');
  return "Adobe Acrobat - [" + (dot == std::string::npos ? "" : name.substr(0, dot + 1)) + "pdf]";
}

}  // namespace plat::print
