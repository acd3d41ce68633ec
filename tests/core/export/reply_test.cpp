// The reply to a record's sender (the mailto: URI, decoded and compared;
// the replied box ticked in the text) and the Auto menu's CSV export, run
// against the window's port.
#include <gtest/gtest.h>

#include "core/convert/digest.h"
#include "core/export/digest_records.h"
#include "core/export/export_commands.h"
#include "core/export/reply.h"
#include "core/platform/paths.h"
#include "support/fake_editor_window.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

// RFC 6068's percent-decoding; also checks that nothing but unreserved
// characters (and "@" in the address) stands unencoded.
std::string Decode(std::string_view s, bool address = false) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // The two digits after "%" are read as one hexadecimal byte, and i then steps over them:
      // "%C3%A9" gives the two bytes of one UTF-8 character. std::stoi throws when no hexadecimal
      // digit follows, which fails the test.
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      // "+" is not in the list, so a space has to come as "%20" and the plus sign of an address as
      // "%2B". In a mailto: URI a bare "+" does not mean a space as it does in a form post.
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(s[i])) || std::string_view("-._~").find(s[i]) != std::string_view::npos ||
                  (address && s[i] == '@'))
          << "unencoded " << s[i] << " in " << s;
      out += s[i];
    }
  }
  return out;
}

struct Mailto {
  std::string to, subject, body;
};
Mailto Parse(const std::string& uri) {
  EXPECT_EQ(uri.rfind("mailto:", 0), 0u) << uri;
  // The parts are split before they are decoded. A "&" or "?" from the record is still encoded at
  // this point, so the searches meet the real separators. The offsets 7, 9 and 6 below are the
  // lengths of "mailto:", "?subject=" and "&body=".
  const std::size_t q = uri.find("?subject="), b = uri.find("&body=");
  EXPECT_NE(q, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  return {Decode(uri.substr(7, q - 7), true), Decode(uri.substr(q + 9, b - q - 9)), Decode(uri.substr(b + 6))};
}

const std::string kSep = "\r\n\r\n";

TEST(Reply, AddressesAreOneAddressOnly) {
  // Spaces around the address are allowed, but a display name, a second address or a further line
  // is not, and the domain needs a dot. Letters outside ASCII are refused before the "@" and, as
  // the check after the loop shows, accepted in the domain.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ann@example.org", true},       {"  ann.lee+forms@mail.example.co.uk ", true},
      {"ann@localhost", false},        {"Ann <ann@example.org>", false},
      {"ann@example.org, bo@x.org", false}, {"a@@example.org", false},
      {"ann@exa mple.org", false},     {".ann@example.org", false},
      {"ann@example.org\r\nmore", false}, {"call me", false},
      {"ann@-example.org", false},     {"jos\xC3\xA9@b\xC3\xBC" "cher.de", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(reply::IsMailAddress(text), ok) << text;
  EXPECT_TRUE(reply::IsMailAddress("ann@b\xC3\xBC" "cher.de"));
}

TEST(Reply, TheUriCarriesAddressSubjectAndTheQuotedRecord) {
  const std::string digestText =
      FormatRecord("20.12.2026 10:00:00", "name: Ann & Bo\r\nnote: see me\r\nmail: ann+x@example.org\r\nmsg: 100% \"sure\"?\r\nline two", 1) +
      FormatRecord("20.12.2026 10:05:00", "name: Jos\xE9\r\nSubject: Order #5\r\nemail: jose@example.org", 2);
  const std::vector<digest::Record> r = digest::ParseDigest(digestText);
  ASSERT_EQ(r.size(), 2u);
  const Mailto first = Parse(reply::MailtoUri(r[0], reply::AddressOf(r[0])));
  EXPECT_EQ(first.to, "ann+x@example.org");
  // The first record has no subject field, so the subject is made from its issued time. The second
  // one's Subject field is used instead, after "Re: ".
  EXPECT_EQ(first.subject, "Re: your form of 20.12.2026 10:00:00");
  EXPECT_EQ(first.body,
            "\r\n\r\n> name: Ann & Bo\r\n> note: see me\r\n> mail: ann+x@example.org\r\n> msg: 100% \"sure\"?\r\n> line two");
  const Mailto second = Parse(reply::MailtoUri(r[1], reply::AddressOf(r[1])));
  EXPECT_EQ(second.to, "jose@example.org");
  EXPECT_EQ(second.subject, "Re: Order #5");
  EXPECT_EQ(second.body, "\r\n\r\n> name: Jos\xC3\xA9\r\n> Subject: Order #5\r\n> email: jose@example.org");
}

TEST(Reply, ALongRecordIsCutAtALineUnderTheLimit) {
  std::string lines = "email: a@example.org";
  for (int i = 0; i < 200; ++i) lines += "\r\nline " + std::to_string(i) + ": " + std::string(20, 'v');
  // With a subject far too long for a URI, and without one.
  for (const std::string& text : {lines + "\r\nsubject: " + std::string(3000, 's'), lines}) {
    const std::string digestText = FormatRecord("1.1.2027 10:00:00", text, 1);
    const std::vector<digest::Record> r = digest::ParseDigest(digestText);
    const std::string uri = reply::MailtoUri(r[0], reply::AddressOf(r[0]));
    EXPECT_LT(uri.size(), reply::kMaxMailtoLength);
    const Mailto m = Parse(uri);
    EXPECT_TRUE(m.body.ends_with("\r\n" + std::string(reply::kCutLine))) << m.body.substr(m.body.size() - 40);
    // Every line but the cut one is a whole line of the record, in order.
    std::string quoted = "\r\n";
    for (std::string_view line : r[0].textLines) quoted += "\r\n> " + std::string(line);
    // The 2 is the line break before the cut line. What remains has to be a prefix of the full
    // quotation, and the next check wants it to stop where a line of the record ends.
    const std::string kept = m.body.substr(0, m.body.size() - reply::kCutLine.size() - 2);
    EXPECT_EQ(quoted.rfind(kept, 0), 0u) << kept.substr(0, 80) << "\n" << quoted.substr(0, 80);
    EXPECT_TRUE(quoted.size() == kept.size() || quoted.compare(kept.size(), 2, "\r\n") == 0) << "cut inside a line";
    // The room is used: one more quoted line (about 50 characters encoded)
    // would not have fitted.
    EXPECT_GT(uri.size(), reply::kMaxMailtoLength - 60);
  }
}

class ReplyCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.pm.AutoPath = dir.path();
    ctx.ui = &prompter;
    const std::string digestText = FormatRecord("20.12.2026 10:00:00", "name: Ann\r\nemail: ann@example.org", 1) +
                                   FormatRecord("20.12.2026 10:05:00", "name: Bo\r\nphone: 123", 2) +
                                   FormatRecord("20.12.2026 10:09:00", "name: Cy\r\nmail:  cy@example.org ", 3) +
                                   SignatureLine();
    w.SetText(digestText);
    // Cleared after the text is set, so that a 1 seen later comes from the command under test.
    ctx.pm.TextChanged = 0;
  }
  // The caret at the start of the line that begins with text.
  void CaretAt(const std::string& text) {
    // The text is widened character by character, which is right for ASCII. The first match
    // counts, so a test has to pass text that occurs nowhere earlier in the digest.
    const std::size_t at = w.shown.find(std::u16string(text.begin(), text.end()));
    ASSERT_NE(at, std::u16string::npos) << text;
    w.Select(at, at);
  }
  TempDir dir;
  ScriptedPrompter prompter;
  AppContext ctx;
  // w is built from ctx and so has to be declared after it: members are constructed in the order
  // of their declaration.
  FakeEditorWindow w{ctx};
};

TEST_F(ReplyCommand, TicksTheRepliedBoxOfTheRecordAtTheCaretAfterTheMailProgramOpened) {
  const std::string before = w.Text();
  CaretAt("mail:  cy@");
  mnuAutoReply_Click(ctx, w);
  ASSERT_EQ(prompter.mailtos.size(), 1u);
  EXPECT_EQ(Parse(prompter.mailtos[0]).to, "cy@example.org");
  EXPECT_TRUE(prompter.shown.empty()) << prompter.Nth(0).prompt;
  // The box line is the same in all three records. The issued line in front makes the search find
  // the third one, so a tick in the wrong record fails the comparison.
  const std::string third = "issued:  20.12.2026 10:09:00\r\nread-[]  replied-[]  archieved-[]  ";
  std::string want = before;
  want.replace(want.find(third), third.size(), "issued:  20.12.2026 10:09:00\r\nread-[]  replied-[x]  archieved-[]  ");
  EXPECT_EQ(w.Text(), want);
  EXPECT_EQ(ctx.pm.TextChanged, 1);
  // The caret on the record's trailing empty lines still means that record;
  // a second reply leaves the ticked box as it is.
  mnuAutoReply_Click(ctx, w);
  EXPECT_EQ(w.Text(), want);
}

TEST_F(ReplyCommand, SaysWhyAndChangesNothing) {
  struct Case {
    const char* caret;
    bool mailProgram;
    std::string message;
    std::size_t mailtos;
  };
  // In the last case the URI is handed over, hence one mailto, but no mail program takes it. The
  // box is ticked after the program has opened, so here it stays empty like the text of the other
  // cases.
  const std::vector<Case> cases = {
      {"phone: 123", true, "no e-mail address in this record", 0},
      {"                                            korrimo", true, "no record at the caret", 0},
      {"email: ann", false, "no mail program for mailto: links", 1},
  };
  const std::string before = w.Text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caret);
    prompter.shown.clear();
    prompter.mailtos.clear();
    prompter.mailProgram = c.mailProgram;
    CaretAt(c.caret);
    mnuAutoReply_Click(ctx, w);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.Nth(0).prompt, c.message);
    EXPECT_EQ(prompter.mailtos.size(), c.mailtos);
    EXPECT_EQ(w.Text(), before);
    EXPECT_EQ(ctx.pm.TextChanged, 0);
  }
}

TEST_F(ReplyCommand, ExportWritesEveryDigestOfTheAutoPathAndSaysWhere) {
  WriteBytes(dir / "20_12_26.txt", w.Text());
  WriteBytes(dir / "1_1_27.txt", FormatRecord("1.1.2027 08:00:00", "name: Di", 1));
  const std::string csvName = fs::JoinPath(dir.path(), "forms.csv");
  // The name is given without an extension, and the message below is expected to name "forms.csv".
  prompter.fileNames = {fs::JoinPath(dir.path(), "forms")};
  mnuAutoExport_Click(ctx, w);
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.Nth(0).kind, "save");
  EXPECT_EQ(prompter.Nth(0).dialog.Filter, "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*");
  // Three records come from the window's text and one from the second digest.
  EXPECT_EQ(prompter.Nth(1).prompt, "4 records exported to " + csvName);
  const std::string csv = ReadBytes(csvName);
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF" "date,digest,run,record,issued,read,replied,archived,name,email,phone,mail\r\n", 0), 0u)
      << csv;
  // The columns come from the digest of 2026, which is the earlier one. Di's row therefore has
  // three empty boxes before the name and three empty cells after it, for email, phone and mail.
  EXPECT_NE(csv.find("\r\n2027-01-01,1_1_27.txt,1,1,1.1.2027 08:00:00,,,,Di,,,\r\n"), std::string::npos) << csv;

  // An existing file is asked about; No keeps it.
  WriteBytes(csvName, "mine");
  prompter.shown.clear();
  prompter.fileNames = {csvName};
  prompter.answers = {msg::kAnswerNo};
  mnuAutoExport_Click(ctx, w);
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.Nth(1).prompt, "Overwrite file?");
  EXPECT_EQ(prompter.Nth(1).detail, csvName);
  EXPECT_EQ(ReadBytes(csvName), "mine");

  // A file that cannot be written is named, and keeps what it held.
  prompter.shown.clear();
  prompter.fileNames = {fs::JoinPath(dir.path(), "no/such/folder/x.csv")};
  mnuAutoExport_Click(ctx, w);
  // The save dialog and the error message: as no such file exists, there is no question about
  // overwriting in between.
  ASSERT_EQ(prompter.shown.size(), 2u);
  EXPECT_EQ(prompter.Nth(1).prompt, "the file cannot be written: " + fs::JoinPath(dir.path(), "no/such/folder/x.csv"));
}

}  // namespace
}  // namespace korrimo::test
