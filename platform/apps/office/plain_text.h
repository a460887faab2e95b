// A text file the word processor opened, shown as a text program shows it: a paragraph whose
// first letter is of a right-to-left script runs from the right, and a character that no
// installed font has prints as a box (the fallback glyph of a font that has one) and keeps its
// text, where the office would draw nothing for it.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>

#include "office/office_pool.h"

namespace plat::office {

// Applies both to a text document loaded from plain text.
void ShowAsATextProgram(Lease& lease, const css::uno::Reference<css::lang::XComponent>& document);

// Whether some installed font the office can use (TrueType or CFF outlines) has `c`; the
// fonts are listed once per process.
bool InstalledFontHas(char32_t c);

}  // namespace plat::office
