// What the dialogs share of their layout: a fixed-size window in the program's font with
// a title bar and a close box only, labels, buttons, and the loss of focus of a control.
#pragma once

#include <QRect>
#include <functional>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace flvx {

// Fixed size (a client area in twips), no minimize or maximize box, the program's font.
void SetUpDialog(QDialog* dialog, int widthTwips, int heightTwips);
QLabel* AddDialogLabel(QWidget* parent, const char* name, const char* text, QRect box);
QPushButton* AddDialogButton(QWidget* parent, const char* name, const char* caption, QRect box);
// Runs `handler` when `control` loses the focus to another control of the program's windows.
void OnDialogLostFocus(QWidget* control, std::function<void()> handler);

}  // namespace flvx
