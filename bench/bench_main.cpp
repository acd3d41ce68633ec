// Measures, side by side on one machine:
//   1. the real convert run on 10,000 formpost files against a floor program
//      that does only the unavoidable work with the same durability and
//      deletes one file after another, on the disk and on a file system in
//      memory (tmpfs), the two interleaved run by run;
//   2. how the cost of a file grows from 1,000 to 100,000 files;
//   3. the real run on 2,000 files against the per-file algorithm (a full
//      listing after every deletion, one sync per record);
//   4. peak memory of a run that holds 100,000 names still to convert,
//      against a run that finds no file;
//   5. decoding throughput of three 64 MiB inputs against memcpy.
// Every timed run is a fresh process on a fresh directory whose files were
// synced before the clock starts.  Prints a table with the machine's load and
// writes it to the file named by the first argument (docs/PERFORMANCE.md).
//
//   korrimo_bench REPORT DISK_DIR [MEMORY_DIR]
//   korrimo_bench --child real|floor|perfile DIR      (one timed run)
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "convert/convert_run.h"
#include "convert/digest.h"
#include "convert/formpost_decoder.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/prompter.h"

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
  int MsgBox(const std::string& prompt, int, const std::string&) override {
    messages.push_back(prompt);
    return korrimo::msg::kAnswerOk;
  }
  std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> FileDialog(int, const korrimo::FileDialogOptions&) override { return std::nullopt; }
  void AutoPathDialog() override {}
  std::vector<std::string> messages;
};

void RealConvert(const std::string& dir) {
  korrimo::PostModule pm;
  pm.AppDir = "/nonexistent-app-dir";
  pm.AutoPath = dir;
  pm.FileFilter = "form*";
  BenchPrompter ui;
  korrimo::FixedClock clock;
  clock.SetDate(2026, 12, 20);
  std::string shown;
  korrimo::ConvertRun(pm, ui, clock, [&](const std::string& t) { shown = t; });
}


// ---- the floor and the per-file algorithm -------------------------------

std::vector<std::string> ListMatching(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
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
// once, read and decode each file, append its record, sync the digest and its
// directory once before deleting any file, delete the files one after
// another, append the signature.
//
// With checked, it also makes the run's checks for writers: each file is
// read under a read lease (fs::LeasedFile) and held open with it, as many as
// the run would hold, and deleted under it only when it is unchanged since
// it was read and no writer came (fs::DeleteIfStill).
void FloorConvert(const std::string& dir, bool checked = false) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<std::string> names = ListMatching(dir);
  int out = ::openat(dfd, "20_12_26.txt", O_WRONLY | O_CREAT | O_APPEND, 0666);
  std::string records, decoded, bytes;
  std::vector<korrimo::fs::FileStamp> stamps(checked ? names.size() : 0);
  std::vector<std::unique_ptr<korrimo::fs::LeasedFile>> held(stamps.size());
  std::size_t mayHold = korrimo::fs::FilesThatMayStayOpen(names.size());
  int number = 0;
  const std::string prefix = dir + "/";
  constexpr std::chrono::milliseconds kNoQuiet{0};
  for (std::size_t i = names.size(); i-- > 0;) {
    const std::string& name = names[i];
    decoded.clear();
    if (checked) {
      auto file = std::make_unique<korrimo::fs::LeasedFile>(prefix + name, kNoQuiet);
      if (file->BeingWritten()) std::abort();
      file->ReadInto(bytes, &stamps[i]);
      if (mayHold > 0) {
        --mayHold;
        held[i] = std::move(file);
      }
      korrimo::DecodeFormpost(bytes, decoded);
      const std::string when = korrimo::fs::FormatDateTime(static_cast<std::time_t>(stamps[i].mtime_ns / 1000000000));
      records += korrimo::FormatRecord(when, decoded, static_cast<std::int16_t>(++number));
    } else {
      korrimo::DecodeFormpost(ReadAll(dfd, name), decoded);
      records += korrimo::FormatRecord(DateText(dfd, name), decoded, static_cast<std::int16_t>(++number));
    }
  }
  WriteAll(out, records);
  ::fsync(out);
  ::fsync(dfd);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!checked) ::unlinkat(dfd, names[i].c_str(), 0);
    else if (korrimo::fs::DeleteIfStill(prefix + names[i], stamps[i], kNoQuiet, held[i].get()) !=
             korrimo::fs::DeleteCheck::kDeleted)
      std::abort();
  }
  WriteAll(out, korrimo::SignatureLine());
  ::close(out);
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
  DIR* d = ::opendir(dir.c_str());
  bool any = false;
  while (dirent* e = ::readdir(d))
    if (e->d_type == DT_REG && std::strncmp(e->d_name, "form", 4) == 0) {
      any = true;
      break;
    }
  ::closedir(d);
  return any;
}

// One run in this process; prints its wall time.
int ChildMain(const std::string& kind, const std::string& dir) {
  const auto start = Clock::now();
  if (kind == "real") {
    // A run numbers at most 32,767 records; more files take further runs,
    // as the user would start them.
    for (int run = 0; run < 8; ++run) {
      RealConvert(dir);
      if (!AnyLeft(dir)) break;
    }
  } else if (kind == "floor") {
    FloorConvert(dir);
  } else if (kind == "floor-checked") {
    FloorConvert(dir, true);
  } else if (kind == "perfile") {
    PerFileConvert(dir);
  } else {
    return 2;
  }
  std::printf("%.6f\n", Seconds(start, Clock::now()));
  return 0;
}

// ---- runs in a fresh process ----------------------------------------------

std::string g_self;

struct ChildResult {
  double seconds;
  long maxRssKiB;
};

// Runs one kind of run on dir in a new process (not a fork: the child's peak
// memory must not include the parent's pages); gives the wall time the child
// measured around the run and the child's peak resident size.
ChildResult RunChild(const std::string& kind, const std::string& dir) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string a0 = g_self, a1 = "--child", a2 = kind, a3 = dir;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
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
    std::exit(1);
  }
  return {std::atof(text.c_str()), ru.ru_maxrss};
}

// The real run and the floor on n files under root, interleaved round by
// round (the one that goes first alternates), each on a fresh directory.
struct Pair {
  std::vector<double> real, floor, ratio;
  std::string loadBefore, loadAfter;
};
Pair Interleaved(const std::string& root, int n, int rounds, const std::string& floorKind = "floor") {
  Pair p;
  p.loadBefore = LoadAverage();
  for (int r = 0; r < rounds; ++r) {
    double times[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const bool real = (k == 0) == (r % 2 == 0);
      const std::string d = MakeInputDir(root, real ? "real" : "floor", n);
      times[real ? 0 : 1] = RunChild(real ? "real" : floorKind, d).seconds;
      if (AnyLeft(d)) {
        std::fprintf(stderr, "a run left files behind in %s\n", d.c_str());
        std::exit(1);
      }
      stdfs::remove_all(d);
    }
    p.real.push_back(times[0]);
    p.floor.push_back(times[1]);
    p.ratio.push_back(times[0] / times[1]);
  }
  p.loadAfter = LoadAverage();
  return p;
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
  if (argc < 3) {
    std::fprintf(stderr, "usage: korrimo_bench REPORT DISK_DIR [MEMORY_DIR]\n");
    return 2;
  }
  g_self = stdfs::canonical("/proc/self/exe").string();
  const std::string report = argv[1];
  const std::string diskRoot = argv[2];
  const std::string memRoot = argc > 3 ? argv[3] : "";
  stdfs::create_directories(diskRoot);
  const int rounds = 5;
  std::ostringstream md;
  auto line = [&](const std::string& s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
    md << s << "\n";
  };
  char buf[1024];
  bool met = true;
  auto ratioCell = [&](const Pair& p) {
    const Spread r = Summary(p.ratio);
    char cell[96];
    std::snprintf(cell, sizeof cell, "%.2f (%.2f–%.2f)", r.median, r.min, r.max);
    return std::string(cell);
  };
  auto timeCell = [&](const std::vector<double>& v) {
    const Spread s = Summary(v);
    char cell[96];
    std::snprintf(cell, sizeof cell, "%.3f (%.3f–%.3f)", s.median, s.min, s.max);
    return std::string(cell);
  };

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
                "one-minute load average before and after the measurement.",
                rounds, rounds);
  line(buf);
  line("");
  line("| measurement | Korrimo (s) | reference (s) | ratio | target | load |");
  line("|---|---|---|---|---|---|");

  // 1. 10,000 files against the floor, on the disk and in memory.
  const Pair disk10 = Interleaved(diskRoot, 10000, rounds);
  const double diskRatio = Summary(disk10.ratio).median;
  met = met && diskRatio <= 0.8;
  std::snprintf(buf, sizeof buf, "| convert 10,000 files, disk | %s | floor %s | %s | at most 0.80 | %s → %s |",
                timeCell(disk10.real).c_str(), timeCell(disk10.floor).c_str(), ratioCell(disk10).c_str(),
                disk10.loadBefore.c_str(), disk10.loadAfter.c_str());
  line(buf);
  Pair mem10;
  if (!memRoot.empty()) {
    mem10 = Interleaved(memRoot, 10000, rounds);
    met = met && Summary(mem10.ratio).median <= 1.15;
    std::snprintf(buf, sizeof buf, "| convert 10,000 files, tmpfs | %s | floor %s | %s | at most 1.15 | %s → %s |",
                  timeCell(mem10.real).c_str(), timeCell(mem10.floor).c_str(), ratioCell(mem10).c_str(),
                  mem10.loadBefore.c_str(), mem10.loadAfter.c_str());
    line(buf);
    const Pair checked = Interleaved(memRoot, 10000, rounds, "floor-checked");
    std::snprintf(buf, sizeof buf,
                  "| convert 10,000 files, tmpfs | %s | floor with the writer checks %s | %s | (the same guarantees) | "
                  "%s → %s |",
                  timeCell(checked.real).c_str(), timeCell(checked.floor).c_str(), ratioCell(checked).c_str(),
                  checked.loadBefore.c_str(), checked.loadAfter.c_str());
    line(buf);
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

  // 3. Peak memory: a run that holds 100,000 names, against one that finds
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

  // 4. How the cost of a file grows with the number of files.
  line("");
  line("How the cost of a file grows: the median time of a run divided by its files. 100,000 files take four");
  line("runs of the command (a run numbers at most 32,767 records), timed together.");
  line("");
  line("| files | disk: Korrimo µs a file | disk: floor µs a file | tmpfs: Korrimo µs a file | tmpfs: floor µs a "
       "file |");
  line("|---|---|---|---|---|");
  struct Size {
    int n, rounds;
  } sizes[] = {{1000, 5}, {10000, 0}, {100000, 1}};
  for (const Size& s : sizes) {
    const Pair d = s.rounds == 0 ? disk10 : Interleaved(diskRoot, s.n, s.rounds);
    Pair m = mem10;
    if (!memRoot.empty() && s.rounds != 0) m = Interleaved(memRoot, s.n, std::max(s.rounds, 3));
    auto us = [&](const std::vector<double>& v) {
      if (v.empty()) return std::string("–");
      char cell[32];
      std::snprintf(cell, sizeof cell, "%.1f", Summary(v).median * 1e6 / s.n);
      return std::string(cell);
    };
    std::snprintf(buf, sizeof buf, "| %s%s | %s | %s | %s | %s |", s.n == 1000 ? "1,000" : s.n == 10000 ? "10,000" : "100,000",
                  s.rounds == 1 ? " (disk: one of each)" : "",
                  us(d.real).c_str(), us(d.floor).c_str(), us(m.real).c_str(), us(m.floor).c_str());
    line(buf);
  }
  std::snprintf(buf, sizeof buf, "Load after the runs: %s.", LoadAverage().c_str());
  line("");
  line(buf);

  // 5. Decoding throughput against memcpy (the large inputs are made only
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
