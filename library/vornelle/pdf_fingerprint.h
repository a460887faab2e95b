// What a PDF holds that a call changing it, or merging it into another, must keep: its pages as
// readers count them, what each page's content is once decoded, and its bookmarks. The write
// contract (write_contract.h) takes one of the file before the call and one of what was
// written, and tells what was lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

struct PdfFingerprint {
  bool read = false;  // qpdf read it (with no password or with one of those given)
  // The pages readers count: Acrobat's count when it opens the file, else the pages qpdf
  // reads as page dictionaries.
  int64_t pages = 0;
  int64_t pageObjects = 0;  // the pages qpdf reads as page dictionaries
  // The pages (numbered from 1) that the file holds but qpdf cannot read, so that anything
  // written through it loses them; 0 stands for its page tree.
  std::vector<int64_t> damaged;
  // Per page in qpdf's order: a digest of its content streams as decoded; "" where they do
  // not decode (or the page is no page dictionary).
  std::vector<std::string> contents;
  // The bookmarks' titles, depth first, as readers walk them: from /First along /Next.
  std::vector<std::string> bookmarks;
};

// The fingerprint of the PDF at `host` as qpdf reads it (repairing what it can), opened with no
// password or one of `passwords`. A file that qpdf cannot read has none (`read` false).
PdfFingerprint FingerprintOf(const std::filesystem::path& host,
                             const std::vector<std::string>& passwords);

// Why the PDF at `host`, as it is written (nothing repaired: a cut file reads only so), is no
// sound PDF: none of `passwords` (nor none) opens it, qpdf cannot read it, or it has no pages;
// "" when it is. With `fingerprint`, its fingerprint as that reading gives it, in one reading.
std::string WhyNotSoundPdf(const std::filesystem::path& host,
                           const std::vector<std::string>& passwords,
                           PdfFingerprint* fingerprint = nullptr);

// What `after`, a PDF changed in place, lost of what it held before (`before`): a page, a
// page's content that decoded, a bookmark; "" when nothing.
std::string WhatWasLost(const PdfFingerprint& before, const PdfFingerprint& after);

// A PDF merged into the result, as the caller named it.
struct MergedInput {
  std::string file;
  PdfFingerprint print;
};

// Why `input` cannot be merged without losing pages: it has pages (as readers count them)
// that qpdf cannot read; "" when it can.
std::string WhyNotMergeable(const MergedInput& input);

// What a merge's result (`merged`) lacks of its inputs, in their order: the pages of an input
// that qpdf cannot read, or that are not there; "" when it holds every page of every input.
std::string WhatTheMergeLacks(const std::vector<MergedInput>& inputs, const PdfFingerprint& merged);

}  // namespace corvane
