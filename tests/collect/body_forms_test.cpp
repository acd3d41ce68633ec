// Recognising a form in a message's plain-text body: name=value lines taken
// and encoded, a letter never taken, and the reading stopped early.
#include "collect/body_forms.h"

#include <gtest/gtest.h>

#include <optional>

namespace korrimo::collect::test {
namespace {

TEST(BodyForm, TakesNameValueLinesAndNeverALetter) {
  const std::pair<const char*, const char*> forms[] = {
      {"name=Ann\r\nemail=ann@example.org\r\n\r\n", "name=Ann&email=ann%40example.org"},
      {"q=hello world\n", "q=hello+world"},
      {"user[name]=Zo\xc3\xab\nuser[city]=K\xf6ln\n", "user%5Bname%5D=Zo%C3%AB&user%5Bcity%5D=K%F6ln"},
      {"a=b=c\ncomment=\n", "a=b%3Dc&comment="},
      {"x-y.z:w_1=~*\t+&%\n\nnext=1", "x-y.z%3Aw_1=%7E*%09%2B%26%25&next=1"},
      {"a=b&c=d\n\n", "a=b&c=d"},  // one URL-encoded form, as it is
  };
  for (const auto& [body, formpost] : forms) EXPECT_EQ(BodyForm(body), formpost) << body;
  const char* letters[] = {
      "Hi Ann,\n\nthe form for the meeting is attached.\n\nBob\n",
      "Please set a=b in the config file and restart.\n",
      "Dear all,\na=b\nis what the form gives.\n",
      "x=1\nand y=2\n",
      "total=12\n-- \nBob\n",
      "Price: 12 \xe2\x82\xac = 17 $\n",
      "=b\n",
      "a=b\x01c\n",
      "\r\n \t\n",
      "",
  };
  for (const char* letter : letters) EXPECT_EQ(BodyForm(letter), std::nullopt) << letter;
}

TEST(FormShape, StopsReadingOnceTheTextCanBeNoForm) {
  // What it rules out early it never takes; what it lets through may still
  // be refused at the end.
  for (const char* early : {"Hi Ann", "a b=c", " a=b", "a=b\x01", "a=b\n\n x"}) {
    FormShape shape;
    EXPECT_FALSE(shape.Feed(early)) << early;
    EXPECT_EQ(BodyForm(early), std::nullopt) << early;
  }
  FormShape shape;
  for (const char* piece : {"name=Zo", "\xc3\xab\r", "\nmsg=a & b\r\n", "\r\n"}) EXPECT_TRUE(shape.Feed(piece)) << piece;
  EXPECT_TRUE(shape.Possible());
}

}  // namespace
}  // namespace korrimo::collect::test
