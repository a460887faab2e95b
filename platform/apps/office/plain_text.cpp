#include "office/plain_text.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/style/ParagraphAdjust.hpp>
#include <com/sun/star/text/WritingMode2.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/util/XPropertyReplace.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <com/sun/star/util/XSearchable.hpp>

#include "automation/text.h"
#include "office/documents.h"
#include "office/uno_text.h"

namespace plat::office {

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// The font whose fallback glyph is a visible box, for characters no font has: the one the
// office gives plain text.
constexpr char kBoxFont[] = "Liberation Mono";

// A paragraph whose first letter is right-to-left (of bidirectional class R or AL), through
// the letters and marks before it that have no direction.
constexpr char kRightToLeftParagraph[] =
    "^[^\\p{Bidi_Class=L}\\p{Bidi_Class=R}\\p{Bidi_Class=AL}]*[\\p{Bidi_Class=R}\\p{Bidi_Class=AL}]"
    ".*$";

// Characters that print nothing whatever the font (controls, joiners, marks of direction,
// variation selectors and the other default-ignorable code points): never a box.
bool PrintsNothing(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x34F || c == 0x61C ||
         (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Runs `regex` over the document's text (the office's regular expressions, paragraph by
// paragraph): the ranges found.
Reference<css::container::XIndexAccess> FindAll(const Reference<css::lang::XComponent>& document,
                                                const std::string& regex) {
  Reference<css::util::XSearchable> searchable(document, UNO_QUERY_THROW);
  Reference<css::util::XSearchDescriptor> search = searchable->createSearchDescriptor();
  search->setSearchString(FromUtf8(regex));
  Reference<css::beans::XPropertySet>(search, UNO_QUERY_THROW)
      ->setPropertyValue("SearchRegularExpression", Any(true));
  return searchable->findAll(search);
}

}  // namespace

bool InstalledFontHas(char32_t c) {
  static std::once_flag listed;
  static FcCharSet* all = nullptr;
  std::call_once(listed, [] {
    if (!FcInit()) return;
    all = FcCharSetCreate();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, FC_FONTFORMAT, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcChar8* format = nullptr;
      FcCharSet* charset = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch ||
          FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
        continue;
      const std::string kind = reinterpret_cast<const char*>(format);
      // Bitmap and Type 1 fonts are not the office's.
      if (kind == "TrueType" || kind == "CFF") FcCharSetMerge(all, charset, nullptr);
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
  });
  return all && FcCharSetHasChar(all, c);
}

void ShowAsATextProgram(Lease& lease, const Reference<css::lang::XComponent>& document) {
  lease.Run("laying the text out", [&] {
    Reference<css::text::XTextDocument> textDocument(document, UNO_QUERY);
    if (!textDocument.is()) return;
    // Right-to-left paragraphs from the right, aligned where they begin.
    Reference<css::container::XIndexAccess> rightToLeft = FindAll(document, kRightToLeftParagraph);
    for (sal_Int32 i = 0; i < rightToLeft->getCount(); ++i) {
      Reference<css::beans::XPropertySet> paragraph(rightToLeft->getByIndex(i), UNO_QUERY_THROW);
      paragraph->setPropertyValue("WritingMode", Any(css::text::WritingMode2::RL_TB));
      paragraph->setPropertyValue("ParaAdjust",
                                  Any(static_cast<sal_Int16>(css::style::ParagraphAdjust_RIGHT)));
    }
    // Characters no installed font has: the box font in every script's place.
    std::set<char32_t> missing;
    for (char32_t c : ToCodePoints(ToUtf8(textDocument->getText()->getString())))
      if (!PrintsNothing(c) && !InstalledFontHas(c)) missing.insert(c);
    if (missing.empty()) return;
    std::string characters = "[";
    for (char32_t c : missing) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\x{%X}", static_cast<unsigned>(c));
      characters += hex;
    }
    characters += "]+";
    Reference<css::util::XReplaceable> replaceable(document, UNO_QUERY_THROW);
    Reference<css::util::XReplaceDescriptor> replace = replaceable->createReplaceDescriptor();
    replace->setSearchString(FromUtf8(characters));
    replace->setReplaceString("&");
    Reference<css::beans::XPropertySet>(replace, UNO_QUERY_THROW)
        ->setPropertyValue("SearchRegularExpression", Any(true));
    Sequence<css::beans::PropertyValue> box(3);
    const char* const slots[] = {"CharFontName", "CharFontNameAsian", "CharFontNameComplex"};
    for (sal_Int32 i = 0; i < 3; ++i) {
      box.getArray()[i].Name = rtl::OUString::createFromAscii(slots[i]);
      box.getArray()[i].Value = Any(FromUtf8(kBoxFont));
    }
    Reference<css::util::XPropertyReplace>(replace, UNO_QUERY_THROW)->setReplaceAttributes(box);
    replaceable->replaceAll(Reference<css::util::XSearchDescriptor>(replace.get()));
  });
}

}  // namespace plat::office
