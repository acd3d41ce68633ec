// The collector as the program a user runs: installed beside its settings,
// handed mail by a real delivery agent (procmail), followed by the real
// convert run, killed (SIGKILL) at random moments while it collects a
// Maildir of 1,000 messages, and finding something else than its files at
// the names of the files it keeps.
//
// The kill moments come from a seeded generator; set KORRIMO_CRASH_SEED to
// repeat a failing sequence (the seed is in the message).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "collect/collect_support.h"
#include "collect/delivery.h"
#include "collect/log.h"
#include "collect/memory.h"
#include "core/convert/convert_run.h"
#include "core/platform/clock.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

extern char** environ;

// A sanitizer that reserves more address space than the limits some tests
// set, named in their skip message.
#if defined(__SANITIZE_ADDRESS__)
#define KORRIMO_BIG_SANITIZER "AddressSanitizer"
#elif defined(__SANITIZE_THREAD__)
#define KORRIMO_BIG_SANITIZER "ThreadSanitizer"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORRIMO_BIG_SANITIZER "AddressSanitizer"
#elif __has_feature(thread_sanitizer)
#define KORRIMO_BIG_SANITIZER "ThreadSanitizer"
#endif
#endif

namespace korrimo::collect::test {
namespace {

// A folder holding a copy of the collector, as an installation has it (its
// settings and its memory then lie in that folder too).
std::string InstallCopy(const std::string& dir) {
  std::filesystem::create_directories(dir);
  const std::string exe = dir + "/korrimo-collect";
  std::filesystem::copy_file(KORRIMO_COLLECT_EXE, exe);
  return exe;
}

// Runs the collector installed in dir with the message on its standard
// input; gives its exit code, or nothing when it had not ended after 20 s
// (it is then killed).
std::optional<int> RunInstalled(const std::string& dir, const std::string& message, std::string& err) {
  const std::string exe = dir + "/korrimo-collect";
  if (!std::filesystem::exists(exe)) std::filesystem::copy_file(KORRIMO_COLLECT_EXE, exe);
  WriteBytes(dir + "/message.eml", message);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir + "/message.eml").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    err = "cannot start the collector";
    return -1;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      err = ReadBytes(dir + "/err.txt");
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  err = ReadBytes(dir + "/err.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class Child {
 public:
  Child(std::vector<std::string> args, const std::string& errFile) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int r = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Child() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The exit code, or -SIGNAL.
  int Wait() {
    if (!ended_) {
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      ended_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

std::string Shell(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// ---- procmail and the convert run -----------------------------------------------

TEST(Procmail, DeliversFormMailToTheCollectorAndTheConvertRunGivesBackEveryTypedValue) {
  if (std::system("command -v procmail >/dev/null 2>&1") != 0) GTEST_SKIP() << "procmail is not installed; not tested here";
  TempDir home, program, forms;
  const std::string exe = InstallCopy(program.path());
  // The user's settings name the auto-path, as the program's dialog writes it.
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + forms.path() + "\r\nfilter=form*\r\n");
  std::filesystem::create_directories(home / "Mail");
  // The plain pipe, for a user who wants form mail to end in the collector
  // alone: form mail goes to the collector; when that fails, procmail tells
  // the mail system to keep the message and try again later.  (Absolute paths: procmail run by root takes HOME from the
  // password file.)
  const std::string mail = home / "Mail";
  WriteBytes(home / ".procmailrc", "MAILDIR=" + mail + "\nDEFAULT=" + mail + "/inbox/\nORGMAIL=" + mail +
                                       "/orgmail\nLOGFILE=" + home / "procmail.log" + "\nSHELL=/bin/sh\n\n"
                                       ":0 w\n* ^Subject:.*[Ff]orm\n| " + exe + "\n\n:0 e\n{ EXITCODE=75 HOST }\n");
  auto deliver = [&](const std::string& fixture) {
    WriteBytes(home / "message", Fixture(fixture));
    const std::string cmd = "cd " + Shell(home.path()) + " && env HOME=" + Shell(home.path()) +
                            " procmail " + Shell(home / ".procmailrc") + " < " + Shell(home / "message") +
                            " 2>>" + Shell(home / "stderr");
    return WEXITSTATUS(std::system(cmd.c_str()));
  };
  EXPECT_EQ(deliver("attachment_base64.eml"), 0);
  EXPECT_EQ(deliver("body_quoted_printable.eml"), 0);
  EXPECT_EQ(deliver("alternative_html.eml"), 0);
  const Files got = Contents(forms.path());
  ASSERT_EQ(got.size(), 3u) << ReadBytes(home / "stderr") << (Exists(home / "procmail.log") ? ReadBytes(home / "procmail.log") : "");
  EXPECT_EQ(got.at("formpost"), Fixture("attachment_base64.1"));
  // procmail ends each message it hands on with an empty line: a body
  // form's trailing line ends are not part of it.
  EXPECT_EQ(got.at("formpos1"), Fixture("body_quoted_printable.1"));
  EXPECT_EQ(got.at("formpos2"), Fixture("alternative_html.1"));
  // Nothing fell through to the inbox.
  EXPECT_FALSE(std::filesystem::exists(home / "Mail/inbox"));

  // An auto-path that is gone: the collector fails, and procmail passes the
  // temporary failure on, delivering the message nowhere.
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + forms.path() + "/gone\r\nfilter=form*\r\n");
  EXPECT_EQ(deliver("two_formposts.eml"), 75);
  EXPECT_EQ(Contents(forms.path()).size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(home / "Mail/inbox"));
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + forms.path() + "\r\nfilter=form*\r\n");

  // The real convert run over what was collected.
  PostModule pm;
  pm.AppDir = program.path();
  pm.AutoPath = forms.path();
  pm.FileFilter = "form*";
  pm.CrLf = "\r\n";
  pm.CurrentFile = "noname";
  korrimo::test::ScriptedPrompter ui;
  FixedClock clock;
  clock.SetDate(2026, 12, 20);
  std::string shown;
  ASSERT_EQ(ConvertRun(pm, ui, clock, [&](const std::string& t) { shown = t; }), ConvertOutcome::kShown);
  const std::string digest = ReadBytes(forms / "20_12_26.txt");
  for (const char* typed : {"name: Zo\xc3\xab \xc3\x9cnal-Kova\xc4\x8d", "email: zoe@example.org", "subject: Order",
                            "message: Hello,\r\nplease send 2 \xc3\x97 100% cotton & 1 = \"one\"?\r\n\r\nThanks "
                            "\xe2\x80\x94 Zo\xc3\xab \xe2\x9c\x93"}) {
    std::size_t count = 0;
    for (std::size_t at = digest.find(typed); at != std::string::npos; at = digest.find(typed, at + 1)) ++count;
    EXPECT_EQ(count, 3u) << typed << "\n" << digest;
  }
  EXPECT_EQ(Contents(forms.path()).size(), 1u);  // the formposts were converted and deleted
}

// Messages of 1 GiB (sparse on the disk: a head, then NUL bytes) read under
// a 512 MiB address-space limit: each ends in an exit code and a line,
// never in an abort; a filter passes on what it cannot take byte for byte.
TEST(LargeInput, AGibibyteMessageUnderAHalfGibibyteLimitExitsWithALineAndNeverAborts) {
#ifdef KORRIMO_BIG_SANITIZER
  GTEST_SKIP() << KORRIMO_BIG_SANITIZER " reserves more address space than the limit this test sets; not tested here";
#else
  TempDir base;
  const std::string exe = InstallCopy(base / "program");
  const std::string forms = base / "forms";
  ASSERT_EQ(::mkdir(forms.c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::string head;
    bool filter;
    int code;
    const char* line;
  } cases[] = {
      {"a body that is no form, read only as far as that shows",
       "From: a@b.example\r\nSubject: form\r\nContent-Type: text/plain\r\n\r\na=", false, kExitOk, ": no formpost"},
      {"an attachment named formpost, larger than the memory allowed",
       "From: a@b.example\r\nSubject: form\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
       "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=formpost\r\n\r\n",
       false, kExitTempFail, "not collected: a formpost larger than the memory allowed: Out of memory."},
      {"a header line of 1 GiB, passed on by the filter",
       "From: a@b.example\r\nSubject: form\r\nX-Long: ", true, kExitOk,
       "not collected, passed on as it came: the message is too large to read (a header block of more than 16 MiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mail = base / "huge.eml";
    WriteBytes(mail, c.head);
    ASSERT_EQ(::truncate(mail.c_str(), 1L << 30), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const struct rlimit limit = {512L << 20, 512L << 20};
      const int in = ::open(mail.c_str(), O_RDONLY);
      const int err = ::open((base / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || err < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 ||
          ::dup2(err, 2) < 0)
        _exit(99);
      ::close(out[0]);
      ::execl(exe.c_str(), exe.c_str(), "--into", forms.c_str(), c.filter ? "--filter" : nullptr,
              static_cast<char*>(nullptr));
      _exit(98);
    }
    ::close(out[1]);
    // What comes out, compared with the message as it goes.
    const int original = ::open(mail.c_str(), O_RDONLY);
    ASSERT_GE(original, 0);
    std::vector<char> got(1 << 16), want(1 << 16);
    long long passed = 0;
    bool same = true;
    for (ssize_t n; (n = ::read(out[0], got.data(), got.size())) > 0;) {
      if (::pread(original, want.data(), n, passed) != n || std::memcmp(got.data(), want.data(), n) != 0) same = false;
      passed += n;
    }
    ::close(out[0]);
    ::close(original);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = ReadBytes(base / "err");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << err;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(passed, c.filter ? 1LL << 30 : 0) << err;
    EXPECT_TRUE(same);
    EXPECT_TRUE(Contents(forms).empty());
  }
#endif
}

// A message of 256 MiB (sparse: a head, then NUL bytes) in a Maildir or an
// mbox, beside small ones, read under a 128 MiB address-space limit (the
// 1 GiB under 512 MiB of the reports, a quarter of it, so that the test is
// quick: the key alone reads the whole message once).  Before,
// such a Maildir message was read whole and passed over as too large (a
// letter too, never remembered: every run ended with 75), one of a few
// hundred MiB aborted in the MIME library, and one in an mbox stopped the run
// there ("out of memory", 75), so that no message after it was ever
// collected.  Now each is parsed where it stands: a letter is remembered, a
// formpost or header larger than the memory allowed is passed over with a
// line, and the others are collected.
TEST(LargeInput, AMessageTwiceTheMemoryLimitInAMaildirOrAnMboxIsParsedWhereItStands) {
#ifdef KORRIMO_BIG_SANITIZER
  GTEST_SKIP() << KORRIMO_BIG_SANITIZER " reserves more address space than the limit this test sets; not tested here";
#else
  constexpr off_t kHuge = 256L << 20;
  constexpr rlim_t kLimit = 128L << 20;
  const std::string text = "From: a@b.example\nSubject: form\nContent-Type: text/plain\n\na=";
  const std::string form = "From: a@b.example\nSubject: form\nContent-Type: application/x-www-form-urlencoded\n\nname=";
  const std::string header = "From: a@b.example\nSubject: form\nX-Long: ";
  const char* passedOver = "cannot be read, passed over: ";
  struct Case {
    const char* what;
    bool mbox;
    std::string head;  // of the large message
    int code;
    std::string line;  // said of the large message
  } cases[] = {
      {"a letter in a Maildir", false, text, kExitOk, "1.huge: no formpost"},
      {"a formpost in a Maildir", false, form, kExitTempFail,
       std::string("1.huge: ") + passedOver + "a formpost larger than the memory allowed\n"},
      {"a letter in an mbox", true, text, kExitOk, "message 2: no formpost"},
      {"a header line in an mbox", true, header, kExitTempFail,
       std::string("message 2: ") + passedOver + "the message is too large to read (a header block of more than 16 MiB)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base;
    const std::string exe = InstallCopy(base / "program");
    const std::string forms = base / "forms", source = base / (c.mbox ? "Inbox" : "Maildir");
    ASSERT_EQ(::mkdir(forms.c_str(), 0755), 0);
    WriteBytes(base / "program/korrimo.ini", "[settings]\r\npath=" + forms + "\r\nfilter=form*\r\n");
    const std::string small = "From: a@b.example\nSubject: form\nContent-Type: text/plain\n\n";
    if (c.mbox) {
      const std::string from = "From a@b.example Sun Dec 20 06:00:00 2026\n";
      WriteBytes(source, from + small + "name=Ann\n\n" + from + c.head);
      ASSERT_EQ(::truncate(source.c_str(), kHuge), 0);
      const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      const std::string rest = "\n\n" + from + small + "name=Bea\n\n";
      ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
      ::close(fd);
    } else {
      for (const char* sub : {"", "/cur", "/new", "/tmp"}) ASSERT_EQ(::mkdir((source + sub).c_str(), 0700), 0);
      WriteBytes(source + "/new/0.small", small + "name=Ann");
      WriteBytes(source + "/new/1.huge", c.head);
      ASSERT_EQ(::truncate((source + "/new/1.huge").c_str(), kHuge), 0);
      WriteBytes(source + "/new/2.small", small + "name=Bea");
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const struct rlimit limit = {kLimit, kLimit};
      const int err = ::open((base / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0 || ::dup2(err, 2) < 0) _exit(99);
      ::execl(exe.c_str(), exe.c_str(), c.mbox ? "--mbox" : "--maildir", source.c_str(), static_cast<char*>(nullptr));
      _exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = ReadBytes(base / "err");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << err;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(Contents(forms), (Files{{"formpost", "name=Ann"}, {"formpos1", "name=Bea"}})) << err;
  }
#endif
}

TEST(Maildrop, HandsFormMailToTheCollectorAndKeepsItForLaterWhenItFails) {
  if (std::system("command -v maildrop >/dev/null 2>&1") != 0) GTEST_SKIP() << "maildrop is not installed; not tested here";
  TempDir home, program, forms;
  const std::string exe = InstallCopy(program.path());
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + forms.path() + "\r\nfilter=form*\r\n");
  // The plain pipe.
  WriteBytes(home / "mailfilter", "if (/^Subject:.*[Ff]orm/)\n{\n  to \"| " + exe + "\"\n}\n");
  ASSERT_EQ(::chmod((home / "mailfilter").c_str(), 0600), 0);
  auto deliver = [&](const std::string& fixture) {
    const std::string cmd = "maildrop " + Shell(home / "mailfilter") + " < " +
                            Shell(std::string(KORRIMO_COLLECT_FIXTURES) + "/" + fixture) + " 2>/dev/null";
    return WEXITSTATUS(std::system(cmd.c_str()));
  };
  EXPECT_EQ(deliver("two_formposts.eml"), 0);
  EXPECT_EQ(Contents(forms.path()),
            (Files{{"formpost", Fixture("two_formposts.1")}, {"formpos1", Fixture("two_formposts.2")}}));
  // A failure to write reaches the mail system as a temporary failure, so
  // that it keeps the message and delivers it again later.
  WriteBytes(program / "korrimo.ini", "[settings]\r\npath=" + forms.path() + "/gone\r\n");
  EXPECT_EQ(deliver("attachment_base64.eml"), 75);
}

// ---- killed while collecting ----------------------------------------------------

std::uint32_t Seed() {
  if (const char* s = std::getenv("KORRIMO_CRASH_SEED")) return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
  return 20261220;
}

// A Maildir of n messages: most hold one formpost, some two (by attachment),
// some none; every formpost's bytes are different.
std::set<std::string> MakeMaildir(const std::string& md, int n, std::mt19937& rng) {
  for (const char* sub : {"", "/new", "/cur", "/tmp"}) std::filesystem::create_directories(md + sub);
  std::set<std::string> expected;
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    const std::string name = std::to_string(1700000000 + i) + ".M" + id + "P1.host";
    const std::string form = "id=" + id + "&pad=" + std::string(rng() % 3000, 'p');
    std::string m = "From: a@example.org\nSubject: form " + id + "\nMessage-ID: <" + id + "@x>\nMIME-Version: 1.0\n";
    switch (i % 4) {
      case 0:
        m += "Content-Type: text/plain\n\nno form here\n";
        break;
      case 1:
        m += "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nhi\n"
             "--b\nContent-Type: application/x-www-form-urlencoded\n\n" + form + "\n--b\n"
             "Content-Type: application/octet-stream\nContent-Disposition: attachment; filename=FORMPOS1\n\n" +
             form + "&second=1\n--b--\n";
        expected.insert(form);
        expected.insert(form + "&second=1");
        break;
      default:
        m += "Content-Type: text/plain\n\n" + form + "\n";
        expected.insert(form);
    }
    WriteBytes(md + (i % 3 == 0 ? "/cur/" + name + ":2,S" : "/new/" + name), m);
  }
  return expected;
}

std::string TempDirOnRam(TempDir& fallback) {
  // On a RAM file system the 1,000 fsyncs cost nothing, so the test is fast;
  // a kill does not depend on them (the page cache survives it).
  char tmpl[] = "/dev/shm/korrimo-collect-crash-XXXXXX";
  if (std::filesystem::is_directory("/dev/shm") && ::mkdtemp(tmpl)) return tmpl;
  return fallback.path();
}

// A folder on the RAM file system where there is one (removed at the end),
// else a TempDir.
class RamDir {
 public:
  RamDir() : root_(TempDirOnRam(fallback_)) {}
  ~RamDir() {
    std::error_code ec;
    if (root_ != fallback_.path()) std::filesystem::remove_all(root_, ec);
  }
  RamDir(const RamDir&) = delete;
  RamDir& operator=(const RamDir&) = delete;
  const std::string& path() const { return root_; }

 private:
  TempDir fallback_;
  std::string root_;
};

TEST(CrashSafety, ACollectorKilledAtRandomMomentsLosesTearsDuplicatesAndOverwritesNothing) {
  constexpr int kMessages = 1000;
  constexpr int kKills = 8;
  const std::uint32_t seed = Seed();
  std::mt19937 rng(seed);
  RamDir ram;
  const std::string& root = ram.path();
  const std::string exe = InstallCopy(root + "/program");
  const std::string md = root + "/Maildir", into = root + "/forms", err = root + "/stderr";
  std::filesystem::create_directories(into);
  const std::set<std::string> expected = MakeMaildir(md, kMessages, rng);
  // Files already in the auto-path are never replaced.
  const Files planted = {{"formpost", "old=0"}, {"formpos3", "old=3"}, {"formpo10", "old=10"}};
  for (const auto& [n, b] : planted) WriteBytes(into + "/" + n, b);
  auto snapshot = [&] {
    Files all;
    for (const char* sub : {"/new", "/cur", "/tmp"})
      for (const auto& [n, b] : Contents(md + sub)) all[std::string(sub) + "/" + n] = b;
    return all;
  };
  const Files maildir = snapshot();

  // Every file of the auto-path is a planted one unchanged, a whole
  // formpost of the Maildir, or a temporary file of a killed collector.
  auto check = [&](bool finished) {
    std::map<std::string, int> seen;
    for (const auto& [name, bytes] : Contents(into)) {
      if (name.rfind(kTempPrefix, 0) == 0) {
        EXPECT_FALSE(finished) << "temporary file left after a whole run: " << name;
        continue;
      }
      if (planted.count(name)) {
        EXPECT_EQ(bytes, planted.at(name)) << name << " was overwritten";
        continue;
      }
      EXPECT_TRUE(expected.count(bytes)) << name << " is torn or foreign: " << bytes.substr(0, 40);
      ++seen[bytes];
    }
    return seen;
  };

  // A whole run first, in a copy, to learn how long one takes.
  std::chrono::microseconds whole{};
  {
    const std::string copyExe = InstallCopy(root + "/whole-program");
    const std::string copyInto = root + "/whole";
    std::filesystem::create_directories(copyInto);
    const auto begin = std::chrono::steady_clock::now();
    Child c({copyExe, "--maildir", md, "--into", copyInto}, err);
    ASSERT_EQ(c.Wait(), 0) << ReadBytes(err);
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    ASSERT_EQ(Contents(copyInto).size(), expected.size());
  }

  int kills = 0;
  for (int k = 0; k < kKills; ++k) {
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<long>(0, std::max<long>(whole.count() / 2, 2000))(rng));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(k) + " after " +
                 std::to_string(delay.count()) + " us");
    Child c({exe, "--maildir", md, "--into", into}, err);
    std::this_thread::sleep_for(delay);
    c.Kill();
    const int code = c.Wait();
    if (code == -SIGKILL) {
      ++kills;
    } else {
      EXPECT_EQ(code, 0) << ReadBytes(err);
    }
    check(false);
    ASSERT_EQ(snapshot(), maildir);
  }
  // A run to its end collects the rest.
  Child last({exe, "--maildir", md, "--into", into}, err);
  ASSERT_EQ(last.Wait(), 0) << ReadBytes(err);
  const std::map<std::string, int> seen = check(true);
  int duplicates = 0;
  for (const std::string& e : expected) {
    ASSERT_TRUE(seen.count(e)) << "lost: " << e.substr(0, 40) << " (seed " << seed << ")";
    duplicates += seen.at(e) - 1;
  }
  // Exactly once: no kill makes a message collected twice (before, 455 kills
  // of a Maildir collector wrote up to two formposts again each).
  EXPECT_EQ(duplicates, 0) << "seed " << seed << ", " << kills << " kills";
  EXPECT_EQ(snapshot(), maildir);
  EXPECT_GE(kills, 1) << "no kill fell within a run";
  RecordProperty("kills", kills);
  RecordProperty("duplicates", duplicates);
  // And nothing more on a further run.
  const std::size_t count = Contents(into).size();
  Child again({exe, "--maildir", md, "--into", into}, err);
  EXPECT_EQ(again.Wait(), 0);
  EXPECT_EQ(Contents(into).size(), count);
}

// Whether strace can trace a child here (it is installed, and ptrace is
// allowed).
bool StraceWorks() { return std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0; }

// The steps of one batch's delivery where a kill leaves formposts linked
// but not yet remembered, or remembered but still under their temporary
// names: each kill there, followed by a whole run, gives every formpost
// exactly once.  Random kill moments rarely fall inside this window (it
// lasts microseconds): without the pending lines, a kill between the links
// and the key's sync makes the next run remove the temporary files and write
// the linked formposts again, and a random-moment test still passes.  Here
// strace kills the collector on entering the n-th such call.
TEST(CrashSafety, AKillAtEachStepBetweenTheLinksAndTheMemoryWritesEachFormpostOnce) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is missing or cannot trace here; kills at chosen calls not tested here";
  RamDir ram;
  const std::string& root = ram.path();
  const std::string exe = InstallCopy(root + "/program");
  const std::string md = root + "/Maildir", err = root + "/stderr";
  std::mt19937 rng(11);
  // 16 messages, 16 formposts (some messages hold two, some none): one batch.
  const std::set<std::string> expected = MakeMaildir(md, 16, rng);
  const int forms = static_cast<int>(expected.size());
  const std::string memory = root + "/program/" + kCollectedFileName;
  // The batch's calls: an fsync for each formpost (on a few threads), the
  // folder's and the memory's (the pending lines), a link for each formpost,
  // the folder's and the memory's again (the keys), an unlink for each
  // temporary name.  A sync is counted on its file only (strace -P).
  struct Step {
    const char* call;
    int when;
    bool memoryFile;  // else the auto-path
  } steps[] = {
      {"link", 1, false},  {"link", 2, false},  {"link", forms / 2, false}, {"link", forms, false},
      {"fsync", 2, false},  // the folder's, after the links
      {"fsync", 2, true},   // the memory's, for the keys
      {"unlink", 1, false}, {"unlink", forms, false},
  };
  for (const Step& step : steps) {
    const std::string at = std::string(step.call) + " " + std::to_string(step.when) + (step.memoryFile ? " of the memory" : "");
    SCOPED_TRACE("killed on entering " + at);
    const std::string into = root + "/forms-" + std::string(step.call) + std::to_string(step.when) + (step.memoryFile ? "m" : "");
    std::filesystem::create_directories(into);
    std::filesystem::remove(memory);
    std::vector<std::string> args{"/usr/bin/env", "strace", "-f", "-qq", "-o", "/dev/null"};
    if (std::string(step.call) == "fsync") args.insert(args.end(), {"-P", step.memoryFile ? memory : into});
    args.insert(args.end(), {"-e", std::string("trace=") + step.call, "-e",
                             std::string("inject=") + step.call + ":signal=SIGKILL:when=" + std::to_string(step.when), exe,
                             "--maildir", md, "--into", into});
    Child killed(args, err);
    ASSERT_EQ(killed.Wait(), -SIGKILL) << "the run did not reach " << at << ": " << ReadBytes(err);
    Child after({exe, "--maildir", md, "--into", into}, err);
    ASSERT_EQ(after.Wait(), 0) << ReadBytes(err);
    std::map<std::string, int> seen;
    for (const auto& [name, bytes] : Contents(into)) {
      EXPECT_NE(name.rfind(kTempPrefix, 0), 0u) << "left behind: " << name;
      ++seen[bytes];
    }
    int lost = 0, twice = 0;
    for (const std::string& e : expected) {
      const int n = seen.count(e) ? seen.at(e) : 0;
      lost += n == 0;
      twice += n > 1 ? n - 1 : 0;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(seen.size(), expected.size()) << "foreign or torn formposts";
  }
}

TEST(SecondCollector, TwoCollectorsOnOneMaildirWriteEachFormpostOnce) {
  // Before (planted): the collector's lock never taken; two collectors on
  // one Maildir of 300 wrote 301 formposts, and one exited 75.
  RamDir ram;
  const std::string& root = ram.path();
  const std::string exe = InstallCopy(root + "/program");
  const std::string md = root + "/Maildir", into = root + "/forms";
  std::filesystem::create_directories(into);
  std::mt19937 rng(7);
  const std::set<std::string> expected = MakeMaildir(md, 300, rng);
  Child a({exe, "--maildir", md, "--into", into}, root + "/err-a");
  Child b({exe, "--maildir", md, "--into", into}, root + "/err-b");
  EXPECT_EQ(a.Wait(), 0) << ReadBytes(root + "/err-a");
  EXPECT_EQ(b.Wait(), 0) << ReadBytes(root + "/err-b");
  std::map<std::string, int> seen;
  for (const auto& [name, bytes] : Contents(into)) ++seen[bytes];
  EXPECT_EQ(seen.size(), expected.size());
  for (const auto& [bytes, n] : seen) EXPECT_EQ(n, 1) << bytes.substr(0, 40);
}

TEST(ConvertRunBeside, AFormpostThatStillHasItsTemporaryNameIsLeftForTheNextRun) {
  // The collector keeps a formpost's temporary name until the delivery is
  // recorded, so that a run after a crash can tell that it is in place; a
  // convert run that took it meanwhile would let that run write it again.
  TempDir program, forms;
  WriteBytes(forms / ".korrimo-collect.p1.1", "a=1");
  ASSERT_EQ(::link((forms / ".korrimo-collect.p1.1").c_str(), (forms / "formpost").c_str()), 0);
  WriteBytes(forms / "formpos1", "b=2");
  PostModule pm;
  pm.AppDir = program.path();
  pm.AutoPath = forms.path();
  pm.FileFilter = "form*";
  pm.CrLf = "\r\n";
  pm.CurrentFile = "noname";
  korrimo::test::ScriptedPrompter ui;
  FixedClock clock;
  clock.SetDate(2026, 12, 20);
  ConvertRun(pm, ui, clock, [](const std::string&) {});
  EXPECT_TRUE(Exists(forms / "formpost"));
  EXPECT_FALSE(Exists(forms / "formpos1"));
  const std::string digest = ReadBytes(forms / "20_12_26.txt");
  EXPECT_NE(digest.find("b: 2"), std::string::npos) << digest;
  EXPECT_EQ(digest.find("a: 1"), std::string::npos) << digest;
  // Once the delivery is recorded and the temporary name gone, it is taken.
  ASSERT_EQ(::unlink((forms / ".korrimo-collect.p1.1").c_str()), 0);
  ConvertRun(pm, ui, clock, [](const std::string&) {});
  EXPECT_FALSE(Exists(forms / "formpost"));
  EXPECT_NE(ReadBytes(forms / "20_12_26.txt").find("a: 1"), std::string::npos);
}

TEST(KeptFiles, SomethingElseAtTheCollectorsNamesIsRefusedAtOnceAndNamed) {
  // Before: a log that was a named pipe kept the collector in its open for
  // ever (a procmail delivery hung with it); a memory that was a link, a
  // pipe or a folder failed every message with "path/file access error
  // (75)" and nothing said what to do.
  const std::string form = "From: a@example.org\nSubject: form\nContent-Type: text/plain\n\na=1\n";
  enum class Kind { kFifo, kLink, kFolder, kOtherUser };
  struct Case {
    const char* name;
    Kind kind;
    int code;            // the exit status
    std::string said;    // a part of what standard error says
    bool collected;
  };
  const std::string notLogged = "; the log is kept in a regular file of your own";
  const std::string remembered = ": the collector remembers what it collected in a regular file of your own";
  const Case cases[] = {
      {kLogFileName, Kind::kFifo, 0, "cannot write the log {}: it is a named pipe" + notLogged, true},
      {kLogFileName, Kind::kLink, 0, "cannot write the log {}: it is a symbolic link" + notLogged, true},
      {kLogFileName, Kind::kFolder, 0, "cannot write the log {}: it is a folder" + notLogged, true},
      {kLogFileName, Kind::kOtherUser, 0, "cannot write the log {}: it belongs to another user" + notLogged, true},
      {kMemoryFileName, Kind::kFifo, 75, "{} is a named pipe" + remembered, false},
      {kMemoryFileName, Kind::kLink, 75, "{} is a symbolic link" + remembered, false},
      {kMemoryFileName, Kind::kFolder, 75, "{} is a folder" + remembered, false},
      {kMemoryFileName, Kind::kOtherUser, 75, "{} belongs to another user" + remembered, false},
      // The settings file may be a link (it is followed, as the program
      // follows it), but not to something that is no file.
      {"korrimo.ini", Kind::kFifo, 75, "cannot read the settings file {}: It is a named pipe, not a settings file.", false},
      {"korrimo.ini", Kind::kLink, 75, "cannot read the settings file {}: It is a named pipe, not a settings file.", false},
      {"korrimo.ini", Kind::kFolder, 75, "cannot read the settings file {}: It is a folder, not a settings file.", false},
  };
  for (const Case& c : cases) {
    const char* kinds[] = {"a named pipe", "a symbolic link", "a folder", "another user's file"};
    SCOPED_TRACE(std::string(c.name) + " is " + kinds[static_cast<int>(c.kind)]);
    if (c.kind == Kind::kOtherUser && ::geteuid() != 0) {
      std::printf("not tried without root (a file of another user): %s\n", c.name);
      continue;
    }
    TempDir dir;
    const std::string forms = dir / "forms", at = dir / c.name;
    ASSERT_EQ(::mkdir(forms.c_str(), 0700), 0);
    if (std::string(c.name) != "korrimo.ini") WriteBytes(dir / "korrimo.ini", "path=" + forms + "\r\nfilter=form*\r\n");
    switch (c.kind) {
      case Kind::kFifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
      case Kind::kFolder: ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); break;
      case Kind::kLink:
        // To a file of the same kind, or for the settings to a named pipe.
        if (std::string(c.name) == "korrimo.ini") {
          ASSERT_EQ(::mkfifo((dir / "elsewhere").c_str(), 0600), 0);
        } else {
          WriteBytes(dir / "elsewhere", "");
        }
        ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), at.c_str()), 0);
        break;
      case Kind::kOtherUser:
        WriteBytes(at, "");
        ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
        break;
    }
    std::string err;
    const std::optional<int> code = RunInstalled(dir.path(), form, err);
    ASSERT_TRUE(code.has_value()) << "the collector waited on " << at << " for 20 s: " << err;
    EXPECT_EQ(*code, c.code) << err;
    std::string said = c.said;
    said.replace(said.find("{}"), 2, at);
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(Contents(forms), (c.collected ? Files{{"formpost", "a=1"}} : Files{})) << err;
  }
}

}  // namespace
}  // namespace korrimo::collect::test
