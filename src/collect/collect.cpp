#include "collect/collect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "app/post_module.h"
#include "collect/delivery.h"
#include "collect/formposts.h"
#include "collect/log.h"
#include "collect/memory.h"
#include "collect/spool.h"
#include "platform/errors.h"
#include "platform/file_list.h"
#include "platform/files.h"
#include "platform/prompter.h"
#include "settings/settings.h"

namespace korrimo::collect {
namespace {

constexpr const char* kName = "korrimo-collect";

// The settings code reports its failures as message boxes; here they become
// a line on standard error and a failed run.
class ReportingPrompter : public Prompter {
 public:
  ReportingPrompter(std::ostream& err, std::string file) : err_(err), file_(std::move(file)) {}
  int MsgBox(const std::string& prompt, int, const std::string&, const std::string&) override {
    err_ << kName << ": cannot read the settings file " << file_ << " (" << prompt << ")\n";
    failed_ = true;
    return msg::kAnswerOk;
  }
  std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::optional<std::string> FileDialog(int, const FileDialogOptions&) override { return std::nullopt; }
  void AutoPathDialog() override {}
  bool Failed() const { return failed_; }

 private:
  std::ostream& err_;
  std::string file_;
  bool failed_ = false;
};

struct Options {
  bool help = false;
  bool filter = false;  // pass the message on, on standard output
  int unchangedExit = 0;  // with filter: exit so, writing nothing, when nothing was taken
  std::string into;
  std::vector<std::pair<std::string, std::string>> sources;  // ("maildir"|"mbox", path)
};

// Parses the arguments; nothing when they are wrong (the reason is on err).
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::ostream& err) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      hasValue = true;
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--filter" && !hasValue) {
      o.filter = true;
      continue;
    }
    if (arg != "--into" && arg != "--maildir" && arg != "--mbox" && arg != "--unchanged-exit") {
      err << kName << ": unknown option " << args[i] << " (see " << kName << " --help)\n";
      return std::nullopt;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        err << kName << ": " << arg << " needs a value (see " << kName << " --help)\n";
        return std::nullopt;
      }
      value = args[++i];
    }
    if (value.empty()) {
      err << kName << ": " << arg << " needs a value (see " << kName << " --help)\n";
      return std::nullopt;
    }
    if (arg == "--into") {
      o.into = value;
    } else if (arg == "--unchanged-exit") {
      const bool digits = value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos;
      o.unchangedExit = digits ? std::stoi(value) : 0;
      if (o.unchangedExit < 1 || o.unchangedExit > 255 || o.unchangedExit == kExitTempFail) {
        err << kName << ": --unchanged-exit takes an exit status from 1 to 255 other than 75 (see " << kName
            << " --help)\n";
        return std::nullopt;
      }
    } else {
      o.sources.emplace_back(arg.substr(2), value);
    }
  }
  if (o.unchangedExit && !o.filter) {
    err << kName << ": --unchanged-exit goes with --filter\n";
    return std::nullopt;
  }
  if (o.filter && !o.sources.empty()) {
    err << kName << ": --filter passes on the one message of standard input; it goes with neither --maildir nor --mbox\n";
    return std::nullopt;
  }
  return o;
}

// The failure as one line: what failed, why, and its code.
std::string Failure(const RuntimeError& e) { return std::string(e.what()) + " (" + std::to_string(e.code()) + ")"; }

class Run {
 public:
  Run(const Options& options, const CollectContext& context)
      : options_(options), context_(context), lines_(*context.err), err_(&lines_) {}

  int Execute() {
    try {
      // Where the settings file (and the memory beside it) lives, exactly
      // as the program decides it.
      folders_ = ResolveProgramFolders(context_.programDir, context_.folders);
      if (options_.into.empty() || !options_.sources.empty()) CreateProgramFolders(folders_);
      OpenLog();
      if (!options_.into.empty()) {
        autoPath_ = options_.into;
      } else if (!ReadAutoPath()) {
        return kExitTempFail;
      }
    } catch (const RuntimeError& e) {
      err_ << kName << ": " << Failure(e) << "\n";
      return kExitTempFail;
    }
    if (options_.sources.empty()) return options_.filter ? Filter() : FromInput();
    try {
      // One collector at a time rewrites the memory: the others wait.
      fs::DirectoryLock lock(fs::DirName(folders_.iniPath));
      lock.Lock();
      Memory memory(fs::JoinPath(fs::DirName(folders_.iniPath), kMemoryFileName));
      bool ok = true;
      for (const auto& [kind, path] : options_.sources) {
        ok = kind == "maildir" ? FromMaildir(path, memory) : FromMbox(path, memory);
        if (!ok) break;
      }
      // What was collected before a failure stays remembered.
      if (memory.Unsaved()) memory.Save();
      return ok ? kExitOk : kExitTempFail;
    } catch (const RuntimeError& e) {
      err_ << kName << ": " << Failure(e) << "\n";
      return kExitTempFail;
    }
  }

 private:
  // The log beside the settings file, where that folder is (with --into and
  // standard input it may not have been made).
  void OpenLog() {
    const std::string dir = fs::DirName(folders_.iniPath);
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) lines_.Open(fs::JoinPath(dir, kLogFileName));
  }

  bool ReadAutoPath() {
    PostModule pm;
    pm.AppDir = folders_.homeDir;
    pm.IniPath = folders_.iniPath;
    ReportingPrompter ui(err_, folders_.iniPath);
    std::string path = ReadSetting(pm, ui, folders_.iniPath, "path");
    if (ui.Failed()) return false;
    if (path.empty()) {
      err_ << kName << ": no auto-path in " << folders_.iniPath << " (set one in korrimo, or give --into DIR)\n";
      return false;
    }
    // A relative auto-path is taken from the program's folder, which is the
    // program's current directory.
    autoPath_ = fs::JoinPath(folders_.homeDir, path);
    // A filter that the formpost names do not match would leave what is
    // collected unconverted: worth a word, not a failure.
    const std::string filter = FindSetting(fs::ReadFile(folders_.iniPath), "filter");
    if (!filter.empty() && !MatchPattern(filter, "formpost"))
      err_ << kName << ": note: the file filter \"" << filter << "\" in " << folders_.iniPath
           << " does not match the names formposts get (formpost, formpos1, ...)\n";
    return true;
  }

  // Writes the message's formposts and reports it in one line; throws when
  // a formpost could not be written.
  void Deliver(const std::string& label, const MessageFormposts& found) {
    if (!found.parsed) {
      err_ << kName << ": " << label << ": not a mail message; no formpost\n";
      return;
    }
    if (found.formposts.empty()) {
      err_ << kName << ": " << label << ": no formpost\n";
      return;
    }
    std::vector<std::string> names;
    try {
      if (!deliverer_) deliverer_ = std::make_unique<Deliverer>(autoPath_);
      for (const std::string& bytes : found.formposts) names.push_back(deliverer_->Write(bytes));
      deliverer_->SyncDirectory();
    } catch (const RuntimeError& e) {
      err_ << kName << ": " << label << ": not collected";
      if (!names.empty()) err_ << " whole (written before the failure: " << Join(names) << ")";
      err_ << ": " << Failure(e) << "\n";
      throw;
    }
    err_ << kName << ": " << label << ": " << Join(names) << " written into " << autoPath_ << "\n";
  }

  static std::string Join(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
  }

  // The message of standard input, kept in a file (never whole in memory).
  std::unique_ptr<SpooledMessage> Spool() {
    try {
      return std::make_unique<SpooledMessage>(context_.input, context_.tmpDir);
    } catch (const RuntimeError& e) {
      err_ << kName << ": standard input: cannot keep the message to read it: " << Failure(e) << "\n";
      return nullptr;
    }
  }

  // The message named by its Message-ID, whose control characters (a
  // sender's, which could fake a line of the log) become "?".
  static std::string InputLabel(const MessageFormposts& found) {
    if (found.messageId.empty()) return "standard input";
    std::string id = found.messageId;
    for (char& c : id)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "standard input <" + id + ">";
  }

  // Finds and writes the formposts of the message: how many, or nothing
  // when the message cannot be read (said on err, after `notCollected`).
  // Throws RuntimeError, said on err, when a formpost could not be written.
  std::optional<std::size_t> Take(const SpooledMessage& message, const char* notCollected) {
    if (const std::string heavy = message.TooHeavyToParse(); !heavy.empty()) {
      err_ << kName << ": standard input: " << notCollected << ": the message is too large to read (" << heavy << ")\n";
      return std::nullopt;
    }
    MessageFormposts found;
    try {
      found = FindFormpostsInFile(message.Fd(), message.Start());
    } catch (const RuntimeError& e) {
      err_ << kName << ": standard input: " << notCollected << ": " << Failure(e) << "\n";
      return std::nullopt;
    } catch (const std::bad_alloc&) {
      // Rather than seeing the collector abort.
      err_ << kName << ": standard input: " << notCollected << ": a formpost larger than the memory allowed: "
           << DescribeCode(err::kOutOfMemory) << " (" << err::kOutOfMemory << ")\n";
      return std::nullopt;
    }
    Deliver(InputLabel(found), found);
    return found.formposts.size();
  }

  int FromInput() {
    const std::unique_ptr<SpooledMessage> message = Spool();
    if (!message) return kExitTempFail;
    try {
      // One that cannot be read is kept by the delivering program.
      return Take(*message, "not collected") ? kExitOk : kExitTempFail;
    } catch (const RuntimeError&) {
      return kExitTempFail;
    }
  }

  // As a mail filter: the formposts written, then the message on standard
  // output as it came, with an X-Korrimo-Collected header when something
  // was taken from it.  A message nothing can be taken from (no formpost,
  // no mail at all, too large) is passed on unchanged and goes where it
  // would have gone; one that cannot be taken now fails with 75 and nothing
  // on standard output, so that the delivery agent keeps it.
  int Filter() {
    const std::unique_ptr<SpooledMessage> message = Spool();
    if (!message) return kExitTempFail;
    std::size_t collected = 0;
    try {
      collected = Take(*message, "not collected, passed on as it came").value_or(0);
    } catch (const RuntimeError&) {
      return kExitTempFail;
    }
    // procmail keeps the message it handed to a filter that failed, byte for
    // byte; passed through a filter, it would get a line end more.
    if (!collected && options_.unchangedExit) return options_.unchangedExit;
    try {
      message->WriteTo(context_.output, collected ? std::string(kCollectedHeader) + ": " + std::to_string(collected) : "");
    } catch (const RuntimeError& e) {
      err_ << kName << ": standard input: cannot pass the message on: " << Failure(e) << "\n";
      return kExitTempFail;
    }
    return kExitOk;
  }

  bool FromMaildir(const std::string& dir, Memory& memory) {
    // Every message of new/ and cur/ by its unique name, the part of the
    // file name before ":2," (the flags a mail client adds).
    std::vector<std::pair<std::string, std::string>> messages;  // (unique name, path)
    for (const char* sub : {"new", "cur"}) {
      const std::string folder = fs::JoinPath(dir, sub);
      std::vector<std::string> names;
      try {
        names = fs::ListRegularFiles(folder);
      } catch (const RuntimeError& e) {
        err_ << kName << ": " << dir << " is no Maildir one can read: " << Failure(e) << "\n";
        return false;
      }
      for (const std::string& name : names) {
        if (name.empty() || name.front() == '.') continue;
        messages.emplace_back(name.substr(0, name.find(":2,")), fs::JoinPath(folder, name));
      }
    }
    std::sort(messages.begin(), messages.end());
    std::string previous;
    for (const auto& [unique, path] : messages) {
      if (unique == previous) continue;  // seen in new/ and in cur/ while it moved
      previous = unique;
      const std::string key = "maildir " + unique;
      if (memory.Has(key)) continue;
      std::string bytes;
      try {
        bytes = fs::ReadFile(path);
      } catch (const RuntimeError& e) {
        // Moved by a mail client since the listing: the next run finds it
        // under its new name.
        if (e.code() == err::kFileNotFound) continue;
        err_ << kName << ": " << path << ": " << Failure(e) << "\n";
        return false;
      }
      const MessageFormposts found = FindFormposts(bytes);
      try {
        Deliver(path, found);
      } catch (const RuntimeError&) {
        return false;
      }
      memory.Add(key);
      if (!found.formposts.empty()) memory.Save();
    }
    return true;
  }

  bool FromMbox(const std::string& file, Memory& memory) {
    bool ok = true;
    try {
      ReadMbox(file, [&](const MboxMessage& m) {
        const std::string key =
            m.found.messageId.empty() ? "mbox-sha256 " + m.sha256 : "message-id " + m.found.messageId;
        if (memory.Has(key)) return true;
        std::string label = file + " message " + std::to_string(m.index);
        if (!m.found.messageId.empty()) label += " <" + m.found.messageId + ">";
        try {
          Deliver(label, m.found);
        } catch (const RuntimeError&) {
          ok = false;
          return false;
        }
        memory.Add(key);
        if (!m.found.formposts.empty()) memory.Save();
        return true;
      });
    } catch (const RuntimeError& e) {
      err_ << kName << ": " << file << ": " << Failure(e) << "\n";
      return false;
    }
    return ok;
  }

  const Options& options_;
  const CollectContext& context_;
  LoggedLines lines_;
  std::ostream err_;
  ProgramFolders folders_;
  std::string autoPath_;
  std::unique_ptr<Deliverer> deliverer_;
};

}  // namespace

std::string UsageText() {
  return "Usage: korrimo-collect [--into DIR] [--filter [--unchanged-exit N]]\n"
         "       korrimo-collect [--into DIR] [--maildir DIR | --mbox FILE]...\n"
         "\n"
         "Writes every form submission (formpost) found in mail into the auto-path of\n"
         "korrimo, as formpost, formpos1, formpos2 ..., never replacing a file.\n"
         "\n"
         "Without --maildir or --mbox, reads one message from standard input, as a mail\n"
         "delivery agent (procmail, maildrop, fetchmail --mda, a Sieve pipe) hands it on.\n"
         "\n"
         "  --filter       pass the message on to standard output as it came, with the\n"
         "                 header \"X-Korrimo-Collected: N\" added when N formposts were\n"
         "                 written (procmail :0 fw, maildrop xfilter, Sieve filter)\n"
         "  --unchanged-exit N\n"
         "                 with --filter: when nothing was taken, write nothing and exit\n"
         "                 N (procmail then keeps the message as it came)\n"
         "  --maildir DIR  every message in DIR/new and DIR/cur not collected before\n"
         "                 (the messages are never changed, moved or deleted)\n"
         "  --mbox FILE    every message of an mbox file not collected before (read only)\n"
         "  --into DIR     write into DIR instead of the auto-path set in korrimo.ini\n"
         "  --help         show this text\n"
         "\n"
         "Each message's line also goes to korrimo-collect.log beside korrimo.ini.\n"
         "\n"
         "Exit status:\n"
         "  0   every formpost is safely on disk, or there was none\n"
         "  64  wrong options\n"
         "  75  the settings could not be read or a formpost could not be written;\n"
         "      the delivering program keeps the message and tries again later\n"
         "  N   --filter --unchanged-exit N: nothing was taken, nothing written\n";
}

int RunCollect(const std::vector<std::string>& args, const CollectContext& context) {
  std::optional<Options> options = ParseOptions(args, *context.err);
  if (!options) return kExitUsage;
  if (options->help) {
    *context.out << UsageText();
    return kExitOk;
  }
  try {
    return Run(*options, context).Execute();
  } catch (const std::bad_alloc&) {
    // A message larger than the memory the collector may take: the
    // delivering program keeps it rather than seeing the collector abort.
    *context.err << kName << ": " << DescribeCode(err::kOutOfMemory) << " (" << err::kOutOfMemory << ")\n";
    return kExitTempFail;
  }
}

}  // namespace korrimo::collect
