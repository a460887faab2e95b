// What the Distiller's steps after Ghostscript share: the content streams of a PDF written by
// pdfwrite, walked and written again.
#pragma once

#include <functional>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plat::distiller {

// Opens the PDF a job wrote (`password`, "" for none, opens it when encrypted), its warnings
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
// memory). Ghostscript writes its dictionaries as plain text, so a file without a key in its
// bytes has no dictionary with that key.
bool FileHas(const std::string& path, const std::string& needle);

// Writes `pdf` over `hostPdf` whole (objects no longer used left out, streams as they are,
// encryption kept). Throws std::exception when it cannot.
void WriteOver(QPDF& pdf, const std::string& hostPdf);

}  // namespace plat::distiller
