// frmSplash: the window shown while the program starts: the product name, the version and
// the legal notice over a vertical gradient, fixed in size, centred and topmost.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

class QLabel;

namespace flvx {

class frmSplash : public QWidget {
 public:
  frmSplash();

  QLabel* Label1;  // product name
  QLabel* Label2;  // version
  QLabel* Label3;  // legal notice

  // Load handler: runs once, when the window is first shown.
  void Form_Load();

  // Paints the background: 256 bands from full intensity at the top to black at the
  // bottom; colour code 1 red, 2 green, any other blue. The drawing persists.
  void PaintGradient(int16_t Color);

  // The persistent drawing behind the labels.
  const QImage& Image() const { return Image_; }

  void setVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool loaded_ = false;
  QImage Image_;
};

// The program's splash window while it is loaded: LoadSplash creates it when needed,
// UnloadSplash closes and destroys it, LoadedSplash is nullptr when none is loaded.
frmSplash& LoadSplash();
frmSplash* LoadedSplash();
void UnloadSplash();

}  // namespace flvx
