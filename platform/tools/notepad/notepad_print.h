// Notepad's printing: the file's bytes read as text in the encoding they carry, laid out
// monospaced in pages, and written as a PostScript print job.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace plat::notepad {

// The page: A4 in points, Courier 10 pt on 12 pt lines, 60 lines of 80 columns.
inline constexpr int kPageWidth = 595;
inline constexpr int kPageHeight = 842;
inline constexpr int kLinesPerPage = 60;
inline constexpr int kColumns = 80;
inline constexpr int kTabWidth = 8;

enum class Encoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be, kAnsi };

// Which encoding the bytes carry: a byte-order mark says UTF-8 or UTF-16 (little or big
// endian); without one, bytes that are valid UTF-8 are UTF-8, anything else the ANSI code
// page (Windows-1252, Latin-1 for the letters).
Encoding DetectEncoding(std::string_view bytes);

// The text as code points, without the byte-order mark. Malformed sequences become U+FFFD.
std::u32string Decode(std::string_view bytes);

// The columns a character takes: 2 for the double-width characters of East Asian scripts
// (ideographs, kana, Hangul, full-width forms), 0 for those that sit on the character before
// them or show nothing (marks, joiners, variation selectors, the vowels and finals of
// conjoining Hangul), else 1.
int Columns(char32_t c);

// The printed pages, each a list of lines of at most kColumns columns: the file's own
// line breaks (CR LF, LF or CR), tabs expanded to the next multiple of kTabWidth columns,
// a form feed starting a new page, a line longer than the page wrapped onto the next line
// (a grapheme cluster, such as a letter with its marks or a double-width character, that does
// not fit goes whole onto the next), other control characters left out. An empty text is one
// empty page.
using Page = std::vector<std::u32string>;
std::vector<Page> LayOut(const std::u32string& text);

// A printed line in the order its characters are drawn from left to right: right-to-left
// script (Hebrew, Arabic) in runs reversed, numbers and left-to-right words inside them kept
// in their own order, brackets in a reversed run mirrored. A line whose first letter is of a
// right-to-left script reads from the right as a whole.
std::u32string VisualOrder(const std::u32string& line);

// The pages as a PostScript job titled `title`, each line drawn as a text program draws it:
// the line's grapheme clusters each with a font, Courier where it has the character (or the
// character its letter and marks compose to), else the printers' fallback fonts
// (DejaVuSansMono, LiberationMono, DejaVuSans, DroidSansFallback) and then the other installed
// fonts (InstalledFonts) in their order, the first that has every character of the cluster;
// runs of one font, direction and script shaped by HarfBuzz (marks on their letters, Indic and
// Thai syllables, Arabic joined), the runs in the line's visual order (`VisualOrder`). Each
// cluster keeps the columns of its characters: its glyphs placed as shaped, narrowed to fit or
// centred. A cluster no font has is the outline of a box in its columns. The text of the PDF
// Ghostscript makes is the file's: a glyph for one character carries it (Courier's names, the
// other fonts' GlyphNames2Unicode); a cluster drawn otherwise carries its characters in blank
// glyphs laid over its columns, its own glyphs standing for nothing.
void WritePostScript(const std::vector<Page>& pages, const std::string& title, std::ostream& out);

}  // namespace plat::notepad
