#include "module2.h"

#include <QAbstractItemModel>
#include <QListView>
#include <cmath>
#include <limits>

#include "automation/error.h"
#include "automation/text.h"
#include "toolkit.h"
#include "win/files.h"
#include "win/ui.h"

namespace flvx {

namespace {

bool FitsInteger(double value) {
  return value >= std::numeric_limits<int16_t>::min() &&
         value <= std::numeric_limits<int16_t>::max();
}

bool FitsLong(double value) {
  return value >= std::numeric_limits<int32_t>::min() &&
         value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

int16_t ListIndexFromY(const QListView* lst, float Y) {
  // Each step that overflows its 16- or 32-bit value fails and is skipped, leaving the row 0.
  int16_t intRow = 0;
  int height = ListBoxItemHeight(lst);
  double pixels = plat::RoundHalfEven(Y / static_cast<float>(kTwipsPerPixel));
  if (FitsInteger(height) && height != 0 && FitsLong(pixels)) {
    double row = ListBoxTopIndex(lst) + std::trunc(pixels / height);
    if (FitsInteger(row)) intRow = static_cast<int16_t>(row);
  }
  int last = (lst->model() != nullptr ? lst->model()->rowCount() : 0) - 1;
  return MinInteger(intRow, static_cast<int16_t>(FitsInteger(last) ? last : 0));
}

int16_t MinInteger(int16_t intA, int16_t intB) {
  return intB < intA ? intB : intA;
}

void MoveListItem(ListBox* lst, int16_t intFrom, int16_t intTo) {
  // The rows between shift by one toward the gap (a move, not a swap), in one change.
  lst->moveText(intFrom, intTo);
}

std::string ShowOpenFileDialog(QWidget* /*hwndOwner*/, std::string& strFilter,
                               const std::string& strTitle, const std::string& strInitialFolder) {
  const std::string nul(1, '\0');
  if (plat::Right(strFilter, 1) != "|") strFilter += "|";
  strFilter = plat::Replace(strFilter, "|", nul);
  // The hook takes the pairs with "|" between them; the dialog parents itself to the
  // program's active window.
  std::string chosen =
      plat::GetOpenFileName(plat::Replace(strFilter, nul, "|"), strTitle, strInitialFolder);
  if (chosen.empty()) return {};
  return plat::Trim(chosen + nul);
}

std::string TrimAtNull(const std::string& strText) {
  // The position is 16-bit: one past its range fails and leaves the text whole.
  int32_t intPos = plat::InStr(strText, std::string(1, '\0'));
  if (intPos > std::numeric_limits<int16_t>::max()) intPos = 0;
  if (intPos > 0) return plat::Left(strText, intPos - 1);
  return strText;
}

bool FileExists(const std::string& strPath) {
  return plat::FileExists(strPath);
}

}  // namespace flvx
