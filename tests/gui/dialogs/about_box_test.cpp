// The about box: opened by F1 or "&all about it", modal, centred on the
// screen, its controls and texts, and closed by Enter, Esc or its button.
#include <QFrame>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <set>

#include "gui/dialogs/frm_about.h"
#include "gui/platform/fonts.h"
#include "gui/platform/twips.h"
#include "support/gui_fixture.h"

namespace korrimo::test {
namespace {

class AboutBoxTest : public MainWindowTest {
 protected:
  void SetUp() override {
    StartWindow();
    ShowWindow();
    ASSERT_TRUE(WaitUntilActive(win.get()));
  }

  // Runs `open` (which returns only when the modal box has closed) and, while
  // the box is up, `inspect` on it.  Returns whether a box was seen.  A box
  // that `inspect` leaves open fails the test and is closed.
  bool WithAboutBox(const std::function<void()>& open, const std::function<void(frmAbout*)>& inspect) {
    bool seen = false;
    int ticks = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
      if (box && box->isVisible()) {
        poll.stop();
        seen = true;
        EXPECT_TRUE(WaitUntilActive(box));
        inspect(box);
        if (box->isVisible()) {
          ADD_FAILURE() << "the about box is still open";
          box->done(0);
        }
      } else if (++ticks > 500) {
        poll.stop();
        if (QWidget* other = QApplication::activeModalWidget()) other->close();
      }
    });
    poll.start();
    open();
    poll.stop();
    return seen;
  }

  // Makes the window the active one, as the window manager does for a window
  // that opens or that a modal box gives back the input to.  The offscreen
  // platform activates windows late and in the order they were asked for, so
  // this asks only when needed and waits until the application agrees.
  static bool WaitUntilActive(QWidget* w) {
    for (int i = 0; i < 200; ++i) {
      if (QApplication::activeWindow() == w) return true;
      if (i % 20 == 0) w->activateWindow();
      QTest::qWait(10);
    }
    return false;
  }

  // F1 as the user presses it: into the main window, once it is the active
  // window again.
  void PressF1() {
    ASSERT_TRUE(WaitUntilActive(win.get()));
    QTest::keyClick(win.get(), Qt::Key_F1);
  }
};

TEST_F(AboutBoxTest, F1OpensAModalFixedBoxCentredWhereverTheMainWindowStands) {
  const QRect screen = win->screen()->geometry();
  const QPoint mainWindowPlaces[] = {{0, 0}, {screen.width() - 200, screen.height() - 150}, {37, 211}};
  for (QPoint place : mainWindowPlaces) {
    SCOPED_TRACE(testing::Message() << "main window at " << place.x() << "," << place.y());
    win->move(place);
    QApplication::processEvents();
    bool seen = WithAboutBox([&] { PressF1(); }, [&](frmAbout* box) {
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Korrimo presents:"));
      EXPECT_EQ(box->parentWidget(), win.get());
      // The program's icon, the main window's too.
      EXPECT_FALSE(box->windowIcon().pixmap(32, 32).isNull());
      EXPECT_EQ(box->windowIcon().pixmap(32, 32).toImage(), win->windowIcon().pixmap(32, 32).toImage());
      EXPECT_NE(box->windowModality(), Qt::NonModal);

      // A title bar and nothing else: no minimize, maximize or close button,
      // no system menu.
      Qt::WindowFlags f = box->windowFlags();
      EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Dialog);
      EXPECT_TRUE(f.testFlag(Qt::CustomizeWindowHint));
      EXPECT_TRUE(f.testFlag(Qt::WindowTitleHint));
      for (Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                  Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint,
                                  Qt::WindowContextHelpButtonHint})
        EXPECT_FALSE(f.testFlag(hint)) << "window hint " << hint;

      // Its outer size, fixed.
      const QRect outer = box->frameGeometry();
      EXPECT_EQ(outer.width(), TwipsToPixels(frmAbout::kWidthTwips));
      EXPECT_EQ(outer.height(), TwipsToPixels(frmAbout::kHeightTwips));
      EXPECT_EQ(box->minimumSize(), box->maximumSize());

      // Top = screen height / 2 - height / 2, left likewise.
      EXPECT_EQ(outer.left(), screen.x() + screen.width() / 2 - outer.width() / 2);
      EXPECT_EQ(outer.top(), screen.y() + screen.height() / 2 - outer.height() / 2);
      box->cmdAbout()->click();
    });
    EXPECT_TRUE(seen) << "F1 opened no about box";
  }
}

TEST_F(AboutBoxTest, TheMenuItemOpensItToo) {
  EXPECT_EQ(win->mnuabout()->text(), QStringLiteral("&all about it"));
  bool seen = WithAboutBox([&] { win->mnuabout()->trigger(); }, [](frmAbout* box) { box->cmdAbout()->click(); });
  EXPECT_TRUE(seen);
}

struct LabelCase {
  const char* name;
  int left, top, width, height;
  const char* text;
};

TEST_F(AboutBoxTest, LabelsStandWhereTheyBelongWithTheirWholeTextsReadable) {
  const LabelCase cases[] = {
      {"Label1", 315, 105, 5685, 645,
       "Picture this: you have your page on the web. You have the eudora mailclient, or a programm wich stores "
       "mail-attachments in a special directory automatically."},
      {"Label2", 315, 735, 5685, 435,
       "With this programm you can convert html-form contents wich are emailed to you to a human readable format "
       "- easily."},
      {"Label3", 315, 1260, 5685, 645,
       "Eudora names incoming attachment-files \"formpost\" resp. \"formpos1\", \"formpos2\"... If your files "
       "have another naming-convention, you can specify a filter for this like *.att or *.pos. Note that the "
       "output-files have the extension .txt."},
      {"Label6", 315, 1995, 5685, 1065,
       "Sample-formpost-files are included. Also included is a html-file with a standard answer-form. To use it, "
       "you just have to open it in a editor and type in your email-adress. Get online, load this file, fill it "
       "out and post it with the submit-button. After appropriate-time, check your mailaccount and recieve the "
       "postings. Then convert the attachment-files with this programm. "},
      {"Label7", 5040, 3045, 855, 225, "...enjoy!"},
  };
  bool seen = WithAboutBox([&] { PressF1(); }, [&](frmAbout* box) {
    for (const LabelCase& c : cases) {
      SCOPED_TRACE(c.name);
      auto* l = box->findChild<QLabel*>(QString::fromLatin1(c.name));
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->text().toStdString(), c.text);
      EXPECT_EQ(l->geometry(), TwipsRect(c.left, c.top, c.width, c.height));
      EXPECT_TRUE(l->isVisible());
      EXPECT_TRUE(l->wordWrap());
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
      EXPECT_TRUE(l->alignment().testFlag(Qt::AlignTop));
      EXPECT_DOUBLE_EQ(l->font().pointSizeF(), 8.25);
      EXPECT_EQ(QFontInfo(l->font()).weight(), QFont::Normal);
      EXPECT_FALSE(QFontInfo(l->font()).italic());
      // Wrapped within its width, every line within its height.
      EXPECT_LE(l->heightForWidth(l->width()), l->height()) << "the text does not fit";
    }
    const QString sans = SansFont().family();
    for (const char* name : {"Label1", "Label2", "Label3", "Label6"})
      EXPECT_EQ(box->findChild<QLabel*>(QString::fromLatin1(name))->font().family(), sans) << name;
    EXPECT_EQ(box->cmdAbout()->font().family(), sans);
    box->cmdAbout()->click();
  });
  EXPECT_TRUE(seen);
}

TEST_F(AboutBoxTest, TheSignatureIsTwoSingleLinesNamingTheProgramInsideItsFrame) {
  bool seen = WithAboutBox([&] { PressF1(); }, [&](frmAbout* box) {
    auto* shape = box->findChild<QFrame*>(QStringLiteral("Shape1"));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->geometry(), TwipsRect(5880, 3465, 2955, 435));
    EXPECT_EQ(shape->frameShape(), QFrame::Box);
    EXPECT_GT(shape->lineWidth(), 0);
    QString signature;
    for (auto [name, top] : {std::pair{"Label4", 3465}, std::pair{"Label5", 3675}}) {
      SCOPED_TRACE(name);
      auto* l = box->findChild<QLabel*>(QString::fromLatin1(name));
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->geometry(), TwipsRect(6090, top, 2640, 225));
      EXPECT_TRUE(shape->geometry().contains(l->geometry()));
      EXPECT_FALSE(l->text().trimmed().isEmpty());
      EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width()) << "wider than one line";
      EXPECT_EQ(l->font().family(), SansFont().family());
      signature += l->text() + QLatin1Char('\n');
    }
    EXPECT_TRUE(signature.contains(QStringLiteral("Korrimo"))) << signature.toStdString();
    box->cmdAbout()->click();
  });
  EXPECT_TRUE(seen);
}

// The width of what is drawn in the image: the span of the columns that hold
// a pixel other than the top-left one's colour.
int PaintedWidth(const QImage& img) {
  const QRgb background = img.pixel(0, 0);
  int left = img.width(), right = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != background) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right < left ? 0 : right - left + 1;
}

TEST_F(AboutBoxTest, ThePictureIsDrawnAndStretchedToItsControl) {
  bool seen = WithAboutBox([&] { PressF1(); }, [&](frmAbout* box) {
    QWidget* image = box->findChild<QWidget*>(QStringLiteral("Image1"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->geometry(), TwipsRect(6300, 210, 2535, 2850));
    QImage shot = image->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 5u) << "the picture is blank";
    const int painted = PaintedWidth(shot);
    EXPECT_GT(painted, image->width() * 3 / 4);

    // Twice as wide a control: the drawing follows it, out of proportion.
    image->resize(image->width() * 2, image->height());
    const int stretched = PaintedWidth(image->grab().toImage());
    EXPECT_NEAR(stretched, 2 * painted, 4);
    box->cmdAbout()->click();
  });
  EXPECT_TRUE(seen);
}

TEST_F(AboutBoxTest, TheOkButtonIsTheDefaultAndEveryWayOfPressingItClosesTheBox) {
  struct Way {
    const char* name;
    std::function<void(frmAbout*)> press;
  };
  const Way ways[] = {
      {"Enter", [](frmAbout* b) { QTest::keyClick(b, Qt::Key_Return); }},
      {"keypad Enter", [](frmAbout* b) { QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier); }},
      {"Esc", [](frmAbout* b) { QTest::keyClick(b, Qt::Key_Escape); }},
      {"click", [](frmAbout* b) { QTest::mouseClick(b->cmdAbout(), Qt::LeftButton); }},
      // The access key presses the button with a short animation.
      {"access key", [](frmAbout* b) { QTest::keyClick(b, Qt::Key_O, Qt::AltModifier); }},
      {"window closed", [](frmAbout* b) { b->close(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    int clicks = 0;
    bool seen = WithAboutBox([&] { PressF1(); }, [&](frmAbout* box) {
      QPushButton* ok = box->cmdAbout();
      EXPECT_EQ(ok->text(), QStringLiteral("&ok"));
      EXPECT_TRUE(ok->isDefault());
      EXPECT_EQ(ok->geometry(), TwipsRect(315, 3465, 2850, 435));
      EXPECT_EQ(ok->palette().color(QPalette::Button), box->palette().color(QPalette::Window));
      QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
      way.press(box);
      for (int i = 0; i < 100 && box->isVisible(); ++i) QTest::qWait(10);
      EXPECT_FALSE(box->isVisible());
    });
    EXPECT_TRUE(seen);
    // The command has ended and nothing of the box is left.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(win->findChildren<frmAbout*>().isEmpty());
    EXPECT_EQ(clicks, 1) << "the button was not pressed";
  }
}

TEST_F(AboutBoxTest, EveryOpeningShowsAFreshBox) {
  bool seen = WithAboutBox([&] { PressF1(); }, [](frmAbout* box) {
    box->findChild<QLabel*>(QStringLiteral("Label1"))->setText(QStringLiteral("changed"));
    box->move(0, 0);
    box->cmdAbout()->click();
  });
  ASSERT_TRUE(seen);
  seen = WithAboutBox([&] { PressF1(); }, [](frmAbout* box) {
    EXPECT_TRUE(box->findChild<QLabel*>(QStringLiteral("Label1"))->text().startsWith(QStringLiteral("Picture this")));
    const QRect screen = box->screen()->geometry();
    EXPECT_EQ(box->frameGeometry().left(), screen.width() / 2 - box->frameGeometry().width() / 2);
    box->cmdAbout()->click();
  });
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace korrimo::test
