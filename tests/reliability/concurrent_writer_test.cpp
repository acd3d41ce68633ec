// A formpost file that the mail client is still writing while a run goes is
// not lost: the run neither records nor deletes a file that another process
// holds open for writing, does not delete a file whose size or time changed
// since it was read, and the next run converts it whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "convert/convert_run.h"
#include "platform/files.h"
#include "reliability/submissions.h"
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
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND);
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
        if (::write(fd_, field.data(), field.size()) != static_cast<ssize_t>(field.size())) ADD_FAILURE();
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

TEST(ConcurrentWriter, AFileStillOpenForWritingIsNeitherRecordedNorDeletedAndTheNextRunConvertsItWhole) {
  // When the client opens the file and writes more into it, keeping it open:
  // before the run (it wrote the first half and pauses), after the run read
  // it but before its record is synced, and after the sync just before the
  // run would delete it (after the look for writers: the file is kept all
  // the same, because it changed).  An empty file held open is a submission
  // whose bytes have not come yet.
  struct Moment {
    const char* when;
    fs::SysOp op;  // the call before which the client starts; kList: before the run
    const char* target;
    bool empty;
    bool recordedHalf;  // the run had read the file before the client came
    bool counted;       // the run's end counts it as still being written
  } moments[] = {
      {"before the run", fs::SysOp::kList, "", false, false, true},
      {"before the run, the file still empty", fs::SysOp::kList, "", true, false, true},
      {"before its record is synced", fs::SysOp::kSync, kDigest, false, true, true},
      {"just before it would be deleted", fs::SysOp::kStat, "formpost", false, true, false},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.when);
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
    fs::SetFaultHook([&](fs::SysOp op, const std::string& path) {
      if (!client && op == m.op && fs::BaseName(path) == m.target) {
        client = std::make_unique<MailClient>(dir / "formpost");
        client->AppendNow();
      }
      return 0;
    });
    EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
    fs::SetFaultHook(nullptr);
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
  TempDir dir, app;
  const std::string first = "name=Ann";
  WriteBytes(dir / "formpost", first);
  Conversion run(app.path(), dir.path());
  bool wrote = false;
  fs::SetFaultHook([&](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kSync && fs::BaseName(path) == kDigest && !wrote) {
      wrote = true;
      MailClient client(dir / "formpost");
      client.AppendNow();
    }
    return 0;
  });
  EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
  fs::SetFaultHook(nullptr);
  EXPECT_TRUE(wrote);
  EXPECT_TRUE(run.ui.Messages().empty());
  EXPECT_EQ(ReadBytes(dir / "formpost"), first + "&late0=more+text");
  EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
  EXPECT_EQ(ScanDigest(ReadBytes(dir / kDigest)).complete.count("name: Ann\r\nlate0: more text"), 1u);
}

TEST(ConcurrentWriter, WithoutLeasesAFileThatChangedJustNowWaitsForItsQuietTime) {
  // A file system or a file that grants no lease: whether a writer still
  // holds the file cannot be told, so a file must have been left alone for
  // the quiet time.
  TempDir dir, app;
  auto subs = MakeSubmissions(3, 4);
  WriteSubmissions(dir.path(), subs);
  Conversion run(app.path(), dir.path());
  run.options.quietTime = std::chrono::milliseconds(400);
  fs::SetFaultHook([](fs::SysOp op, const std::string&) { return op == fs::SysOp::kLease ? EINVAL : 0; });
  EXPECT_EQ(run.Run(), ConvertOutcome::kNoFiles);
  EXPECT_EQ(run.ui.Messages(), std::vector<std::string>{"Files still being written, left for the next run: 3"});
  EXPECT_EQ(FilesIn(dir.path()).size(), 3u);
  EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));

  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  run.ui.shown.clear();
  EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
  fs::SetFaultHook(nullptr);
  EXPECT_TRUE(run.ui.Messages().empty());
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
  EXPECT_TRUE(NothingLost(dir.path(), kDigest, subs));
}

}  // namespace
}  // namespace korrimo::test
