// A formpost file that the mail client is still writing while a run goes is
// not lost: the run neither records nor deletes a file that another process
// holds open for writing, does not delete a file whose size or time changed
// since it was read, and the next run converts it whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "core/convert/convert_run.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "reliability/submissions.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

constexpr const char* kDigest = "1_7_97.txt";

// The mail client: a thread of its own that holds the file open and appends
// one more field to it each time it is asked, until it is done.
class MailClient {
 public:
  explicit MailClient(const std::string& path) {
#ifdef O_BINARY
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_BINARY);  // bytes, untranslated
#else
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND);
#endif
    thread_ = std::thread([this] { Loop(); });
  }
  ~MailClient() { Finish(); }

  // Has the thread append one field and waits until it is written.
  void AppendNow() {
    std::unique_lock<std::mutex> lock(m_);
    const int want = ++requested_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return written_ >= want; });
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (done_) return;
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    ::close(fd_);
  }
  // What the client wrote after the file was first there.
  std::string Appended() const { return appended_; }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return done_ || requested_ > written_; });
      if (requested_ > written_) {
        const std::string field = "&late" + std::to_string(written_) + "=more+text";
        if (::write(fd_, field.data(), static_cast<unsigned>(field.size())) != static_cast<int>(field.size()))
          ADD_FAILURE();
        appended_ += field;
        ++written_;
        cv_.notify_all();
      } else if (done_) {
        return;
      }
    }
  }

  int fd_ = -1;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  int requested_ = 0, written_ = 0;
  bool done_ = false;
  std::string appended_;
};

const std::string kLeftOne = "Files still being written, left for the next run: 1";

// Waits until a process has asked to open the file for writing and waits for
// the read lease someone holds on it (the kernel's /proc/locks shows that
// lease as breaking); false after a few seconds without.
// Windows has no leases: there a client's open never waits for the run.
#ifdef _WIN32
constexpr bool kLeases = false;
#else
constexpr bool kLeases = true;
#endif

bool WaitForLeaseBreaking(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (int i = 0; i < 500; ++i) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
          line.find(inode) != std::string::npos)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ConcurrentWriter, AFileStillOpenForWritingIsNeitherRecordedNorDeletedAndTheNextRunConvertsItWhole) {
  // When the client opens the file and writes more into it, keeping it open:
  // before the run (it wrote the first half and pauses), after the run read
  // it but before its record is synced, and after the sync, once the run
  // has taken its look at the taken file, just before it would delete the
  // file.  After the read the run holds the file open with its lease until
  // the delete: the client's open waits for it, and the run sees that it
  // waits.  An empty file held open is a submission
  // whose bytes have not come yet.
  struct Moment {
    const char* when;
    fs::SysOp op;  // the call before which the client starts; kList: before the run
    const char* target;
    bool empty;
    bool recordedHalf;  // the run had read the file before the client came
    bool counted;       // the run's end counts it as still being written
    bool waitsForLease;  // the client's open waits until the run gives its lease back
    bool afterSync = false;  // only once the digest was synced
  } moments[] = {
      {"before the run", fs::SysOp::kList, "", false, false, true, false},
      {"before the run, the file still empty", fs::SysOp::kList, "", true, false, true, false},
      {"before its record is synced", fs::SysOp::kSync, kDigest, false, true, true, true},
      // The last look at the file before its delete, after the sync.
      // Without leases (Windows) that look is the one before the group's
      // sync: the client is seen there, and the half it had leaves no record.
      {"just before it would be deleted", fs::SysOp::kStat, "formpost", false, kLeases, true, true, kLeases},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.when);
    // Once taken, a file has no name a client could open it by; with a lease
    // a client that opened it just before waits, and comes now.  Without
    // leases (Windows) a client that holds the file keeps the run from
    // taking it at all (the moments before the run).
    if (!kLeases && m.op != fs::SysOp::kList) continue;
    TempDir dir, app;
    auto subs = MakeSubmissions(2, 9, "formpos");  // formpos00000, formpos00001
    WriteSubmissions(dir.path(), subs);
    const std::string first = m.empty ? "" : "name=Ann&msg=Hi+there";
    WriteBytes(dir / "formpost", first);
    Conversion run(app.path(), dir.path());

    std::unique_ptr<MailClient> client;
    if (m.op == fs::SysOp::kList) {
      client = std::make_unique<MailClient>(dir / "formpost");
      client->AppendNow();
    }
    bool came = false, synced = false;
    std::thread late;
    test::FaultHookGuard faults([&](fs::SysOp op, const std::string& path) {
      if (op == fs::SysOp::kSync && test::ShownName(path) == kDigest) synced = true;
      if (!came && op == m.op && test::ShownName(path) == m.target && (synced || !m.afterSync)) {
        came = true;
        if (m.waitsForLease && kLeases) {
          // On a thread of its own, as the client is another process: its
          // open waits while the run holds the lease.
          late = std::thread([&] {
            client = std::make_unique<MailClient>(test::TakenOrNamed(dir.path(), "formpost"));
            client->AppendNow();
          });
          EXPECT_TRUE(WaitForLeaseBreaking(test::TakenOrNamed(dir.path(), "formpost")));
        } else {
          client = std::make_unique<MailClient>(test::TakenOrNamed(dir.path(), "formpost"));
          client->AppendNow();
        }
      }
      return 0;
    });
    EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
    faults.Clear();
    if (late.joinable()) late.join();
    ASSERT_TRUE(client);
    EXPECT_EQ(run.ui.Messages(), m.counted ? std::vector<std::string>{kLeftOne} : std::vector<std::string>{});
    // Still there with everything the client wrote; the other files are done.
    ASSERT_TRUE(Exists(dir / "formpost"));
    EXPECT_EQ(ReadBytes(dir / "formpost"), first + client->Appended());
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{kDigest, "formpost"}));
    const DigestScan during = ScanDigest(ReadBytes(dir / kDigest));
    EXPECT_EQ(during.complete.size(), m.recordedHalf ? 3u : 2u);

    // The client is done; the next run converts the whole submission.
    client->Finish();
    run.ui.shown.clear();
    EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
    EXPECT_TRUE(run.ui.Messages().empty());
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
    const DigestScan scan = ScanDigest(ReadBytes(dir / kDigest));
    EXPECT_EQ(scan.complete.count(m.empty ? "\r\nlate0: more text" : "name: Ann\r\nmsg: Hi there\r\nlate0: more text"),
              1u);
    for (const Submission& s : subs) EXPECT_EQ(scan.complete.count(s.decoded), 1u) << s.name;
  }
}

TEST(ConcurrentWriter, AFileChangedAndClosedAfterItWasReadIsKeptForTheNextRun) {
  // The client opens the file after the run read it, appends and closes it.
  // With a lease, its open waits until the run is done with the file, which
  // the run sees; without one (the file system grants none), it writes at
  // once and the run sees that the file changed.
  for (bool leases : {true, false}) {
    if (leases && !kLeases) continue;  // Windows: without, only
    SCOPED_TRACE(leases ? "with leases" : "without leases");
    TempDir dir, app;
    const std::string first = "name=Ann";
    WriteBytes(dir / "formpost", first);
    Conversion run(app.path(), dir.path());
    if (!leases) run.options.quietTime = std::chrono::milliseconds(0);
    bool wrote = false;
    std::thread late;
    test::FaultHookGuard faults([&](fs::SysOp op, const std::string& path) {
      if (op == fs::SysOp::kLease && !leases) return EINVAL;
      if (op == fs::SysOp::kSync && test::ShownName(path) == kDigest && !wrote) {
        wrote = true;
        auto write = [&] {
          MailClient client(test::TakenOrNamed(dir.path(), "formpost"));
          client.AppendNow();
        };
        if (leases) {
          late = std::thread(write);
          EXPECT_TRUE(WaitForLeaseBreaking(test::TakenOrNamed(dir.path(), "formpost")));
        } else {
          write();
        }
      }
      return 0;
    });
    EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
    faults.Clear();
    if (late.joinable()) late.join();
    EXPECT_TRUE(wrote);
    EXPECT_EQ(run.ui.Messages(), leases ? std::vector<std::string>{kLeftOne} : std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(dir / "formpost"), first + "&late0=more+text");
    run.ui.shown.clear();
    EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
    EXPECT_EQ(ScanDigest(ReadBytes(dir / kDigest)).complete.count("name: Ann\r\nlate0: more text"), 1u);
  }
}

TEST(ConcurrentWriter, WithoutLeasesAFileThatChangedJustNowWaitsForItsQuietTime) {
  // A file system or a file that grants no lease: whether a writer still
  // holds the file cannot be told, so a file must have been left alone for
  // the quiet time.
  TempDir dir, app;
  auto subs = MakeSubmissions(3, 4);
  WriteSubmissions(dir.path(), subs);
  Conversion run(app.path(), dir.path());
  // A quiet time that a run started right after the writing falls within
  // however slow the machine is, for the first run.
  run.options.quietTime = std::chrono::minutes(1);
  test::FaultHookGuard faults([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kLease ? EINVAL : 0; });
  EXPECT_EQ(run.Run(), ConvertOutcome::kNoFiles);
  EXPECT_EQ(run.ui.Messages(), std::vector<std::string>{"Files still being written, left for the next run: 3"});
  EXPECT_EQ(FilesIn(dir.path()).size(), 3u);
  EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));

  // Then one that has passed since.
  run.options.quietTime = std::chrono::milliseconds(400);
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  run.ui.shown.clear();
  EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
  faults.Clear();
  EXPECT_TRUE(run.ui.Messages().empty()) << (run.ui.Messages().empty() ? "" : run.ui.Message(0));
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
  EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));
}

}  // namespace
}  // namespace korrimo::test
