// Finding formposts in messages that an independent MIME producer made
// (fixtures/, see make_fixtures.py), in a browser's own form body, and in a
// huge message.
#include "collect/formposts.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "collect/body_forms.h"
#include "collect/collect_support.h"
#include "collect/names.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

// Rows for the table of mail fixtures. The name is a fixture's file stem and also the last part of
// the test's name, so it may hold only letters, digits and underscores and must not occur twice in
// the table.
struct Case {
  const char* name;
  int formposts;  // how many fixtures/<name>.N files hold the expected bytes
};

// The case by its name, so that the test's name is the same from one build
// to the next (without it the printed value holds the name's address).
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FixtureMessages : public ::testing::TestWithParam<Case> {};

// The message must count as parsed even where no formpost is expected, so broken_boundary gives
// parsed with an empty list. The order of the list matters: formposts[0] is compared with
// <name>.1, formposts[1] with <name>.2.
TEST_P(FixtureMessages, GiveEveryFormpostByteForByteInPartOrder) {
  const Case c = GetParam();
  const MessageFormposts found = FindFormposts(Fixture(std::string(c.name) + ".eml"));
  EXPECT_TRUE(found.parsed);
  // An ASSERT, since the loop below indexes the list up to the expected count and would read past
  // its end if fewer were found.
  ASSERT_EQ(found.formposts.size(), static_cast<std::size_t>(c.formposts));
  for (int i = 0; i < c.formposts; ++i)
    EXPECT_EQ(found.formposts[i], Fixture(std::string(c.name) + "." + std::to_string(i + 1))) << "formpost " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Mail, FixtureMessages,
                         ::testing::Values(Case{"attachment_base64", 1}, Case{"body_quoted_printable", 1},
                                           Case{"body_8bit", 1}, Case{"attachment_8bit", 1},
                                           Case{"alternative_html", 1}, Case{"two_formposts", 2},
                                           Case{"no_formpost", 0}, Case{"two_text_parts", 0},
                                           Case{"broken_boundary", 0}, Case{"truncated", 1}, Case{"forwarded", 1},
                                           Case{"body_text_plain", 1}, Case{"alternative_text_plain", 1}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(FindFormposts, TheBrowsersBodyIsOneForm) {
  // The bytes headless Chromium posted for the filled-in answer form.
  const std::string post = Fixture("browser_post.txt");
  EXPECT_TRUE(IsUrlEncodedForm(post));
  // Blanks and line ends after the form do not stop it from being one, but BodyForm leaves them
  // out of the formpost.
  EXPECT_TRUE(IsUrlEncodedForm(post + "\r\n \t\n"));
  EXPECT_EQ(BodyForm(post + "\r\n \t\n"), post);
}

TEST(FindFormposts, ATextPlainPostIsEncodedAsTheBrowserEncodesTheSameForm) {
  // What Chromium posted for one filling-in with enctype="text/plain", and
  // with the default enctype.
  const std::string plain = Fixture("browser_plain.txt");
  EXPECT_TRUE(IsPlainTextForm(plain));
  EXPECT_EQ(BodyForm(plain), Fixture("browser_plain_urlencoded.txt"));
  EXPECT_EQ(BodyForm(plain + "\r\n\r\n  "), Fixture("browser_plain_urlencoded.txt"));
  // A message typed over several lines leaves lines that are no field.
  EXPECT_EQ(BodyForm(Fixture("browser_plain_lines.txt")), std::nullopt);
}

TEST(FindFormposts, BytesThatAreNoMailMessageAreReportedSo) {
  EXPECT_FALSE(FindFormposts("").parsed);
  // The length is passed because the text starts with a NUL; without it the string would be empty
  // and repeat the case above.
  EXPECT_FALSE(FindFormposts(std::string("\x00\x01\x02 no headers at all", 20)).parsed);
  const MessageFormposts plain = FindFormposts("Subject: hi\n\nname=a&b=c\n");
  EXPECT_TRUE(plain.parsed);
  ASSERT_EQ(plain.formposts.size(), 1u);  // text/plain by default
  EXPECT_EQ(plain.formposts[0], "name=a&b=c");  // without its line end
}

TEST(FindFormposts, AHugeAttachmentComesThroughWhole) {
  // 24 MiB of random bytes in base64, the encoding done by GLib.
  std::mt19937 rng(7);
  std::string bytes(24u << 20, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string body(b64);
  // The encoder's buffer belongs to the caller and has been copied into body, so it is released
  // here.
  g_free(b64);
  std::string wrapped;
  // Lines of 76 characters, the longest MIME allows for base64. The 24 MiB become 33,554,432
  // characters, so the last line holds only 52; append stops at the end of body by itself.
  for (std::size_t i = 0; i < body.size(); i += 76) wrapped.append(body, i, 76).append("\r\n");
  const std::string message =
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nbig\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"FormPost\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      wrapped + "--b--\r\n";
  const MessageFormposts found = FindFormposts(message);
  ASSERT_EQ(found.formposts.size(), 1u);
  // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(found.formposts[0] == bytes) << "the decoded attachment differs";
}

TEST(IsUrlEncodedForm, TakesOnlyWhatURLEncodingProduces) {
  for (const char* yes : {"a=b", "name=Ann+Lee&city=K%C3%B6ln", "a=&b=", "x=1%2A*-._~", "a=b\n\n", "a=b  \r\n"})
    EXPECT_TRUE(IsUrlEncodedForm(yes)) << yes;
  // Unlike BodyForm, this check takes no name=value lines: "a=b\nc=d" is refused here. So are an
  // empty field ("a=b&"), a cut or non-hex escape ("a=%4", "a=%G1") and a second bare "=".
  for (const char* no : {"", "\r\n", "a", "=b", "a=b&", "&a=b", "a=b&&c=d", "a=b c", "a=b\nc=d", "a=b\r\n\r\nc=d",
                         "a=%G1", "a=%4", "a=b=c", "a=<b>", "a=b;c=d", "Hello there", "name=Zo\xc3\xab"})
    EXPECT_FALSE(IsUrlEncodedForm(no)) << no;
}

}  // namespace
}  // namespace korrimo::collect::test
