// The about box: what the program is for and how it is used, with the
// maker's signature.  Opened modally by "&all about it" (F1), a fresh box at
// every opening, closed by its one button.
#pragma once

#include <QDialog>

#include "core/ui/dialog_layouts.h"

class QLabel;
class QPushButton;
class QFrame;

namespace korrimo {

class frmAbout : public QDialog {
  Q_OBJECT
 public:
  // Outer size, in twips.
  static constexpr int kWidthTwips = layout::about::kWidth;
  static constexpr int kHeightTwips = layout::about::kHeight;

  explicit frmAbout(QWidget* parent = nullptr);

  QPushButton* cmdAbout() { return cmdAbout_; }

  // Esc presses the button, as Enter does.
  void reject() override;

 protected:

 private:
  QLabel* AddLabel(const layout::Control& label);
  // Gives the box its outer size and centres it on the screen.
  void Place();
  void cmdAbout_Click();

  QPushButton* cmdAbout_ = nullptr;
  QRect controlsExtent_;
};

}  // namespace korrimo
