// The mbox reader: where one message ends and the next begins, and the
// locks it shares with the mail programs of the machine; and through the
// collector's command, its Content-Length, a last message still being
// written, and a lock held past the lock time.
#include "collect/mbox.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "collect/collect_support.h"
#include "collect/memory.h"
#include "core/platform/errors.h"
#include "support/test_support.h"

namespace korrimo::collect::test {
namespace {

const std::string kFromLine = "From a@example.org Sun Dec 20 06:00:00 2026\n";

// The byte ranges of the messages of the mbox at path, as (start, end).
std::vector<std::pair<std::int64_t, std::int64_t>> Ranges(const std::string& path) {
  MboxReader reader(path, std::chrono::milliseconds(0));
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  MboxEntry m;
  while (reader.Next(m)) ranges.emplace_back(m.start, m.end);
  return ranges;
}

TEST(MboxReaderTest, AFromLineInsideAMessageDoesNotPartItAndOneAfterAnEmptyLineDoes) {
  TempDir dir;
  const std::string path = dir / "Inbox";
  struct Case {
    const char* what;
    std::string body;     // between the text and the form
    bool withLength;      // with a Content-Length of the body
    std::size_t padding;  // bytes of text before it
    int edge;             // or so many that its "\nFrom " starts this many bytes before the mebibyte (0: not)
    bool parts;           // a From_ line at the body's "From " starts a message there
  };
  const Case cases[] = {
      {"after a line of text", "hello\nFrom the team\n", false, 0, 0, false},
      {"after a line of text ending CRLF", "hello\r\nFrom the team\r\n", false, 0, 0, false},
      {"after an empty line", "hello\n\nFrom the team\n", false, 0, 0, true},
      // A Content-Length holds the body together whatever it holds, also one
      // of four digits or more and one larger than the reader's window.
      {"after an empty line, Content-Length 1000", "hello\n\nFrom the team\n", true, 1000, 0, false},
      {"after an empty line, Content-Length of 123,456", "hello\n\nFrom the team\n", true, 123456, 0, false},
      {"after an empty line, Content-Length of 3 MiB", "hello\n\nFrom the team\n", true, 3 << 20, 0, false},
      // Read across the edge of the reader's first window (a mebibyte).
      {"after a line of text, across the window's edge", "x\nFrom the team\n", false, 0, 1, false},
      {"after a line of text, across the window's edge (3)", "x\nFrom the team\n", false, 0, 3, false},
      {"after a line of text, across the window's edge (5)", "x\nFrom the team\n", false, 0, 5, false},
      {"after a line of text, at the window's edge", "x\nFrom the team\n", false, 0, 6, false},
      {"after an empty line, across the window's edge", "\nFrom the team\n", false, 0, 1, true},
      {"after an empty line, across the window's edge (5)", "\nFrom the team\n", false, 0, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string head = "From: a@example.org\nSubject: form\n";
    std::size_t padding = c.padding;
    if (c.edge > 0) {
      padding = (1u << 20) - static_cast<std::size_t>(c.edge) - kFromLine.size() - head.size() - 1 - c.body.find("\nFrom ");
    }
    std::string body(padding, 'p');
    for (std::size_t i = 75; i < body.size(); i += 76) body[i] = '\n';
    if (!body.empty()) body.back() = '\n';
    body += c.body + "\nid=m000001&name=x\n";
    if (c.withLength) head += "Content-Length: " + std::to_string(body.size()) + "\n";
    const std::string first = head + "\n" + body;
    const std::string second = "From: b@example.org\nSubject: form\n\nid=m000002&name=y\n";
    const std::string bytes = kFromLine + first + "\n" + kFromLine + second + "\n";
    if (c.edge > 0) {
      ASSERT_EQ(bytes.find("\nFrom the"), (1u << 20) - static_cast<std::size_t>(c.edge));
    }
    WriteBytes(path, bytes);
    const auto ranges = Ranges(path);
    const std::int64_t start = static_cast<std::int64_t>(kFromLine.size());
    if (c.parts) {
      ASSERT_EQ(ranges.size(), 3u);
      EXPECT_EQ(ranges[0].first, start);
      EXPECT_EQ(ranges[1].second - ranges[0].first, static_cast<std::int64_t>(first.size()));
    } else {
      ASSERT_EQ(ranges.size(), 2u);
      EXPECT_EQ(ranges[0], std::make_pair(start, start + static_cast<std::int64_t>(first.size())));
    }
    const std::int64_t secondStart = start + static_cast<std::int64_t>(first.size() + 1 + kFromLine.size());
    EXPECT_EQ(ranges.back(), std::make_pair(secondStart, secondStart + static_cast<std::int64_t>(second.size())));
  }
}

// What a reader made of the dot-lock whose text is `holder`, waiting for it
// at most 300 ms: "taken" (and the lock, which held the reader's process id,
// gone after it), "stayed locked" (and the lock as it was), or what else
// happened.
std::string TryTheLock(const std::string& mbox, const std::string& holder) {
  const std::string lock = mbox + ".lock";
  std::string seen;
  try {
    MboxReader reader(mbox, std::chrono::milliseconds(300));
    seen = Exists(lock) ? "taken, holding " + ReadBytes(lock) : "taken without a dot-lock";
  } catch (const RuntimeError& e) {
    const std::string what = e.what();
    if (what.find(mbox + " stayed locked (" + lock + ")") == std::string::npos) return "failed: " + what;
    return Exists(lock) && ReadBytes(lock) == holder ? "stayed locked" : "stayed locked, but the lock changed";
  }
  if (seen != "taken, holding " + std::to_string(::getpid()) + "\n") return seen;
  return Exists(lock) ? "taken, but left behind" : "taken";
}

TEST(MboxReaderTest, ADotLockIsStaleOnlyWhenItsProcessIsGone) {
  // The reader runs as an ordinary user (under root, in a child process that
  // has given root up): a process of another user is then one it may not
  // signal (EPERM), and that lock is as live as one of its own.
  TempDir dir;
  std::string folder = dir.path();
  if (::geteuid() == 0) {
    folder = dir / "mail";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  } else if (::kill(1, 0) == 0 || errno != EPERM) {
    GTEST_SKIP() << "needs root, or a process of another user (process 1) to hold the lock";
  }
  const std::string mbox = folder + "/Inbox";
  WriteBytes(mbox, kFromLine + "From: a@example.org\n\nid=1\n\n");
  ASSERT_EQ(::chmod(mbox.c_str(), 0644), 0);
  // A process that is gone: one of this process's children, waited for.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string otherUser = std::to_string(::geteuid() == 0 ? ::getpid() : 1) + "\n";
  struct Case {
    const char* what;
    std::string holder;
    const char* outcome;
  };
  const Case cases[] = {
      {"a process of another user, running", otherUser, "stayed locked"},
      {"a process that is gone", std::to_string(gone) + "\n", "taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(mbox + ".lock", c.holder);
    ASSERT_EQ(::chmod((mbox + ".lock").c_str(), 0644), 0);
    EXPECT_EQ(korrimo::test::AsOrdinaryUser([&] { return TryTheLock(mbox, c.holder); }), c.outcome);
    ::unlink((mbox + ".lock").c_str());
  }
}

TEST(MboxReaderTest, InAMailSpoolTheUserMayNotWriteTheDotLockIsTakenByTheMailGroupsHelper) {
  // /var/mail is the mail group's (mode 2775): a user's mail reader takes
  // USER.lock there through the set-group-id dotlockfile.
  struct stat helper {};
  const group* mail = ::getgrnam("mail");
  if (::stat("/usr/bin/dotlockfile", &helper) != 0 || !(helper.st_mode & S_ISGID) || !mail ||
      helper.st_gid != mail->gr_gid)
    GTEST_SKIP() << "no dotlockfile set-group-id mail (liblockfile-bin)";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a mail spool of the mail group";
  TempDir dir;
  const std::string spool = dir / "mail";
  ASSERT_EQ(::mkdir(spool.c_str(), 0775), 0);
  ASSERT_EQ(::chown(spool.c_str(), 0, mail->gr_gid), 0);
  ASSERT_EQ(::chmod(spool.c_str(), 02775), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string mbox = spool + "/nobody";
  WriteBytes(mbox, kFromLine + "From: a@example.org\n\nid=1\n\n");
  ASSERT_EQ(::chown(mbox.c_str(), 65534, mail->gr_gid), 0);
  ASSERT_EQ(::chmod(mbox.c_str(), 0660), 0);
  EXPECT_EQ(korrimo::test::AsOrdinaryUser([&] { return TryTheLock(mbox, {}); }), "taken");
  // Held by another reader meanwhile, it is waited for.
  const std::string holder = std::to_string(::getpid()) + "\n";
  WriteBytes(mbox + ".lock", holder);
  EXPECT_EQ(korrimo::test::AsOrdinaryUser([&] { return TryTheLock(mbox, holder); }), "stayed locked");
}

TEST_F(CollectTest, AnMboxIsSplitWhereItsContentLengthSaysAndAMessageIsTakenOnlyWhenComplete) {
  const std::string mbox = base / "Inbox";
  // A body line "From ..." after an empty line, unquoted: an mbox written
  // with Content-Length (mboxcl2) keeps it, and the form after it was lost
  // when the file was split there.
  const std::string body =
      "--b\nContent-Type: text/plain\n\nHello,\n\nFrom the team\n--b\n"
      "Content-Type: application/x-www-form-urlencoded\n\nid=m000001&name=x\n--b--\n";
  const std::string head = "From: a@example.org\nSubject: form\nMIME-Version: 1.0\n"
                           "Content-Type: multipart/mixed; boundary=\"b\"\n";
  auto withLength = [&](std::size_t n) { return head + "Content-Length: " + std::to_string(n) + "\n\n" + body; };
  const std::string second = FromLine() + FormMail("id=m000002&name=y") + "\n";
  WriteBytes(mbox, FromLine() + withLength(body.size()) + "\n" + second);
  Result r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "id=m000001&name=x"}, {"formpos1", "id=m000002&name=y"}}));
  // A Content-Length that does not fit (it ends within a line, or past the
  // file's end) is not trusted: the From_ lines part the messages.
  for (std::size_t wrong : {body.size() - 3, body.size() + 500}) {
    SCOPED_TRACE(wrong);
    ASSERT_EQ(::unlink((program / kMemoryFileName).c_str()), 0);
    for (const auto& [n, b] : Collected()) ASSERT_EQ(::unlink((into + "/" + n).c_str()), 0);
    WriteBytes(mbox, FromLine() + withLength(wrong) + "\n" + second);
    r = Into({"--mbox", mbox});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(Collected(), (Files{{"formpost", "id=m000002&name=y"}}));
  }
}

TEST_F(CollectTest, AContentLengthPastTheEndOfAnMboxLargerThanItsReadWindowIsNotTrusted) {
  // The mbox is read through a window of about a mebibyte: a length that
  // points past the file's end, with more mail after it than the window
  // holds, looks beyond what was read.  Before, that aborted the collector.
  const std::string mbox = base / "Inbox";
  std::string bytes = FromLine() + FormMail("id=m000001&name=x").insert(0, "Content-Length: 99999999\n") + "\n";
  const std::string note = FromLine() + FormMail(std::string(100000, 'x')) + "\n";
  while (bytes.size() < (3u << 20)) bytes += note;
  bytes += FromLine() + FormMail("id=m000002&name=y") + "\n";
  WriteBytes(mbox, bytes);
  Result r = Into({"--mbox", mbox});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "id=m000001&name=x"}, {"formpos1", "id=m000002&name=y"}}));
}

TEST_F(CollectTest, AHalfWrittenLastMessageIsLeftUntilItIsWholeAndThenCollectedOnce) {
  // Before: a last message cut at 4 of 6 points was collected torn
  // ("id=m000002&name") or as "no formpost", remembered, and never
  // collected whole.
  const std::string mbox = base / "Inbox";
  const std::string first = FromLine() + FormMail("id=m000001&name=x") + "\n";
  const std::string whole = FromLine() + FormMail("id=m000002&name=y", "two@x") + "\n";
  for (std::size_t cut : {std::size_t{10}, FromLine().size(), whole.find("Subject"), whole.find("\n\n") + 1,
                          whole.find("&name") + 5, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteBytes(mbox, first + whole.substr(0, cut));
    Result r = Into({"--mbox", mbox});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.err.find("message 2"), std::string::npos) << r.err;
    WriteBytes(mbox, first + whole);
    r = Into({"--mbox", mbox});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(Collected(), (Files{{"formpost", "id=m000001&name=x"}, {"formpos1", "id=m000002&name=y"}}));
    ASSERT_EQ(::unlink((program / kMemoryFileName).c_str()), 0);
    for (const auto& [n, b] : Collected()) ASSERT_EQ(::unlink((into + "/" + n).c_str()), 0);
  }
}

TEST_F(CollectTest, AnMboxLockedByAMailProgramIsWaitedForAtMostTheLockTimeThenLeftForLater) {
  const std::string mbox = base / "Inbox";
  WriteBytes(mbox, FromLine() + FormMail("a=1") + "\n");
  const auto wait = std::chrono::milliseconds(300);
  // A delivery agent's dot-lock (its process still runs).
  const std::string holder = std::to_string(::getppid()) + "\n";
  WriteBytes(mbox + ".lock", holder);
  Result r = Collect({"--into", into, "--mbox", mbox}, program.path(), {}, wait);
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find(mbox + " stayed locked (" + mbox + ".lock)"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(mbox + ".lock"), holder);
  ASSERT_EQ(::unlink((mbox + ".lock").c_str()), 0);
  // Another process's fcntl lock (a delivery agent appending).
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(mbox.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    char c = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
    if (::write(fromChild[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  r = Collect({"--into", into, "--mbox", mbox}, program.path(), {}, wait);
  EXPECT_EQ(r.code, kExitTempFail);
  EXPECT_NE(r.err.find("stayed locked"), std::string::npos) << r.err;
  EXPECT_TRUE(Collected().empty());
  EXPECT_FALSE(Exists(mbox + ".lock"));  // its own dot-lock given back
  ASSERT_EQ(::write(toChild[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
  r = Collect({"--into", into, "--mbox", mbox}, program.path(), {}, wait);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(Collected(), (Files{{"formpost", "a=1"}}));
}

}  // namespace
}  // namespace korrimo::collect::test
