// What the steps on a PDF written by a program of ours share (the Distiller's after
// Ghostscript, the join of a converter's parts): its content streams, walked and written again.
#pragma once

#include <functional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plat::pdf {

// Opens the PDF (`password`, "" for none, opens it when encrypted), its warnings
// kept quiet. Throws std::exception when it cannot.
void OpenPdf(QPDF& pdf, const std::string& hostPdf, const std::string& password);

// Every content stream of the pages, and of the forms, patterns and soft-mask groups they
// draw, once each, with the resource dictionary it uses: `visit(owner, resources)`, the owner
// a page's dictionary or a form's or pattern's stream.
void EachContent(QPDF& pdf, const std::function<void(QPDFObjectHandle, QPDFObjectHandle)>& visit);

// The content of `owner` (a page's dictionary: all its content streams as one) through
// `filter`.
std::string FilteredContent(QPDFObjectHandle owner, QPDFObjectHandle::TokenFilter& filter);

// Gives `owner` (a page's dictionary, or a form's or pattern's stream) `content` as its content
// stream, compressed with Flate.
void ReplaceContent(QPDF& pdf, QPDFObjectHandle owner, const std::string& content);

// Whether the file's bytes hold `needle` (read in pieces, without keeping the file in
// memory). Ghostscript writes its dictionaries as plain text, without object streams, and
// writing its files again (merged, or by these steps) keeps them so: a file of that kind
// without a key in its bytes has no dictionary with that key.
bool FileHas(const std::string& path, const std::string& needle);

// Writes `pdf` over `hostPdf` whole (objects no longer used left out, streams as they are,
// encryption and linearization kept), through a file beside it that is renamed over it once
// complete: `hostPdf` is the old file or the new one, never half of one. Throws std::exception
// when it cannot (`hostPdf` then stays as it was).
void WriteOver(QPDF& pdf, const std::string& hostPdf);

}  // namespace plat::pdf
