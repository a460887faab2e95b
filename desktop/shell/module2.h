// Module2: list-row arithmetic for dragging, moving a list row, the file-open dialog, the
// cut at a NUL character and the file test.
#pragma once

#include <cstdint>
#include <string>

class QListView;
class QWidget;

namespace flvx {

class ListBox;

// The row under a vertical position `Y` (twips, from the top of the list's client area):
// the top row plus whole rows down, never past the last row (an empty list gives -1).
int16_t ListIndexFromY(const QListView* lst, float Y);
// The smaller of the two; the first when they are equal.
int16_t MinInteger(int16_t intA, int16_t intB);

// Moves the text of row `intFrom` to row `intTo`; the rows between shift by one toward the
// gap. Nothing changes when the two are equal or either is not a row of the list.
void MoveListItem(ListBox* lst, int16_t intFrom, int16_t intTo);

// The file-open dialog for an existing file. `strFilter` holds pairs "description|pattern"
// separated by "|" and is turned, in place, into the dialog's form: every "|" becomes NUL,
// after a final "|" has been added when missing. Returns the chosen path followed by the
// NUL that ends it, "" on cancel.
std::string ShowOpenFileDialog(QWidget* hwndOwner, std::string& strFilter,
                               const std::string& strTitle, const std::string& strInitialFolder);

// The text before its first NUL character; the whole text when it holds none.
std::string TrimAtNull(const std::string& strText);

// True when the file's length can be read (a folder counts); never fails and leaves no
// error pending.
bool FileExists(const std::string& strPath);

}  // namespace flvx
