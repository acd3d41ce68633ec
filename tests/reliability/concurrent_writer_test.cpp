// A formpost file that the mail client is still writing while a run goes is
// not lost: the run does not delete a file whose size or time changed since
// it was read, and the next run converts it whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <condition_variable>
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

TEST(ConcurrentWriter, AFileStillBeingWrittenIsKeptAndConvertedWholeByTheNextRun) {
  // The moments at which the client writes: while the file is read, after it
  // was read but before its record is synced, and after the sync just before
  // the run would delete it.
  struct Moment {
    const char* when;
    fs::SysOp op;
    const char* target;
  } moments[] = {
      {"while it is read", fs::SysOp::kRead, "formpost"},
      {"before its record is synced", fs::SysOp::kSync, kDigest},
      {"just before it would be deleted", fs::SysOp::kStat, "formpost"},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.when);
    TempDir dir, app;
    auto subs = MakeSubmissions(2, 9, "formpos");  // formpos00000, formpos00001
    WriteSubmissions(dir.path(), subs);
    const std::string first = "name=Ann&msg=Hi+there";
    WriteBytes(dir / "formpost", first);
    Conversion run(app.path(), dir.path());

    MailClient client(dir / "formpost");
    bool wrote = false;
    fs::SetFaultHook([&](fs::SysOp op, const std::string& path) {
      if (op == m.op && fs::BaseName(path) == m.target && !wrote) {
        wrote = true;
        client.AppendNow();
      }
      return 0;
    });
    EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
    fs::SetFaultHook(nullptr);
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(run.ui.shown.empty());
    // Still there with everything the client wrote; the other files are done.
    ASSERT_TRUE(Exists(dir / "formpost"));
    EXPECT_EQ(ReadBytes(dir / "formpost"), first + client.Appended());
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{kDigest, "formpost"}));

    // The client is done; the next run converts the whole submission.
    client.Finish();
    EXPECT_EQ(run.Run(), ConvertOutcome::kShown);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{kDigest});
    const DigestScan scan = ScanDigest(ReadBytes(dir / kDigest));
    EXPECT_TRUE(scan.complete.count("name: Ann\r\nmsg: Hi there\r\nlate0: more text"));
    for (const Submission& s : subs) EXPECT_EQ(scan.complete.count(s.decoded), 1u) << s.name;
  }
}

}  // namespace
}  // namespace korrimo::test
