// Measures, side by side on one machine:
//   0. the convert command in-process on 100, 1,000 and 10,000 files against
//      floors that make its syncs (deleting one file after another, and from
//      eight threads), and against itself without each of its means to speed,
//      on the disk and in memory, idle and under full load (stress-ng), with
//      the CPU time of each and the system calls strace counts;
//   1. the convert command on 10,000 formpost files end to end through the
//      real program's window (korrimo itself, driven by a Qt plugin that
//      chooses Auto > convert) and in-process, against floor programs that
//      do only the unavoidable work with the same durability (deleting one
//      file after another, and from eight threads), a floor that also makes
//      the run's checks for writers, and a Python script of the standard
//      library, on the disk and on a file system in memory (tmpfs), all
//      interleaved run by run;
//   2. the real run on 2,000 files against the per-file algorithm (a full
//      listing after every deletion, one sync per record);
//   3. a run in a process with a second thread, with the descriptor table
//      grown at the start and without;
//   4. the program's start-up to a painted window against a bare Qt window;
//   5. peak memory of a run that holds 100,000 names still to convert,
//      against a run that finds no file;
//   6. how the cost of a file grows from 1,000 to 100,000 files;
//   7. decoding throughput of three 64 MiB inputs against memcpy.
// Every timed run is a fresh process on a fresh directory whose files were
// synced before the clock starts.  Prints a table with the machine's load and
// writes it to the file named by the first argument (docs/PERFORMANCE.md).
// The window's figures need the program built beside this one
// (BUILD/korrimo, BUILD/bench/plugins) and a display (DISPLAY, else Qt's
// offscreen platform).
//
//   korrimo_bench REPORT DISK_DIR [MEMORY_DIR]
//   korrimo_bench --child KIND DIR      (one timed run)
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/convert/convert_run.h"
#include "core/convert/digest.h"
#include "core/convert/formpost_decoder.h"
#include "core/platform/clock.h"
#include "core/platform/descriptors.h"
#include "core/platform/file_dates.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"
#include "core/platform/leased_file.h"
#include "core/ui/prompter.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Spread {
  double median, min, max;
};
Spread Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0;
  in >> one >> five;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", one);
  return buf;
}

// The file system that holds path, with the mount options that matter here.
std::string FileSystemOf(const std::string& path) {
  std::ifstream in("/proc/self/mounts");
  std::string dev, dir, type, opts, rest, bestType, bestOpts;
  std::size_t best = 0;
  const std::string canon = stdfs::weakly_canonical(path).string();
  while (in >> dev >> dir >> type >> opts) {
    std::getline(in, rest);
    const bool under = canon == dir || (canon.compare(0, dir.size(), dir) == 0 &&
                                        (dir == "/" || canon[dir.size()] == '/'));
    if (under && dir.size() >= best) {
      best = dir.size();
      bestType = type;
      bestOpts = opts;
    }
  }
  if (bestOpts.find("discard") != std::string::npos && bestOpts.find("nodiscard") == std::string::npos)
    bestType += ", mounted with discard";
  return bestType.empty() ? "unknown" : bestType;
}

// ---- inputs ---------------------------------------------------------------

// One submission of about 300 bytes, as a browser writes it: blanks as "+",
// punctuation and non-ASCII letters as escapes.
std::string MakeSubmission(std::mt19937& rng, int i) {
  static const char* kNames[] = {"Ann+Smith", "J%C3%BCrgen+M%C3%BCller", "Bo", "Mar%C3%ADa+L%C3%B3pez", "Lee"};
  static const char* kWords[] = {"hello", "there", "form", "order", "please", "send", "more", "info", "thanks"};
  std::string s = "name=" + std::string(kNames[rng() % 5]) + "&email=user" + std::to_string(i) +
                  "%40example.com&subject=Request+%23" + std::to_string(i) + "&message=";
  while (s.size() < 270) {
    s += kWords[rng() % 9];
    s += (rng() % 7 == 0) ? "%2C+" : "+";
  }
  s += "%21&agree=yes&x=1%26y%3D2";
  return s;
}

// A fresh directory of n formpost files, synced to its file system (the
// submissions of a real run are on the disk long before it), so that no
// write-back of the input falls into the timed run.  A directory keeps its
// largest size after deletions, so every run gets a new one.
std::string MakeInputDir(const std::string& root, const std::string& name, int n) {
  const std::string dir = root + "/" + name;
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  std::mt19937 rng(42);
  for (int i = 0; i < n; ++i) {
    char fname[32];
    std::snprintf(fname, sizeof fname, "formpost%05d", i);
    const std::string bytes = MakeSubmission(rng, i);
    const int fd = ::openat(dfd, fname, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
  }
  ::syncfs(dfd);
  ::close(dfd);
  return dir;
}

// ---- the real command -------------------------------------------------------

class BenchPrompter final : public korrimo::Prompter {
 public:
  int MsgBox(const std::string& prompt, int, const std::string&, const std::string&) override {
    messages.push_back(prompt);
    return korrimo::msg::kAnswerOk;
  }
  std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> FileDialog(korrimo::FileDialogAction, const korrimo::FileDialogOptions&) override {
    return std::nullopt;
  }
  void AutoPathDialog() override {}
  std::vector<std::string> messages;
};

void RealConvert(const std::string& dir, const korrimo::ConvertOptions& options = {}) {
  korrimo::PostModule pm;
  pm.AppDir = "/nonexistent-app-dir";
  pm.AutoPath = dir;
  pm.FileFilter = "form*";
  BenchPrompter ui;
  korrimo::FixedClock clock;
  clock.SetDate(2026, 12, 20);
  std::string shown;
  korrimo::ConvertRun(pm, ui, clock, [&](const std::string& t) { shown = t; }, options);
}


// ---- the floor and the per-file algorithm -------------------------------

// A folder the bench made and must be able to look into: a failure to open
// it ends the bench, naming it.
DIR* OpenFolder(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    std::fprintf(stderr, "the bench cannot look into %s: %s\n", dir.c_str(), std::strerror(errno));
    std::exit(1);
  }
  return d;
}

std::vector<std::string> ListMatching(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = OpenFolder(dir);
  while (dirent* e = ::readdir(d))
    if (e->d_type == DT_REG && std::strncmp(e->d_name, "form", 4) == 0) names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(int dfd, const std::string& name) {
  int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_CLOEXEC);
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return data;
}

std::string DateText(int dfd, const std::string& name) {
  struct stat st {};
  ::fstatat(dfd, name.c_str(), &st, 0);
  return korrimo::fs::FormatDateTime(st.st_mtime);
}

void WriteAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

// The unavoidable work with the same guarantee, in the simplest way: list
// once, then group by group as the run commits its records (16 files, then
// twice as many each time, up to 2,048): read and decode each file from the
// end of the list, append the group's records, sync the digest and the
// folder, delete the group's files; at the end sync the folder for the last
// deletes and append the signature.  Beside it the floor keeps a journal
// as the run does: created and synced with the folder before the first
// read, a line synced once the digest is open, and one more after each
// group's syncs but the first's; at the end it goes, and the folder is
// synced again.  So the floor makes the run's syncs, one for one.
//
// With checked, it also makes the run's checks for writers: each file is
// read under a read lease (fs::LeasedFile) and held open with it, as many as
// the run would hold, taken under a private name beside itself before its
// read (fs::TakeName), and deleted under it only when it is unchanged since
// it was read and no writer came (fs::DeleteTaken).  With deleters above
// one, the plain floor deletes each group from that many threads, each
// taking the next file, as the run spreads its deletes where each one waits
// for the device.
void FloorConvert(const std::string& dir, bool checked = false, int deleters = 1) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<std::string> names = ListMatching(dir);
  const char* const journalName = ".floor-journal";
  const int journal = ::openat(dfd, journalName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
  const std::string journalLine(84, 'j');  // as long as the run's journal record
  WriteAll(journal, journalLine);
  ::fsync(journal);
  ::fsync(dfd);
  int out = ::openat(dfd, "20_12_26.txt", O_WRONLY | O_CREAT | O_APPEND, 0666);
  WriteAll(journal, journalLine);
  ::fdatasync(journal);
  std::string records, decoded, bytes;
  std::vector<korrimo::fs::FileStamp> stamps(checked ? names.size() : 0);
  std::vector<std::unique_ptr<korrimo::fs::LeasedFile>> held(stamps.size());
  std::size_t mayHold = korrimo::fs::FilesThatMayStayOpen(names.size());
  int number = 0;
  const std::string prefix = dir + "/";
  constexpr std::chrono::milliseconds kNoQuiet{0};
  // Deletes names[from, to) (a group, taken from the end of the list).
  auto deleteGroup = [&](std::size_t from, std::size_t to) {
    if (!checked && deleters > 1 && to - from >= 16) {
      std::atomic<std::size_t> next{from};
      auto drain = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < to;) ::unlinkat(dfd, names[i].c_str(), 0);
      };
      std::vector<std::thread> threads;
      for (int t = 1; t < deleters; ++t) threads.emplace_back(drain);
      drain();
      for (std::thread& t : threads) t.join();
      return;
    }
    for (std::size_t i = from; i < to; ++i) {
      if (!checked) ::unlinkat(dfd, names[i].c_str(), 0);
      else if (korrimo::fs::DeleteTaken(prefix + ".taken." + names[i], stamps[i], kNoQuiet, held[i].get()) !=
               korrimo::fs::DeleteCheck::kDeleted)
        std::abort();
    }
  };
  std::size_t left = names.size(), group = 16;
  while (left > 0) {
    const std::size_t from = left > group ? left - group : 0;
    records.clear();
    for (std::size_t i = left; i-- > from;) {
      const std::string& name = names[i];
      decoded.clear();
      if (checked) {
        auto file = std::make_unique<korrimo::fs::LeasedFile>(prefix + name, kNoQuiet);
        if (file->BeingWritten()) std::abort();
        if (korrimo::fs::TakeName(prefix + name, prefix + ".taken." + name) != korrimo::fs::TakeOutcome::kTaken)
          std::abort();
        file->ReadInto(bytes, &stamps[i]);
        if (mayHold > 0) {
          --mayHold;
          held[i] = std::move(file);
        }
        korrimo::DecodeFormpost(bytes, decoded);
        const std::string when =
            korrimo::fs::FormatDateTime(static_cast<std::time_t>(stamps[i].mtime_ns / 1000000000));
        records += korrimo::FormatRecord(when, decoded, static_cast<std::int16_t>(++number));
      } else {
        korrimo::DecodeFormpost(ReadAll(dfd, name), decoded);
        records += korrimo::FormatRecord(DateText(dfd, name), decoded, static_cast<std::int16_t>(++number));
      }
    }
    WriteAll(out, records);
    ::fsync(dfd);
    ::fsync(out);
    if (left != names.size()) {
      WriteAll(journal, journalLine);
      ::fdatasync(journal);
    }
    deleteGroup(from, left);
    left = from;
    group = std::min<std::size_t>(group * 2, 2048);
  }
  ::fsync(dfd);
  WriteAll(out, korrimo::SignatureLine());
  ::close(out);
  ::close(journal);
  ::unlinkat(dfd, journalName, 0);
  ::fsync(dfd);
  ::close(dfd);
}

// The algorithm as first worded: after every deletion the directory is listed
// again, and every record is synced on its own.
void PerFileConvert(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  std::string decoded;
  int number = 0;
  for (std::vector<std::string> names = ListMatching(dir); !names.empty(); names = ListMatching(dir)) {
    const std::string& name = names.back();
    decoded.clear();
    korrimo::DecodeFormpost(ReadAll(dfd, name), decoded);
    std::string rec = korrimo::FormatRecord(DateText(dfd, name), decoded, static_cast<std::int16_t>(++number));
    int out = ::openat(dfd, "20_12_26.txt", O_WRONLY | O_CREAT | O_APPEND, 0666);
    WriteAll(out, rec);
    ::fsync(out);
    ::close(out);
    ::fsync(dfd);
    ::unlinkat(dfd, name.c_str(), 0);
  }
  int out = ::openat(dfd, "20_12_26.txt", O_WRONLY | O_CREAT | O_APPEND, 0666);
  WriteAll(out, korrimo::SignatureLine());
  ::close(out);
  ::close(dfd);
}

// True when a formpost file is left in dir (without listing them all: the
// child's peak memory is the run's).
bool AnyLeft(const std::string& dir) {
  DIR* d = OpenFolder(dir);
  bool any = false;
  while (dirent* e = ::readdir(d))
    if (e->d_type == DT_REG && std::strncmp(e->d_name, "form", 4) == 0) {
      any = true;
      break;
    }
  ::closedir(d);
  return any;
}

// The run with one of its means to speed turned off, by the kind's name.
struct Variant {
  const char* kind;
  const char* without;  // what the run does without, for the report
  void (*turnOff)(korrimo::ConvertOptions&);
};
const Variant kVariants[] = {
    {"real-noahead", "read-ahead crew", [](korrimo::ConvertOptions& o) { o.readAhead = false; }},
    {"real-noshare", "shared deletes", [](korrimo::ConvertOptions& o) { o.sharedDeletes = false; }},
};

// One run in this process; prints its wall time.  The run makes its folder
// the current directory, so dir is made absolute first.
int ChildMain(const std::string& kind, const std::string& given) {
  const std::string dir = stdfs::absolute(given).string();
  // As the program does first thing, before any thread.
  if (kind != "threaded-ungrown") korrimo::ReserveDescriptorsForRuns();
  // A thread that lives through the run, as the window's do.
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::thread other;
  if (kind.rfind("threaded", 0) == 0)
    other = std::thread([&] {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return stop; });
    });
  const auto start = Clock::now();
  if (kind.rfind("real", 0) == 0 || kind.rfind("threaded", 0) == 0) {
    korrimo::ConvertOptions options;
    if (kind != "real" && kind.rfind("threaded", 0) != 0) {
      const Variant* v = std::find_if(std::begin(kVariants), std::end(kVariants),
                                      [&](const Variant& x) { return kind == x.kind; });
      if (v == std::end(kVariants)) return 2;
      v->turnOff(options);
    }
    // A run numbers at most 32,767 records; more files take further runs,
    // as the user would start them.
    for (int run = 0; run < 8; ++run) {
      RealConvert(dir, options);
      if (!AnyLeft(dir)) break;
    }
  } else if (kind == "floor") {
    FloorConvert(dir);
  } else if (kind == "floor8") {
    FloorConvert(dir, false, 8);
  } else if (kind == "floor-checked") {
    FloorConvert(dir, true);
  } else if (kind == "perfile") {
    PerFileConvert(dir);
  } else {
    return 2;
  }
  const double seconds = Seconds(start, Clock::now());
  if (other.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    cv.notify_one();
    other.join();
  }
  std::printf("%.6f\n", seconds);
  return 0;
}

// ---- runs in a fresh process ----------------------------------------------

std::string g_self;
// The real program beside this one and what drives its window; empty where
// it was not built.
std::string g_program, g_pluginDir, g_bare;
// The Python script of the standard library and its interpreter.
std::string g_python, g_script;
// Where the window's program folder and its log are: a folder on each file
// system measured, with the program and its settings file.
std::string g_logFile;

double Monotonic() {
  timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct ChildResult {
  double seconds;
  long maxRssKiB;
  double cpuSeconds;  // user and system time of the child and its threads
  std::string out;
  double spawned = 0;  // the monotonic clock just before the child started
};

// The program folder for window runs under root: the program and a settings
// file whose auto-path is root/window.
std::string ProgramFolder(const std::string& root) {
  const std::string prog = root + "/prog";
  if (!stdfs::exists(prog + "/korrimo")) {
    stdfs::create_directories(prog);
    stdfs::copy_file(g_program, prog + "/korrimo", stdfs::copy_options::overwrite_existing);
    std::ofstream(prog + "/korrimo.ini", std::ios::binary)
        << "[settings]\r\npath=" << root << "/window\r\nfilter=form*\r\n";
  }
  return prog + "/korrimo";
}

// Runs one kind of run on dir in a new process (not a fork: the child's peak
// memory must not include the parent's pages); gives the wall time the child
// measured around the run and the child's peak resident size.  The kinds
// "window" (the real program, through its window: dir must be ROOT/window)
// and "startup" (the program, or with bare the bare window, until its
// window is painted) start the program; "python" the script; every other
// kind this program again.
// With straceTo, the child runs under strace -c -f, which writes its counts
// of system calls there.
ChildResult RunChild(const std::string& kind, const std::string& dir, const std::string& straceTo = {}) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args, env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const bool program = kind == "window" || kind == "startup" || kind == "startup-bare";
  if (program) {
    args.push_back(kind == "startup-bare" ? g_bare : ProgramFolder(stdfs::path(dir).parent_path().string()));
    env.push_back("QT_PLUGIN_PATH=" + g_pluginDir);
    env.push_back("QT_QPA_GENERIC_PLUGINS=korrimobenchdriver");
    env.push_back(std::string("KORRIMO_BENCH_DRIVE=") + (kind == "window" ? "convert" : "startup"));
    if (!std::getenv("DISPLAY")) env.push_back("QT_QPA_PLATFORM=offscreen");
    posix_spawn_file_actions_addopen(&actions, 2, g_logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (kind == "python") {
    args = {g_python, g_script, dir};
  } else {
    args = {g_self, "--child", kind, dir};
  }
  if (!straceTo.empty()) args.insert(args.begin(), {"/usr/bin/strace", "-c", "-f", "-o", straceTo, "--"});
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const double spawned = Monotonic();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
    std::fprintf(stderr, "a benchmark child (%s %s) failed\n", kind.c_str(), dir.c_str());
    if (program) std::fprintf(stderr, "its messages are in %s\n", g_logFile.c_str());
    std::exit(1);
  }
  if (kind == "window") {
    // The run ends with the one message a long digest brings, or none.
    std::ifstream log(g_logFile);
    std::string l;
    while (std::getline(log, l))
      if (l.rfind("message: ", 0) == 0 && l.find("More messages than editor can handle!") == std::string::npos) {
        std::fprintf(stderr, "the window run said: %s\n", l.c_str());
        std::exit(1);
      }
  }
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return {std::atof(text.c_str()), ru.ru_maxrss, cpu, text, spawned};
}

// The processors' busy time since boot and all their time, from /proc/stat
// (in clock ticks), to tell how busy the machine was during a round.
struct CpuTicks {
  unsigned long long busy = 0, total = 0;
};
CpuTicks ReadCpuTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  unsigned long long v[8] = {};
  in >> cpu;
  for (unsigned long long& x : v) in >> x;
  CpuTicks t;
  for (unsigned long long x : v) t.total += x;
  t.busy = t.total - v[3] - v[4];  // less idle and waiting for I/O
  return t;
}

// A load generator that keeps every processor busy: stress-ng with one
// worker a processor, started for a pass of runs and stopped after it.  It
// ends with the bench (a signal at its parent's death) and after ten
// minutes at the latest.
class LoadGenerator {
 public:
  static bool Available() { return ::access("/usr/bin/stress-ng", X_OK) == 0; }
  static unsigned Processors() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
  }
  LoadGenerator() {
    const std::string workers = std::to_string(Processors());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/usr/bin/stress-ng", "stress-ng", "--cpu", workers.c_str(), "--timeout", "600", "--quiet",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) std::abort();
    // Until its workers spin: the processors' busy share rises to all of them.
    const auto until = Clock::now() + std::chrono::seconds(3);
    CpuTicks last = ReadCpuTicks();
    while (Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const CpuTicks now = ReadCpuTicks();
      if (now.total > last.total && static_cast<double>(now.busy - last.busy) / static_cast<double>(now.total - last.total) > 0.97)
        break;
      last = now;
    }
  }
  ~LoadGenerator() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LoadGenerator(const LoadGenerator&) = delete;
  LoadGenerator& operator=(const LoadGenerator&) = delete;

 private:
  pid_t pid_ = -1;
};

// Kinds of run on n files under root, interleaved round by round (the one
// that goes first moves on by one each round), each on a fresh directory.
// Ratios are taken of runs of the same round.  Each round notes the
// machine's one-minute load average at its start and the share of the
// processors' time that was busy during it.
struct Runs {
  std::vector<std::string> kinds;
  std::map<std::string, std::vector<double>> times, cpu;
  std::string loadBefore, loadAfter;
  std::vector<double> roundLoad, roundBusy;
  int n = 0;
  std::vector<double> Ratio(const std::string& a, const std::string& b) const { return RatioOf(times, a, b); }
  std::vector<double> CpuRatio(const std::string& a, const std::string& b) const { return RatioOf(cpu, a, b); }
  // Microseconds a file more for a than for b.
  std::vector<double> PerFileMore(const std::string& a, const std::string& b) const {
    std::vector<double> r;
    for (std::size_t i = 0; i < times.at(a).size(); ++i) r.push_back((times.at(a)[i] - times.at(b)[i]) * 1e6 / n);
    return r;
  }
  bool Has(const std::string& k) const { return times.count(k) != 0; }
  // The load of each round: "14.2/15.0/… (busy 71/98/… %)".
  std::string RoundLoads() const {
    std::string loads, busy;
    char cell[32];
    for (std::size_t i = 0; i < roundLoad.size(); ++i) {
      std::snprintf(cell, sizeof cell, "%s%.1f", i ? "/" : "", roundLoad[i]);
      loads += cell;
      std::snprintf(cell, sizeof cell, "%s%.0f", i ? "/" : "", roundBusy[i] * 100);
      busy += cell;
    }
    return loads + " (busy " + busy + " %)";
  }

 private:
  static std::vector<double> RatioOf(const std::map<std::string, std::vector<double>>& m, const std::string& a,
                                     const std::string& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < m.at(a).size(); ++i) r.push_back(m.at(a)[i] / m.at(b)[i]);
    return r;
  }
};

double LoadNow() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// One round of every kind on n files under root, into p.
void Round(Runs& p, const std::string& root, int r) {
  const std::vector<std::string>& kinds = p.kinds;
  p.roundLoad.push_back(LoadNow());
  const CpuTicks start = ReadCpuTicks();
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const std::string& kind = kinds[(k + static_cast<std::size_t>(r)) % kinds.size()];
    const std::string d = MakeInputDir(root, kind == "window" ? "window" : "in-" + kind, p.n);
    const ChildResult c = RunChild(kind, d);
    p.times[kind].push_back(c.seconds);
    p.cpu[kind].push_back(c.cpuSeconds);
    if (AnyLeft(d)) {
      std::fprintf(stderr, "a run (%s) left files behind in %s\n", kind.c_str(), d.c_str());
      std::exit(1);
    }
    stdfs::remove_all(d);
  }
  const CpuTicks end = ReadCpuTicks();
  p.roundBusy.push_back(end.total > start.total ? static_cast<double>(end.busy - start.busy) /
                                                      static_cast<double>(end.total - start.total)
                                                : 0.0);
}

Runs Interleaved(const std::string& root, int n, int rounds, std::vector<std::string> kinds) {
  Runs p;
  p.kinds = kinds;
  p.n = n;
  p.loadBefore = LoadAverage();
  for (int r = 0; r < rounds; ++r) Round(p, root, r);
  p.loadAfter = LoadAverage();
  return p;
}

// The same kinds idle and under full load, the two interleaved round by
// round (which of them goes first alternates), the load generator running
// only for the loaded pass of each round.
struct IdleAndLoaded {
  Runs idle, loaded;
};
IdleAndLoaded InterleavedUnderLoad(const std::string& root, int n, int rounds, const std::vector<std::string>& kinds) {
  IdleAndLoaded p;
  for (Runs* runs : {&p.idle, &p.loaded}) {
    runs->kinds = kinds;
    runs->n = n;
  }
  p.idle.loadBefore = LoadAverage();
  for (int r = 0; r < rounds; ++r)
    for (int pass = 0; pass < 2; ++pass) {
      const bool loaded = (pass == 0) == (r % 2 == 1);
      if (loaded) {
        LoadGenerator load;
        Round(p.loaded, root, r);
      } else {
        Round(p.idle, root, r);
      }
    }
  p.idle.loadAfter = p.loaded.loadAfter = LoadAverage();
  p.loaded.loadBefore = p.idle.loadBefore;
  return p;
}

// What strace -c -f counted for a run: all system calls and the ones that
// tell of syncs and of threads waiting for each other.
struct CallCounts {
  long total = 0, syncs = 0, futex = 0, yields = 0;
  bool ok = false;
};
CallCounts CountCalls(const std::string& kind, const std::string& root, int n, const std::string& scratch) {
  CallCounts c;
  const std::string d = MakeInputDir(root, "in-strace", n);
  RunChild(kind, d, scratch);
  stdfs::remove_all(d);
  std::ifstream in(scratch);
  std::string l;
  while (std::getline(in, l)) {
    std::istringstream words(l);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // "% time seconds usecs/call calls [errors] syscall", and "total" last.
    if (w.size() < 4 || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
    const std::string& name = w.back();
    if (name == "total") {
      c.total = std::atol(w[3].c_str());
      c.ok = true;
      continue;
    }
    const long calls = std::atol(w[3].c_str());
    if (name == "fsync" || name == "fdatasync") c.syncs += calls;
    if (name == "futex") c.futex += calls;
    if (name == "sched_yield") c.yields += calls;
  }
  stdfs::remove(scratch);
  return c;
}

// ---- decoding throughput -------------------------------------------------

std::string PlainInput(std::size_t n) {
  std::string s(n, 'a');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}
std::string FormLikeInput(std::size_t n) {
  std::mt19937 rng(7);
  std::string s;
  s.reserve(n + 400);
  int i = 0;
  while (s.size() < n) s += MakeSubmission(rng, i++) + "&";
  s.resize(n);
  while (!s.empty() && s[s.size() - 1] != '&') s.pop_back();  // end on a field boundary, not inside an escape
  return s;
}
std::string EscapesInput(std::size_t n) {
  std::string s;
  s.reserve(n);
  const char* hex = "0123456789ABCDEF";
  for (std::size_t i = 0; s.size() + 3 <= n; ++i) {
    s += '%';
    s += hex[(i >> 4) & 15];
    s += hex[i & 15];
  }
  return s;
}

double Throughput(const std::string& in, const std::function<void(const std::string&, std::string&)>& fn) {
  std::string out;
  out.reserve(in.size() * 2);
  std::vector<double> mbs;
  for (int r = 0; r < 5; ++r) {
    out.clear();
    auto a = Clock::now();
    fn(in, out);
    auto b = Clock::now();
    mbs.push_back(static_cast<double>(in.size()) / 1e6 / Seconds(a, b));
  }
  return Summary(mbs).median;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 0);
  if (argc == 4 && std::string(argv[1]) == "--child") return ChildMain(argv[2], argv[3]);
  // A directory of formpost files as the benchmark makes them, for timing a
  // kind of run by hand (--child KIND DIR).
  if (argc == 4 && std::string(argv[1]) == "--make") {
    const stdfs::path dir = stdfs::absolute(argv[2]);
    MakeInputDir(dir.parent_path().string(), dir.filename().string(), std::atoi(argv[3]));
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: korrimo_bench REPORT DISK_DIR [MEMORY_DIR]\n");
    return 2;
  }
  g_self = stdfs::canonical("/proc/self/exe").string();
  const std::string report = argv[1];
  const std::string diskRoot = argv[2];
  const std::string memRoot = argc > 3 ? argv[3] : "";
  stdfs::create_directories(diskRoot);
  // A quick look (KORRIMO_BENCH_QUICK=1): three rounds, neither 100 nor
  // 100,000 files, system calls counted on tmpfs only.
  const bool quick = std::getenv("KORRIMO_BENCH_QUICK") && std::string(std::getenv("KORRIMO_BENCH_QUICK")) == "1";
  const int rounds = quick ? 3 : 5;
  std::ostringstream md;
  auto line = [&](const std::string& s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
    md << s << "\n";
  };
  char buf[1024];
  bool met = true;
  auto spreadCell = [&](const std::vector<double>& v, const char* format) {
    const Spread r = Summary(v);
    char cell[128];
    std::snprintf(cell, sizeof cell, format, r.median, r.min, r.max);
    return std::string(cell);
  };
  auto timeCell = [&](const std::vector<double>& v) { return spreadCell(v, "%.3f (%.3f–%.3f)"); };
  auto ratioCell = [&](const std::vector<double>& v) { return spreadCell(v, "%.2f (%.2f–%.2f)"); };

  // What is at hand: the program and its driver, the script's interpreter.
  const stdfs::path buildDir = stdfs::path(g_self).parent_path().parent_path();
  if (stdfs::exists(buildDir / "korrimo") && stdfs::exists(buildDir / "bench/plugins/generic") &&
      stdfs::exists(buildDir / "bench/korrimo_bench_bare")) {
    g_program = (buildDir / "korrimo").string();
    g_pluginDir = (buildDir / "bench/plugins").string();
    g_bare = (buildDir / "bench/korrimo_bench_bare").string();
  }
  g_logFile = diskRoot + "/window.log";
  for (const char* py : {"/usr/bin/python3", "/usr/local/bin/python3"})
    if (::access(py, X_OK) == 0) {
      g_python = py;
      break;
    }
  g_script = (stdfs::path(__FILE__).parent_path() / "convert_stdlib.py").string();
  if (!stdfs::exists(g_script)) g_python.clear();
  const bool window = !g_program.empty();
  const char* display = std::getenv("DISPLAY");

  line("# Performance");
  line("");
  std::snprintf(buf, sizeof buf,
                "Measured by `make bench` (release build) on a machine with %u cores. The disk is %s; the memory "
                "file system is %s.",
                std::thread::hardware_concurrency(), FileSystemOf(diskRoot).c_str(),
                memRoot.empty() ? "not measured (no tmpfs was at hand)" : FileSystemOf(memRoot).c_str());
  line(buf);
  std::snprintf(buf, sizeof buf,
                "Times in seconds: median of %d runs (fastest–slowest); a ratio is the median of the %d ratios of "
                "runs made one right after the other, with the lowest and the highest. The load is the machine's "
                "one-minute load average before and after the measurement, and in the first two tables that of "
                "each round.",
                rounds, rounds);
  line(buf);
  if (window)
    std::snprintf(buf, sizeof buf,
                  "Through the window: the program itself, its window on %s, Auto ▸ convert chosen through the "
                  "menu's action; timed from the choice to the end of the run as the user sees it (the message "
                  "that the digest is too long to show).",
                  display ? "an X server (Qt's xcb platform, no window manager)" : "Qt's offscreen platform");
  else
    std::snprintf(buf, sizeof buf, "The program was not built beside the benchmark: the window's figures are left out.");
  line(buf);
  if (g_python.empty()) line("No python3 was found: the script's figures are left out.");
  line("");
  // 1. The run against its floors and without each of its means to speed,
  // at three sizes, on the disk and in memory, idle and under full load.
  const bool loadable = LoadGenerator::Available();
  std::vector<int> sizes = {100, 1000, 10000};
  if (quick) sizes.erase(sizes.begin());
  std::vector<std::string> matrixKinds = {"real"};
  for (const Variant& v : kVariants) matrixKinds.push_back(v.kind);
  matrixKinds.push_back("floor");
  matrixKinds.push_back("floor8");
  std::map<std::pair<bool, int>, IdleAndLoaded> matrix;
  for (const bool memory : {false, true}) {
    if (memory && memRoot.empty()) continue;
    for (const int n : sizes) {
      const std::string& root = memory ? memRoot : diskRoot;
      matrix[{memory, n}] = loadable ? InterleavedUnderLoad(root, n, rounds, matrixKinds)
                                     : IdleAndLoaded{Interleaved(root, n, rounds, matrixKinds), {}};
    }
  }
  auto sizeName = [](int n) {
    return std::string(n == 100 ? "100" : n == 1000 ? "1,000" : n == 10000 ? "10,000" : "100,000");
  };
  line("");
  line("## The run against its floors, idle and under full load");
  line("");
  std::snprintf(buf, sizeof buf,
                "Under load: `stress-ng --cpu %u` (one worker a processor) keeps every processor busy during the "
                "loaded pass of each round, started before it and stopped after it; idle: no load generator, "
                "which leaves the load of the machine's other users (see the load of each round: the one-minute "
                "load average at the round's start, and the share of the processors' time that was busy during "
                "it). The idle and the loaded pass alternate in going first. CPU: user and system time of the "
                "run's process (getrusage of the child) over its files.%s",
                LoadGenerator::Processors(), loadable ? "" : " No stress-ng was found: the loaded rows are left out.");
  line(buf);
  line("");
  line("| files | file system | machine | run (s) | floor-1 (s) | floor-8 (s) | run / floor-1 | run / floor-8 | CPU µs a "
       "file: run, floor-8 | CPU run / floor-8 | targets | load of each round |");
  line("|---|---|---|---|---|---|---|---|---|---|---|---|");
  auto verdict = [&](const char* what, const std::vector<double>& v, double most) {
    const bool ok = Summary(v).median <= most;
    met = met && ok;
    char cell[96];
    std::snprintf(cell, sizeof cell, "%s at most %.2f: %s", what, most, ok ? "met" : "**not met**");
    return std::string(cell);
  };
  for (const auto& [key, both] : matrix) {
    const auto [memory, n] = key;
    for (const bool loaded : {false, true}) {
      const Runs& r = loaded ? both.loaded : both.idle;
      if (r.times.empty()) continue;
      std::vector<std::string> targets;
      const bool counted = n >= 1000;
      if (counted && !memory) targets.push_back(verdict("run / floor-8", r.Ratio("real", "floor8"), loaded ? 1.2 : 1.0));
      if (counted && memory && loaded) targets.push_back(verdict("run / floor-1", r.Ratio("real", "floor"), 1.2));
      if (counted) targets.push_back(verdict("CPU", r.CpuRatio("real", "floor8"), 1.5));
      std::string target;
      for (const std::string& t : targets) target += (target.empty() ? "" : "; ") + t;
      const double cpuRun = Summary(r.cpu.at("real")).median * 1e6 / n;
      const double cpuFloor = Summary(r.cpu.at("floor8")).median * 1e6 / n;
      std::snprintf(buf, sizeof buf, "| %s | %s | %s | %s | %s | %s | %s | %s | %.1f, %.1f | %s | %s | %s |",
                    sizeName(n).c_str(), memory ? "tmpfs" : "disk", loaded ? "full load" : "idle",
                    timeCell(r.times.at("real")).c_str(), timeCell(r.times.at("floor")).c_str(),
                    timeCell(r.times.at("floor8")).c_str(), ratioCell(r.Ratio("real", "floor")).c_str(),
                    ratioCell(r.Ratio("real", "floor8")).c_str(), cpuRun, cpuFloor,
                    ratioCell(r.CpuRatio("real", "floor8")).c_str(), target.empty() ? "(none)" : target.c_str(),
                    r.RoundLoads().c_str());
      line(buf);
    }
  }

  // What each means to speed gains: the run without it against the run.
  line("");
  line("## What each of the run's means to speed gains");
  line("");
  line("The run with one of them turned off (`ConvertOptions`), against the whole run of the same round: its time, "
       "and how much longer it takes without (the median of the rounds' ratios less one, with the lowest and the "
       "highest), then how much more or less CPU time (user and system) it takes without (the median of the "
       "rounds' ratios less one). Same rounds as above. A means that does not gain 10 % on the disk at 1,000 "
       "files, or that loses heavily there under load, is taken out.");
  line("");
  std::string head = "| files | file system | machine | run (s) |", rule = "|---|---|---|---|";
  for (const Variant& v : kVariants) {
    head += std::string(" without ") + v.without + " |";
    rule += "---|";
  }
  line(head);
  line(rule);
  for (const auto& [key, both] : matrix) {
    const auto [memory, n] = key;
    for (const bool loaded : {false, true}) {
      const Runs& r = loaded ? both.loaded : both.idle;
      if (r.times.empty()) continue;
      std::string row = "| " + sizeName(n) + " | " + (memory ? "tmpfs" : "disk") + " | " +
                        (loaded ? "full load" : "idle") + " | " + timeCell(r.times.at("real")) + " |";
      for (const Variant& v : kVariants) {
        std::vector<double> gain = r.Ratio(v.kind, "real");
        for (double& g : gain) g = (g - 1) * 100;
        const Spread g = Summary(gain);
        // The CPU time it costs: how much less the run takes without it.
        const double cpu = (Summary(r.CpuRatio(v.kind, "real")).median - 1) * 100;
        char cell[128];
        std::snprintf(cell, sizeof cell, " %.3f: %+.0f %% (%+.0f…%+.0f); CPU %+.0f %% |",
                      Summary(r.times.at(v.kind)).median, g.median, g.min, g.max, cpu);
        row += cell;
      }
      line(row);
    }
  }
  if (matrix.count({false, 1000})) {
    line("");
    const IdleAndLoaded& d = matrix.at({false, 1000});
    for (const Variant& v : kVariants) {
      auto gains = [&](const Runs& r) {
        if (r.times.empty()) return std::string("not measured");
        const double g = (Summary(r.Ratio(v.kind, "real")).median - 1) * 100;
        char cell[64];
        std::snprintf(cell, sizeof cell, "%+.0f %% (%s 10 %%)", g, g >= 10 ? "at least" : "below");
        return std::string(cell);
      };
      std::snprintf(buf, sizeof buf, "- The %s, on the disk at 1,000 files: idle %s, under full load %s.", v.without,
                    gains(d.idle).c_str(), gains(d.loaded).c_str());
      line(buf);
    }
  }

  // The system calls of each, counted by strace.
  if (::access("/usr/bin/strace", X_OK) == 0) {
    line("");
    line("## System calls");
    line("");
    line("Counted by `strace -c -f` around one run of each at 10,000 files (all threads; the counts of futex and "
         "sched_yield depend on how the threads met, which strace itself slows).");
    line("");
    line("| run | file system | system calls | a file | fsync and fdatasync | futex | sched_yield |");
    line("|---|---|---|---|---|---|---|");
    std::vector<std::pair<std::string, std::string>> counted = {{"real", "the run"}};
    for (const Variant& v : kVariants) counted.emplace_back(v.kind, std::string("the run without ") + v.without);
    counted.insert(counted.end(), {{"floor", "floor-1"}, {"floor8", "floor-8"}, {"floor-checked", "floor with the writer checks"}});
    for (const bool memory : {true, false}) {
      if ((memory && memRoot.empty()) || (!memory && quick)) continue;
      for (const auto& [kind, name] : counted) {
        const CallCounts c = CountCalls(kind, memory ? memRoot : diskRoot, 10000, diskRoot + "/strace.txt");
        if (!c.ok) continue;
        std::snprintf(buf, sizeof buf, "| %s | %s | %ld | %.1f | %ld | %ld | %ld |", name.c_str(),
                      memory ? "tmpfs" : "disk", c.total, static_cast<double>(c.total) / 10000, c.syncs, c.futex,
                      c.yields);
        line(buf);
      }
    }
  }

  // The window, the script and the floor with the run's checks, idle, at
  // 10,000 files; then the rows of single measurements.
  line("");
  line("## Through the window, and further references");
  line("");
  line("| measurement | Korrimo (s) | reference (s) | ratio | target | load |");
  line("|---|---|---|---|---|---|");
  std::vector<std::string> kinds;
  if (window) kinds.push_back("window");
  kinds.push_back("real");
  kinds.push_back("floor-checked");
  if (!g_python.empty()) kinds.push_back("python");
  struct Reference {
    const char* kind;
    const char* name;
  };
  const Reference references[] = {{"floor-checked", "floor with the writer checks"}, {"python", "Python script"}};
  for (const bool memory : {false, true}) {
    if (memory && memRoot.empty()) continue;
    const Runs runs = Interleaved(memory ? memRoot : diskRoot, 10000, rounds, kinds);
    const char* where = memory ? "tmpfs" : "disk";
    const std::string load = runs.loadBefore + " → " + runs.loadAfter;
    auto row = [&](const std::string& what, const std::string& mine, const std::string& ref,
                   const std::string& refName, const std::string& ratio, const std::string& target) {
      std::snprintf(buf, sizeof buf, "| convert 10,000 files, %s, %s | %s | %s %s | %s | %s | %s |", where,
                    what.c_str(), timeCell(runs.times.at(mine)).c_str(), refName.c_str(),
                    timeCell(runs.times.at(ref)).c_str(), ratio.c_str(), target.c_str(), load.c_str());
      line(buf);
    };
    if (window) {
      const std::vector<double> more = runs.PerFileMore("window", "real");
      row("through the window", "window", "real", "in-process run",
          spreadCell(more, "%+.2f µs a file (%+.2f–%+.2f)"), "(fixed costs included)");
      // What a file costs more, the fixed costs (the window's first message
      // box, its start of the run) apart: the difference at 10,000 files less
      // the difference at 1,000, over the 9,000 files between.
      const Runs small = Interleaved(memory ? memRoot : diskRoot, 1000, rounds, {"window", "real"});
      std::vector<double> marginal;
      for (std::size_t i = 0; i < more.size() && i < small.times.at("window").size(); ++i)
        marginal.push_back(((runs.times.at("window")[i] - runs.times.at("real")[i]) -
                            (small.times.at("window")[i] - small.times.at("real")[i])) *
                           1e6 / 9000);
      // Where the disk is the limit its own spread is larger than the figure.
      if (memory) met = met && Summary(marginal).median <= 2.0;
      std::snprintf(buf, sizeof buf,
                    "| convert 1,000 files, %s, through the window | %s | in-process run %s | %s | %s | %s → %s |",
                    where, timeCell(small.times.at("window")).c_str(), timeCell(small.times.at("real")).c_str(),
                    spreadCell(marginal, "%+.2f µs a file (%+.2f–%+.2f)").c_str(),
                    memory ? "at most 2 µs a file more (10,000 files against 1,000: a file's own cost)"
                           : "(10,000 files against 1,000; the disk's spread is larger)",
                    small.loadBefore.c_str(), small.loadAfter.c_str());
      line(buf);
      for (const Reference& r : references) {
        if (!runs.Has(r.kind)) continue;
        const std::vector<double> ratio = runs.Ratio("window", r.kind);
        std::string target = "(none)";
        if (memory && std::string(r.kind) == "floor-checked") {
          target = "at most 1.20";
          met = met && Summary(ratio).median <= 1.2;
        } else if (memory && std::string(r.kind) == "python") {
          target = "at most 0.60";
          met = met && Summary(ratio).median <= 0.6;
        }
        row("through the window", "window", r.kind, r.name, ratioCell(ratio), target);
      }
    }
    for (const Reference& r : references)
      if (runs.Has(r.kind))
        row("in-process", "real", r.kind, r.name, ratioCell(runs.Ratio("real", r.kind)),
            std::string(r.kind) == "floor-checked" ? "(the same guarantees)" : "(none)");
  }

  // 2. 2,000 files: the real command against the per-file algorithm.
  {
    std::vector<double> real2, naive2, ratio2;
    const std::string loadBefore = LoadAverage();
    for (int r = 0; r < 3; ++r) {
      std::string d = MakeInputDir(diskRoot, "real2", 2000);
      real2.push_back(RunChild("real", d).seconds);
      d = MakeInputDir(diskRoot, "naive2", 2000);
      naive2.push_back(RunChild("perfile", d).seconds);
      ratio2.push_back(real2.back() / naive2.back());
    }
    const Spread r = Summary(ratio2);
    std::snprintf(buf, sizeof buf,
                  "| convert 2,000 files, disk | %s | per-file algorithm %s | %.3f (%.3f–%.3f) | (what the design "
                  "gained; 3 runs) | %s → %s |",
                  timeCell(real2).c_str(), timeCell(naive2).c_str(), r.median, r.min, r.max, loadBefore.c_str(),
                  LoadAverage().c_str());
    line(buf);
  }

  // 3. The descriptor table: a run in a process with a second thread (as
  // the window's process has), the table grown at the start or not.
  const std::string fastRoot = memRoot.empty() ? diskRoot : memRoot;
  for (const int n : {1000, 10000}) {
    const Runs t = Interleaved(fastRoot, n, rounds, {"threaded", "threaded-ungrown"});
    std::snprintf(buf, sizeof buf,
                  "| convert %s files, %s, in a process with a second thread | descriptor table grown at the start "
                  "%s | not grown %s | %s | (what the early growth gains) | %s → %s |",
                  n == 1000 ? "1,000" : "10,000", memRoot.empty() ? "disk" : "tmpfs",
                  timeCell(t.times.at("threaded")).c_str(), timeCell(t.times.at("threaded-ungrown")).c_str(),
                  ratioCell(t.Ratio("threaded", "threaded-ungrown")).c_str(), t.loadBefore.c_str(),
                  t.loadAfter.c_str());
    line(buf);
  }

  // 4. Start-up to a painted window, against a bare Qt Widgets window.
  if (window) {
    stdfs::create_directories(diskRoot + "/window");
    std::vector<double> mine, bare, ratio, mineRss, bareRss;
    const std::string loadBefore = LoadAverage();
    for (int r = 0; r < rounds; ++r) {
      double t[2] = {0, 0};
      for (int k = 0; k < 2; ++k) {
        const bool isMine = (k == 0) == (r % 2 == 0);
        const ChildResult c = RunChild(isMine ? "startup" : "startup-bare", diskRoot + "/window");
        double painted = 0;
        long rss = 0;
        std::sscanf(c.out.c_str(), "%lf %ld", &painted, &rss);
        t[isMine ? 0 : 1] = (painted - c.spawned) * 1000;
        (isMine ? mineRss : bareRss).push_back(static_cast<double>(rss) / 1024.0);
      }
      mine.push_back(t[0]);
      bare.push_back(t[1]);
      ratio.push_back(t[0] / t[1]);
    }
    line("");
    line("| start-up | Korrimo | bare Qt Widgets window | ratio | load |");
    line("|---|---|---|---|---|");
    std::snprintf(buf, sizeof buf, "| to a painted window (ms) | %s | %s | %s | %s → %s |",
                  spreadCell(mine, "%.1f (%.1f–%.1f)").c_str(), spreadCell(bare, "%.1f (%.1f–%.1f)").c_str(),
                  ratioCell(ratio).c_str(), loadBefore.c_str(), LoadAverage().c_str());
    line(buf);
    std::snprintf(buf, sizeof buf, "| resident size then (MiB) | %s | %s | | |",
                  spreadCell(mineRss, "%.1f (%.1f–%.1f)").c_str(), spreadCell(bareRss, "%.1f (%.1f–%.1f)").c_str());
    line(buf);
  }

  // 5. Peak memory: a run that holds 100,000 names, against one that finds
  // no file; each a process of its own.
  const std::string memDir = memRoot.empty() ? diskRoot : memRoot;
  std::vector<double> rssEmpty, rssFull;
  for (int r = 0; r < 3; ++r) {
    std::string d = MakeInputDir(memDir, "rss0", 0);
    rssEmpty.push_back(static_cast<double>(RunChild("real", d).maxRssKiB));
    d = MakeInputDir(memDir, "rss100k", 100000);
    rssFull.push_back(static_cast<double>(RunChild("real", d).maxRssKiB));
    stdfs::remove_all(d);
  }
  const double emptyKiB = Summary(rssEmpty).median, fullKiB = Summary(rssFull).median;
  const double perName = (fullKiB - emptyKiB) * 1024.0 / 100000.0;
  met = met && perName < 64;
  line("");
  line("| memory | Korrimo | reference | per name | target |");
  line("|---|---|---|---|---|");
  std::snprintf(buf, sizeof buf,
                "| peak resident size, 100,000 files (MiB) | %.1f | run that finds no file %.1f | %.1f bytes | under "
                "64 bytes a name |",
                fullKiB / 1024.0, emptyKiB / 1024.0, perName);
  line(buf);

  // 6. How the cost of a file grows with the number of files.
  line("");
  line("How the cost of a file grows: the median time of an in-process run divided by its files. 100,000 files");
  line("take four runs of the command (a run numbers at most 32,767 records), timed together.");
  line("");
  line("| files | disk: Korrimo µs a file | disk: floor µs a file | tmpfs: Korrimo µs a file | tmpfs: floor µs a "
       "file |");
  line("|---|---|---|---|---|");
  // 1,000 and 10,000 files from the idle rounds above; 100,000 here.
  for (const int n : {1000, 10000, 100000}) {
    if (quick && n == 100000) continue;
    Runs d, m;
    if (n < 100000) {
      if (matrix.count({false, n})) d = matrix.at({false, n}).idle;
      if (matrix.count({true, n})) m = matrix.at({true, n}).idle;
    } else {
      d = Interleaved(diskRoot, n, 1, {"real", "floor"});
      if (!memRoot.empty()) m = Interleaved(memRoot, n, 3, {"real", "floor"});
    }
    auto us = [&](const Runs& r, const char* kind) {
      if (!r.Has(kind)) return std::string("–");
      char cell[32];
      std::snprintf(cell, sizeof cell, "%.1f", Summary(r.times.at(kind)).median * 1e6 / n);
      return std::string(cell);
    };
    std::snprintf(buf, sizeof buf, "| %s%s | %s | %s | %s | %s |", sizeName(n).c_str(),
                  n == 100000 ? " (disk: one of each)" : "", us(d, "real").c_str(), us(d, "floor").c_str(),
                  us(m, "real").c_str(), us(m, "floor").c_str());
    line(buf);
  }
  std::snprintf(buf, sizeof buf, "Load after the runs: %s.", LoadAverage().c_str());
  line("");
  line(buf);

  // 7. Decoding throughput against memcpy (the large inputs are made only
  // now, after every child ran).
  line("");
  line("| decoding | Korrimo | memcpy | ratio | target |");
  line("|---|---|---|---|---|");
  const std::size_t kSize = 64u << 20;
  struct Input {
    const char* name;
    std::string data;
    const char* target;
    double minRatio;
    double minMBs;
  } inputs[] = {
      {"decode, no special bytes (MB/s)", PlainInput(kSize), "at least 0.25 of memcpy", 0.25, 0},
      {"decode, form-like (MB/s)", FormLikeInput(kSize), "at least 500 MB/s", 0, 500},
      {"decode, only escapes (MB/s)", EscapesInput(kSize), "(none)", 0, 0},
  };
  for (auto& in : inputs) {
    double dec = Throughput(in.data, [](const std::string& i, std::string& o) { korrimo::DecodeFormpost(i, o); });
    double cpy = Throughput(in.data, [](const std::string& i, std::string& o) {
      o.resize(i.size());
      std::memcpy(o.data(), i.data(), i.size());
    });
    std::snprintf(buf, sizeof buf, "| %s | %.0f | %.0f | %.2f | %s |", in.name, dec, cpy, dec / cpy, in.target);
    line(buf);
    if (dec / cpy < in.minRatio || dec < in.minMBs) met = false;
  }

  line("");
  line(met ? "All targets met." : "A target was missed.");
  line("");
  std::ifstream notes(stdfs::path(__FILE__).parent_path() / "performance-notes.md");
  if (notes) {
    std::string text((std::istreambuf_iterator<char>(notes)), std::istreambuf_iterator<char>());
    std::printf("%s", text.c_str());
    md << text;
  }
  std::ofstream(report) << md.str();
  return 0;
}
