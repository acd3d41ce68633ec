#include "gui/dialogs/frm_about.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QWindow>
#include <algorithm>

#include "gui/platform/accessible.h"
#include "gui/platform/fonts.h"
#include "gui/platform/placement.h"
#include "gui/platform/program_icon.h"
#include "gui/platform/twips.h"

namespace korrimo {
namespace {

namespace about = layout::about;

// The texts were laid out for fonts drawn with hinted, whole-pixel character
// widths; the smoother fractional widths set some of them a line longer
// than their labels hold.
QFont Hinted(QFont f) {
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

// Label7 asks for MS Sans Serif; where the machine lacks it, the desktop's
// own plain sans font at the same size stands in.
QFont PlainSansFont(double pointSize = 8.25) {
  QFont f = DialogFont(QStringLiteral("MS Sans Serif"), pointSize);
  f.setStyleHint(QFont::SansSerif);
  if (QFontInfo(f).family() != QLatin1String("MS Sans Serif")) {
    f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(pointSize);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
  }
  return f;
}

// A picture control: an SVG drawing rendered, at the screen's resolution, so
// that it fills the whole control whatever the drawing's proportions.
class PictureBox : public QWidget {
 public:
  PictureBox(const QString& file, QWidget* parent) : QWidget(parent), renderer_(file) {
    renderer_.setAspectRatioMode(Qt::IgnoreAspectRatio);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    renderer_.render(&p, QRectF(rect()));
  }

 private:
  QSvgRenderer renderer_;
};

}  // namespace

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QString::fromLatin1(about::kTitle));
  // ProgramIcon() also makes the program's pictures available, Image1's too.
  setWindowIcon(ProgramIcon());
  setModal(true);
  setSizeGripEnabled(false);

  // The frame first, so that the signature lines are drawn over it.
  auto* shape = new QFrame(this);
  shape->setObjectName(QString::fromLatin1(about::kShape1.name));
  shape->setFrameStyle(QFrame::Box | QFrame::Plain);
  shape->setLineWidth(1);
  shape->setGeometry(TwipsRect(about::kShape1.box));

  for (const layout::Control& l : {about::kLabel1, about::kLabel2, about::kLabel3, about::kLabel6}) AddLabel(l);
  AddLabel(about::kLabel7)->setFont(Hinted(PlainSansFont()));
  AddLabel(about::kLabel4);
  AddLabel(about::kLabel5);

  cmdAbout_ = new QPushButton(QString::fromLatin1(about::kCmdAbout.text), this);
  cmdAbout_->setObjectName(QString::fromLatin1(about::kCmdAbout.name));
  cmdAbout_->setFont(Hinted(SansFont()));
  cmdAbout_->setGeometry(TwipsRect(about::kCmdAbout.box));
  QPalette pal = cmdAbout_->palette();
  pal.setColor(QPalette::Button, pal.color(QPalette::Window));
  cmdAbout_->setPalette(pal);
  // The default button: Enter presses it; reject() makes Esc press it too.
  cmdAbout_->setDefault(true);
  cmdAbout_->setAutoDefault(true);
  connect(cmdAbout_, &QPushButton::clicked, this, [this] { cmdAbout_Click(); });

  auto* image = new PictureBox(QStringLiteral(":/pictures/about.svg"), this);
  image->setObjectName(QString::fromLatin1(about::kImage1.name));
  image->setGeometry(TwipsRect(about::kImage1.box));
  SetAccessibleRole(image, QAccessible::Graphic);
  image->setAccessibleName(QStringLiteral("KorrimoPost picture"));
  image->setAccessibleDescription(
      QStringLiteral("A picture of the program: an envelope whose form fields become lines of readable text"));

  for (QWidget* c : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    controlsExtent_ = controlsExtent_.united(c->geometry());

  cmdAbout_->setFocus();
  // Sized and centred now with the frame still unknown, and again once the
  // window system has told the frame.
  Place();
  PlaceWhenFramed(this, [this] { Place(); });
}

QLabel* frmAbout::AddLabel(const layout::Control& label) {
  auto* l = new QLabel(this);
  l->setObjectName(QString::fromLatin1(label.name));
  l->setTextFormat(Qt::PlainText);
  l->setText(QString::fromLatin1(label.text));
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setMargin(0);
  l->setIndent(0);
  l->setFont(Hinted(SansFont()));
  l->setGeometry(TwipsRect(label.box));
  return l;
}

void frmAbout::Place() {
  QMargins m;
  if (QWindow* h = windowHandle()) m = h->frameMargins();
  // The inside is the outer size less the frame, but never so small that a
  // thick title bar or border cuts off the lowest or rightmost controls.
  int width = std::max(TwipsToPixels(kWidthTwips) - m.left() - m.right(), controlsExtent_.right() + 1);
  int height = std::max(TwipsToPixels(kHeightTwips) - m.top() - m.bottom(), controlsExtent_.bottom() + 1);
  setFixedSize(width, height);
  CentreOnScreen(this);
}

void frmAbout::reject() { cmdAbout_->click(); }

void frmAbout::cmdAbout_Click() { done(QDialog::Accepted); }

}  // namespace korrimo
