// The Auto menu's reply and CSV export through the real window on a real X
// server (Qt's offscreen platform hands no URL to the desktop): Ctrl+R hands
// the record's mailto: URI to the desktop (QDesktopServices, xdg-open), where
// a mailto: handler registered for the test (a desktop file and
// mimeapps.list in the test's own XDG folders) records the URI it was
// given; the replied box is ticked as an edit that Ctrl+Z takes back.
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTextBlock>

#include "core/menu/menu_table.h"
#include "core/convert/digest.h"
#include "gui/dialogs/qt_prompter.h"
#include "support/gui_fixture.h"

namespace korrimo::test {
namespace {

// The scripted prompts, but the desktop's own mail program.
class DesktopMailPrompter : public ScriptedPrompter {
 public:
  bool OpenMailto(const std::string& uri) override {
    mailtos.push_back(uri);
    return OpenMailtoOnDesktop(uri);
  }
};

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

class ReplyWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
      GTEST_SKIP() << "xdg-utils (xdg-open, xdg-mime) is not installed (scripts/install-deps test installs it)";
    // The test's own desktop: its folders and a handler that writes the URI
    // it gets into a file.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "DISPLAY", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "BROWSER"})
      saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
    MakeDir(desk / "data");
    MakeDir(desk / "data/applications");
    MakeDir(desk / "config");
    handler_ = desk / "got-uri.txt";
    WriteBytes(desk / "record-uri.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + handler_ + ".new' && mv '" + handler_ +
                                           ".new' '" + handler_ + "'\n");
    QFile::setPermissions(QString::fromStdString(desk / "record-uri.sh"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(desk / "data"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(desk / "config"));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(desk / "data"));
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    qunsetenv("BROWSER");

    StartWindow();
    ctx.ui = &desktop;
    ShowWindow();
    // Shortcuts reach an active window only.
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    digest_ = FormatRecord("20.12.2026 10:00:00", "name: Ann\r\nemail: ann@example.org", 1) +
              FormatRecord("20.12.2026 10:05:00",
                           "name: Jos\xE9 M\xFCller\r\nemail: jose@example.org\r\nsubject: Order #5 & more\r\n"
                           "msg: two\r\nlines",
                           2) +
              SignatureLine();
    win->SetText(digest_);
    ctx.pm.TextChanged = 0;
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    for (const auto& [name, value, set] : saved_) {
      if (set) {
        qputenv(name, value);
      } else {
        qunsetenv(name);
      }
    }
  }
  // A mail program installed and made the default for mailto: links.
  void RegisterHandler() {
    WriteBytes(desk / "data/applications/korrimo-test-mail.desktop",
               "[Desktop Entry]\nType=Application\nName=Test mail\nExec=" + (desk / "record-uri.sh") +
                   " %u\nMimeType=x-scheme-handler/mailto;\n");
    WriteBytes(desk / "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=korrimo-test-mail.desktop\n");
  }
  void CaretOnLine(const QString& start) {
    for (QTextBlock b = win->txtEdit()->document()->begin(); b.isValid(); b = b.next()) {
      if (b.text().startsWith(start)) {
        win->txtEdit()->setTextCursor(QTextCursor(b));
        return;
      }
    }
    ADD_FAILURE() << "no line " << start.toStdString();
  }
  // The URI the handler got, waited for (xdg-open runs apart from the
  // program); "" when none came within a generous bound.
  std::string HandlerGot() {
    QElapsedTimer t;
    t.start();
    while (!Exists(handler_) && t.elapsed() < 30000) QTest::qWait(20);
    return Exists(handler_) ? ReadBytes(handler_) : std::string();
  }

  TempDir desk;
  DesktopMailPrompter desktop;
  std::string handler_, digest_;
  std::vector<std::tuple<const char*, QByteArray, bool>> saved_;
};

TEST_F(ReplyWindowTest, CtrlROpensTheMailProgramWithTheReplyAndTicksRepliedUndoably) {
  RegisterHandler();
  CaretOnLine(QStringLiteral("msg: two"));
  QTest::keyClick(win->txtEdit(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_EQ(desktop.mailtos.size(), 1u) << "Ctrl+R did not reply";
  EXPECT_TRUE(desktop.shown.empty()) << desktop.shown[0].prompt;
  const std::string uri = HandlerGot();
  ASSERT_FALSE(uri.empty()) << "the mailto: handler got nothing";
  const std::size_t q = uri.find("?subject="), b = uri.find("&body=");
  ASSERT_NE(b, std::string::npos) << uri;
  EXPECT_EQ(uri.substr(0, q), "mailto:jose@example.org");
  EXPECT_EQ(PercentDecode(uri.substr(q + 9, b - q - 9)), "Re: Order #5 & more");
  EXPECT_EQ(PercentDecode(uri.substr(b + 6)),
            "\r\n\r\n> name: Jos\xC3\xA9 M\xC3\xBCller\r\n> email: jose@example.org\r\n> subject: Order #5 & more\r\n"
            "> msg: two\r\n> lines");

  const std::string second = "10:05:00\r\nread-[]  replied-[]  archieved-[]  ";
  std::string ticked = digest_;
  ticked.replace(ticked.find(second), second.size(), "10:05:00\r\nread-[]  replied-[x]  archieved-[]  ");
  EXPECT_EQ(win->Text(), ticked);
  EXPECT_EQ(ctx.pm.TextChanged, 1);
  QTest::keyClick(win->txtEdit(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(win->Text(), digest_) << "Ctrl+Z did not take the tick back";
}

TEST_F(ReplyWindowTest, WithoutAMailProgramOrAnAddressItSaysSoAndChangesNothing) {
  CaretOnLine(QStringLiteral("name: Ann"));
  win->item(MenuCommand::kReply)->trigger();
  ASSERT_EQ(desktop.shown.size(), 1u);
  EXPECT_EQ(desktop.shown[0].prompt, "no mail program for mailto: links");
  RegisterHandler();
  CaretOnLine(QStringLiteral("                                            korrimo"));
  win->item(MenuCommand::kReply)->trigger();
  ASSERT_EQ(desktop.shown.size(), 2u);
  EXPECT_EQ(desktop.shown[1].prompt, "no record at the caret");
  EXPECT_EQ(win->Text(), digest_);
  EXPECT_EQ(ctx.pm.TextChanged, 0);
  EXPECT_FALSE(Exists(handler_));
}

TEST_F(ReplyWindowTest, ExportCsvFromTheMenuWritesTheAutoPathsDigests) {
  ctx.pm.AutoPath = appDir.path();
  WriteBytes(appDir / "20_12_26.txt", digest_);
  const std::string csv = appDir / "forms.csv";
  desktop.fileNames = {csv};
  // Through the menu as a user opens it: Alt+A, then the access key x.
  win->activateWindow();
  QTest::keyClick(win.get(), Qt::Key_A, Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(win->mnuAutotop()->isVisible(), 10000);
  QTest::keyClick(win->mnuAutotop(), Qt::Key_X);
  QTRY_COMPARE_WITH_TIMEOUT(desktop.shown.size(), std::size_t{2}, 10000);
  EXPECT_EQ(desktop.shown[0].kind, "save");
  EXPECT_EQ(desktop.shown[1].prompt, "2 records exported to " + csv);
  const std::string bytes = ReadBytes(csv);
  EXPECT_NE(bytes.find("\r\n2026-12-20,20_12_26.txt,1,2,20.12.2026 10:05:00,,,,Jos\xC3\xA9 M\xC3\xBCller,"
                       "jose@example.org,Order #5 & more,\"two\r\nlines\"\r\n"),
            std::string::npos)
      << bytes;
}

}  // namespace
}  // namespace korrimo::test
