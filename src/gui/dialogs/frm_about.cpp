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

#include "gui/app/frm_editor.h"
#include "gui/platform/accessible.h"
#include "gui/platform/fonts.h"
#include "gui/platform/placement.h"
#include "gui/platform/twips.h"

namespace korrimo {
namespace {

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

const char kLabel1[] =
    "Picture this: you have your page on the web. You have the eudora mailclient, or a programm wich stores "
    "mail-attachments in a special directory automatically.";
const char kLabel2[] =
    "With this programm you can convert html-form contents wich are emailed to you to a human readable format "
    "- easily.";
const char kLabel3[] =
    "Eudora names incoming attachment-files \"formpost\" resp. \"formpos1\", \"formpos2\"... If your files have "
    "another naming-convention, you can specify a filter for this like *.att or *.pos. Note that the output-files "
    "have the extension .txt.";
const char kLabel6[] =
    "Sample-formpost-files are included. Also included is a html-file with a standard answer-form. To use it, you "
    "just have to open it in a editor and type in your email-adress. Get online, load this file, fill it out and "
    "post it with the submit-button. After appropriate-time, check your mailaccount and recieve the postings. Then "
    "convert the attachment-files with this programm. ";
const char kLabel7[] = "...enjoy!";
const char kLabel4[] = "KorrimoPost for Linux";
const char kLabel5[] = "formposts made readable";

}  // namespace

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("Korrimo presents:"));
  // ProgramIcon() also makes the program's pictures available, Image1's too.
  setWindowIcon(ProgramIcon());
  setModal(true);
  setSizeGripEnabled(false);

  // The frame first, so that the signature lines are drawn over it.
  auto* shape = new QFrame(this);
  shape->setObjectName(QStringLiteral("Shape1"));
  shape->setFrameStyle(QFrame::Box | QFrame::Plain);
  shape->setLineWidth(1);
  shape->setGeometry(TwipsRect(5880, 3465, 2955, 435));

  AddLabel("Label1", 315, 105, 5685, 645, kLabel1);
  AddLabel("Label2", 315, 735, 5685, 435, kLabel2);
  AddLabel("Label3", 315, 1260, 5685, 645, kLabel3);
  AddLabel("Label6", 315, 1995, 5685, 1065, kLabel6);
  AddLabel("Label7", 5040, 3045, 855, 225, kLabel7)->setFont(Hinted(PlainSansFont()));
  AddLabel("Label4", 6090, 3465, 2640, 225, kLabel4);
  AddLabel("Label5", 6090, 3675, 2640, 225, kLabel5);

  cmdAbout_ = new QPushButton(QStringLiteral("&ok"), this);
  cmdAbout_->setObjectName(QStringLiteral("cmdAbout"));
  cmdAbout_->setFont(Hinted(SansFont()));
  cmdAbout_->setGeometry(TwipsRect(315, 3465, 2850, 435));
  QPalette pal = cmdAbout_->palette();
  pal.setColor(QPalette::Button, pal.color(QPalette::Window));
  cmdAbout_->setPalette(pal);
  // The default button: Enter presses it; reject() makes Esc press it too.
  cmdAbout_->setDefault(true);
  cmdAbout_->setAutoDefault(true);
  connect(cmdAbout_, &QPushButton::clicked, this, [this] { cmdAbout_Click(); });

  auto* image = new PictureBox(QStringLiteral(":/pictures/about.svg"), this);
  image->setObjectName(QStringLiteral("Image1"));
  image->setGeometry(TwipsRect(6300, 210, 2535, 2850));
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

QLabel* frmAbout::AddLabel(const char* name, int left, int top, int width, int height, const char* text) {
  auto* l = new QLabel(this);
  l->setObjectName(QString::fromLatin1(name));
  l->setTextFormat(Qt::PlainText);
  l->setText(QString::fromLatin1(text));
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setMargin(0);
  l->setIndent(0);
  l->setFont(Hinted(SansFont()));
  l->setGeometry(TwipsRect(left, top, width, height));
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

void mnuabout_Click(frmEditor& w) {
  frmAbout box(&w);
  box.exec();
}

}  // namespace korrimo
