// Measures, side by side on one machine:
//   1. the real convert run on 10,000 formpost files against a floor program
//      that does only the unavoidable work with the same durability;
//   2. the real run on 2,000 files against the per-file algorithm (a full
//      listing after every deletion, one sync per record);
//   3. decoding throughput of three 64 MiB inputs against memcpy;
//   4. peak memory of the 10,000-file run.
// Prints a table and writes it, with the machine's core count, to the file
// named by the first argument (docs/PERFORMANCE.md).
#include <dirent.h>
#include <fcntl.h>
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

namespace {

using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

std::string NewDir(const std::string& root, const std::string& name) {
  std::string dir = root + "/" + name;
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

// A fresh directory of n formpost files (a directory keeps its largest size
// after deletions, so every run gets a new one).
std::string MakeInputDir(const std::string& root, const std::string& name, int n) {
  std::string dir = NewDir(root, name);
  std::mt19937 rng(42);
  for (int i = 0; i < n; ++i) {
    char fname[32];
    std::snprintf(fname, sizeof fname, "formpost%05d", i);
    std::ofstream(dir + "/" + fname, std::ios::binary) << MakeSubmission(rng, i);
  }
  ::sync();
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

// The unavoidable work with the same guarantee: list once, read and decode
// each file, append its record, sync the digest and its directory once
// before deleting any file, delete the files, append the signature.
void FloorConvert(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<std::string> names = ListMatching(dir);
  int out = ::openat(dfd, "20_12_26.txt", O_WRONLY | O_CREAT | O_APPEND, 0666);
  std::string records, decoded;
  int number = 0;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    decoded.clear();
    korrimo::DecodeFormpost(ReadAll(dfd, *it), decoded);
    records += korrimo::FormatRecord(DateText(dfd, *it), decoded, static_cast<std::int16_t>(++number));
  }
  WriteAll(out, records);
  ::fsync(out);
  ::fsync(dfd);
  for (const auto& n : names) ::unlinkat(dfd, n.c_str(), 0);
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

// Runs fn in a child process; gives its wall time and peak resident size (KiB).
struct ChildResult {
  double seconds;
  long maxRssKiB;
};
ChildResult InChild(const std::function<void()>& fn) {
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    fn();
    std::_Exit(0);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  auto end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a benchmark child failed\n");
    std::exit(1);
  }
  return {Seconds(start, end), ru.ru_maxrss};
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
  return Median(mbs);
}

}  // namespace

int main(int argc, char** argv) {
  std::string report = argc > 1 ? argv[1] : "";
  std::string root = argc > 2 ? argv[2] : (stdfs::temp_directory_path() / "korrimo-bench").string();
  stdfs::create_directories(root);
  setenv("TZ", "UTC", 0);
  const int runs = 3;
  std::ostringstream md;
  auto line = [&](const std::string& s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
    md << s << "\n";
  };
  char buf[512];

  line("# Performance");
  line("");
  std::snprintf(buf, sizeof buf, "Measured by `make bench` on a machine with %u cores; each figure is the median of %d runs.",
                std::thread::hardware_concurrency(), runs);
  line(buf);
  line("");
  line("| measurement | Korrimo | reference | ratio | target |");
  line("|---|---|---|---|---|");

  // 1. 10,000 files: the real command against the floor.
  std::vector<double> real10, floor10;
  long rss = 0;
  for (int r = 0; r < runs; ++r) {
    std::string d = MakeInputDir(root, "real", 10000);
    ChildResult c = InChild([&] { RealConvert(d); });
    real10.push_back(c.seconds);
    rss = std::max(rss, c.maxRssKiB);
    if (!ListMatching(d).empty()) {
      std::fprintf(stderr, "the convert run left files behind\n");
      return 1;
    }
    d = MakeInputDir(root, "floor", 10000);
    floor10.push_back(InChild([&] { FloorConvert(d); }).seconds);
  }
  double r10 = Median(real10), f10 = Median(floor10);
  std::snprintf(buf, sizeof buf, "| convert 10,000 files (s) | %.3f | floor %.3f | %.2f | at most 1.50 |", r10, f10,
                r10 / f10);
  line(buf);

  // 2. 2,000 files: the real command against the per-file algorithm.
  std::vector<double> real2, naive2;
  for (int r = 0; r < runs; ++r) {
    std::string d = MakeInputDir(root, "real2", 2000);
    real2.push_back(InChild([&] { RealConvert(d); }).seconds);
    d = MakeInputDir(root, "naive2", 2000);
    naive2.push_back(InChild([&] { PerFileConvert(d); }).seconds);
  }
  double r2 = Median(real2), n2 = Median(naive2);
  std::snprintf(buf, sizeof buf, "| convert 2,000 files (s) | %.3f | per-file algorithm %.3f | %.3f | (what the design gained) |",
                r2, n2, r2 / n2);
  line(buf);

  // 3. Peak memory, measured before the decoder's large inputs exist (a
  // child starts with its parent's pages): the 10,000-file run, the same run
  // on 2,000 files, and a child that does nothing, as the baseline.
  long baseline = InChild([] {}).maxRssKiB;
  std::string d = MakeInputDir(root, "rss2", 2000);
  long rss2 = InChild([&] { RealConvert(d); }).maxRssKiB;
  std::snprintf(buf, sizeof buf,
                "| peak memory, 10,000-file run (MiB) | %.1f | 2,000-file run %.1f; empty child %.1f | %.2f | "
                "bounded by the largest file and the shown digest, not by the number of files |",
                static_cast<double>(rss) / 1024.0, static_cast<double>(rss2) / 1024.0,
                static_cast<double>(baseline) / 1024.0, static_cast<double>(rss) / static_cast<double>(rss2));
  line(buf);
  line("");
  line("Each formpost file is about 300 bytes; the digest of a 10,000-file run is about 4 MB and too long to show,");
  line("so it is refused without being read.");
  line("");
  line("| decoding | Korrimo | memcpy | ratio | target |");
  line("|---|---|---|---|---|");

  // 4. Decoding throughput against memcpy.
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
  bool met = r10 / f10 <= 1.5;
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
  line("## What the figures rest on");
  line("");
  line("- The convert run lists the directory once and keeps the names in a sorted set; files that arrive during");
  line("  the run are learned from inotify once a group (a new listing where it is missing). The run never");
  line("  lists the directory again per file, which made the per-file algorithm quadratic.");
  line("- Records are made durable in groups of 16, 32, ... up to 2,048 files: one fsync of the digest (and of");
  line("  its directory when the run created it) before the group's files are deleted. A 10,000-file run syncs");
  line("  about a dozen times instead of 10,000.");
  line("- The floor does the same unavoidable work in the simplest way: one listing, read and decode each file,");
  line("  append all records, one fsync of the digest and the directory, delete the files.");
  line("- The decoder finds the special bytes of 64 input bytes at a time with SSE2 compares and copies the");
  line("  ordinary bytes between them sixteen at a time.");
  line("- Peak memory holds the names of the files still to convert (a few dozen bytes each) and one file at a");
  line("  time; the digest of a large run is refused as too long to show without being read.");
  stdfs::remove_all(root);

  if (!report.empty()) std::ofstream(report) << md.str();
  return 0;
}
