// What the drawing and database-report converters share: the printer choice by the installed
// Acrobat version (the PDFWriter printer up to 5, the Distiller printer above), the PDFWriter
// preset of the next job's output file, and a failure path whose clean-up calls are not
// silenced (a clean-up call that fails ends the member with its own error).
#pragma once

#include <functional>
#include <string>

namespace corvane {

class Vornelle;

// The numeric value of AcrobatVersion, read afresh at every test.
double AcrobatVersionNumber(Vornelle& v);

// The PDFWriter preset: the string value PDFFilename = `pdfPath` under the existing
// HKEY_CURRENT_USER key "Software\Adobe\Acrobat PDFWriter" (never created). Nothing is
// examined or reported: without the key nothing is written.
inline constexpr char kPdfWriterKey[] = "Software\\Adobe\\Acrobat PDFWriter";
void PresetPdfWriter(const std::string& pdfPath);

// Runs `steps`; on a failure runs `cleanup` unguarded and raises the caught error again with
// the library's title as source, or the clean-up's own error when a clean-up call fails.
void RunWithStrictCleanup(const std::function<void()>& steps, const std::function<void()>& cleanup);

}  // namespace corvane
