// The key a message is remembered by, taken whole or piece by piece: the
// memory files already written hold these keys, so they never change; and
// through the collector's command, one key for a message wherever it is kept.
#include "collect/keys.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "collect/collect_support.h"
#include "core/platform/errors.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

struct Case {
  const char* what;
  std::string bytes;
  const char* key;        // ContentKey, as memory files hold it
  const char* legacyKey;  // the key earlier versions gave an mbox message
};

// Each case with the keys the collector wrote into memory files before the
// key was taken piece by piece.
const Case kCases[] = {
    {"plain LF", "From: a@x\nSubject: s\n\nid=1&b=2\n",
     "sha256 df5c87d699ad960262aca497241604b0c5b2729013e89a0d97c79ca77cf56298",
     "mbox-sha256 bcd3a717c422a44c5d47439459b4273854a4c8776545905b4d4e4725c408cf0e"},
    {"CRLF and a Status header", "From: a@x\r\nStatus: RO\r\nSubject: s\r\n\r\nid=1&b=2\r\n",
     "sha256 df5c87d699ad960262aca497241604b0c5b2729013e89a0d97c79ca77cf56298",
     "mbox-sha256 b53eaf98b9a12d5b14f3aaf9ceac764f795eecc927389caa91a39b3498984ac9"},
    {"an mbox From_ line, folded keeper fields",
     "From a@x Sun Dec 20 06:00:00 2026\nX-UID: 7\n\t8\nX-Mozilla-Status: 0001\nFrom: a@x\nContent-Length : 12\n\nbody\n",
     "sha256 d229bc5940664ec5055387bd80a0d214e4c9ba0e62bde3671eb1454990166ff9",
     "mbox-sha256 28bc900a4ecba7a6d708951a601b3acb803fdbdd350648e176bc6516f455595f"},
    {"quoted From lines and empty lines at the end", "From: a@x\n\n>From the team\n>>From: x\n>Fromage\n\n\nend\n\n\n\n",
     "sha256 b4a80ebf84b1bba9df12a6a69e34f10b65da0198a6fd5b8c1cfaeec590ef22d2",
     "mbox-sha256 0cdab27629a50ff94326fa9d288eb45e9b305d1cdef8cfd24f5aa5b43c537f1d"},
    {"a lone CR, CR CR LF, a last line without LF", "From: a@x\nStatus\r\nX-Keywords:\r\n\n\rtext\r\r\nlast\r",
     "sha256 c81537ce8ae342102b3d8bb1ad0dce2bfafffae0be3760fe09325d529e5fc16d",
     "mbox-sha256 6fcca3fade5e78b4e2d62cd722f66a96725c9e7e6f9e255adc77d419d4db6ebd"},
    {"a From_ line later in the header, a field with blanks before the colon",
     "Subject: s\nFrom b Sun\nLINES \t: 3\nstatusx: 1\n\n\r\n\r\nx",
     "sha256 9737914740ddaaf21d8129d2d075e05e97a38a04898ffe47f870cc495b0edea4",
     "mbox-sha256 3318c01ed5feca5abca1cfb24d3b41c3abd01d815f1114c4b3c10b5d87e0ca78"},
    {"no header end", "From: a@x\nSubject: s",
     "sha256 4d2193d214aef52ba1763f5487ecfc40a3d3fcbbca253c0cb9f75d5fea3f0481",
     "mbox-sha256 4d2193d214aef52ba1763f5487ecfc40a3d3fcbbca253c0cb9f75d5fea3f0481"},
    {"an empty first line", "\nFrom: a@x\n", "sha256 3c623065958eff62c241e389102c9359ac800503f40a3cf3aa2b644ed83cf362",
     "mbox-sha256 ef3473f0ca961ffb0f5d8955229ed9375696349d83d12452649beae094c0e9ea"},
    {"empty", "", "sha256 e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "mbox-sha256 01ba4719c80b6fe911b091a7c05124b64eeece964e09c058ef8f9805daca546b"},
};

TEST(ContentKey, IsTheKeyMemoryFilesHoldWhateverThePiecesItComesIn) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ContentKey(c.bytes), c.key);
    EXPECT_EQ(LegacyMboxKey(c.bytes), c.legacyKey);
    // Every cut into pieces of one size (a piece of one byte ends within
    // every line, at every carriage return and every ">").
    for (std::size_t size = 1; size <= c.bytes.size(); ++size) {
      ContentKeyBuilder b;
      for (std::size_t at = 0; at < c.bytes.size(); at += size) b.Feed(std::string_view(c.bytes).substr(at, size));
      EXPECT_EQ(b.Finish(), c.key) << "pieces of " << size;
    }
  }
}

TEST(ContentKey, OfAFileRangeIsTheKeyOfItsBytes) {
  korrimo::test::TempDir dir;
  std::string file = "ahead of it\n";
  const std::size_t start = file.size();
  // Lines longer than a read, and a field name that long.
  const std::string message = "X-Long-" + std::string(70000, 'n') + ": v\nStatus: RO\n\n>From " +
                              std::string(200000, 'b') + "\r\n\n\n";
  file += message + "after it";
  korrimo::test::WriteBytes(dir / "m", file);
  const int fd = ::open((dir / "m").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const auto end = static_cast<std::int64_t>(start + message.size());
  EXPECT_EQ(ContentKeyOfFile(fd, static_cast<std::int64_t>(start), end, "m"), ContentKey(message));
  EXPECT_EQ(LegacyMboxKeyOfFile(fd, static_cast<std::int64_t>(start), end, "m"), LegacyMboxKey(message));
  // A file shorter than the range says.
  EXPECT_THROW(ContentKeyOfFile(fd, 0, static_cast<std::int64_t>(file.size()) + 1, "m"), RuntimeError);
  ::close(fd);
}

TEST_F(CollectTest, AMessageHasOneKeyWhereverItIsKeptAndOtherContentAnotherUnderOneMessageId) {
  // Duplicates seen before: an mbox message whose Status or X-Mozilla-Status
  // header the mail client changed, a Maildir whose flag separator is ";",
  // a Maildir file name with a line feed (collected on every run), the same
  // message in a Maildir and an mbox.  And lost: a second message with the
  // same Message-ID but other content, skipped without a word.
  const std::string md = base / "Maildir", mbox = base / "Inbox";
  Maildir(md);
  const std::string a = FormMail("a=1", "same@x"), b = FormMail("b=2", "same@x");
  WriteBytes(md + "/new/1.x", a);
  WriteBytes(md + "/new/2.line\nfeed", FormMail("n=1"));
  WriteBytes(md + "/cur/3.y;2,S", FormMail("s=1"));
  Result r = Into({"--maildir", md});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected().size(), 3u) << r.err;
  // The client flags the messages and moves them; an mbox holds a copy of
  // the first with a Status header, CRLF line ends and a quoted From line
  // nowhere, and a second message under the same Message-ID.
  ASSERT_EQ(::rename((md + "/new/1.x").c_str(), (md + "/cur/1.x:2,RS").c_str()), 0);
  ASSERT_EQ(::rename((md + "/cur/3.y;2,S").c_str(), (md + "/cur/3.y;2,ST").c_str()), 0);
  std::string copy = a;
  copy.insert(copy.find("Content-Type"), "Status: RO\nX-Mozilla-Status: 0001\n");
  std::string crlf;
  for (char c : copy) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteBytes(mbox, "From a@example.org Sun Dec 20 06:00:00 2026\r\n" + crlf + "\r\n" +
                       "From a@example.org Sun Dec 20 06:00:01 2026\n" + b + "\n");
  r = Into({"--maildir", md, "--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected().size(), 4u) << r.err;
  EXPECT_EQ(Collected()["formpos3"], "b=2");
  // The mail client rewrites the Status headers: nothing new.
  std::string mboxBytes = ReadBytes(mbox);
  mboxBytes.replace(mboxBytes.find("Status: RO"), 10, "Status: R ");
  WriteBytes(mbox, mboxBytes);
  r = Into({"--maildir", md, "--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Collected().size(), 4u);
}

}  // namespace
}  // namespace korrimo::collect::test
