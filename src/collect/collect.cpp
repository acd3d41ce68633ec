#include "collect/collect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>

#include "collect/delivery.h"
#include "collect/formposts.h"
#include "collect/keys.h"
#include "collect/log.h"
#include "collect/mbox.h"
#include "collect/memory.h"
#include "collect/prefetch.h"
#include "collect/spool.h"
#include "core/app/program_settings.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/file_list.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"
#include "core/settings/settings.h"

namespace korrimo::collect {
namespace {

constexpr const char* kName = "korrimo-collect";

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

// The failure as one line: what failed and why, in the system's words
// ("/home/a/forms: Permission denied."), as the program's windows say it.
std::string Failure(const RuntimeError& e) {
  return e.subject().empty() ? CauseSentence(e) : e.subject() + ": " + CauseSentence(e);
}

// Messages are collected in batches, so that the syncs a delivery needs are
// shared: every formpost of a batch is written to its temporary file and
// synced, the folder synced once, one pending line per message appended to
// the memory and synced, the formposts linked to their names, the folder
// synced once more, their keys appended and synced, and only then the
// temporary names removed (see memory.h for why this is exactly once).
constexpr std::size_t kBatchMessages = 256;
constexpr std::size_t kBatchBytes = 16 << 20;

struct Item {
  std::string label;
  std::vector<std::string> keys;  // the content key first
  std::vector<std::string> temps;  // once written
  std::size_t files = 0;           // its formposts
};

class CollectorRun {
 public:
  CollectorRun(const Options& options, const CollectContext& context)
      : options_(options), context_(context), lines_(*context.err), err_(&lines_) {}

  int Execute() {
    try {
      // Where the settings file (and the memory beside it) lives, exactly
      // as the program decides it.
      folders_ = ResolveProgramFolders(context_.programDir, context_.folders);
      if (options_.into.empty() || !options_.sources.empty()) CreateProgramFolders(folders_);
      OpenLog();
      if (!options_.into.empty()) {
        autoPath_ = fs::IsAbsolutePath(options_.into) ? options_.into : fs::JoinPath(fs::CurrentDirectory(), options_.into);
      } else if (!ReadAutoPath()) {
        return kExitTempFail;
      }
    } catch (const RuntimeError& e) {
      err_ << kName << ": " << Failure(e) << "\n";
      return kExitTempFail;
    }
    if (options_.sources.empty()) return options_.filter ? Filter() : FromInput();
    try {
      if (!OpenMemory()) return kExitTempFail;
      bool ok = true;
      for (const auto& [kind, path] : options_.sources) {
        ok = kind == "maildir" ? FromMaildir(path) : FromMbox(path);
        if (ok) ok = Flush();
        if (!ok) break;
      }
      if (ok) ok = CommitQuietly();
      return ok && !passedOver_ ? kExitOk : kExitTempFail;
    } catch (const RuntimeError& e) {
      Say(std::string(kName) + ": " + Failure(e));
      return kExitTempFail;
    }
  }

 private:
  // One line on standard error, in one write.
  void Say(std::string line) {
    line += '\n';
    err_ << line;
  }

  // Takes the collectors' lock on the folder of the memory (one collector
  // at a time works with it: the others wait), loads the memory and
  // completes what an earlier run left under way.  With `asked`, the keys
  // of the one message of standard input, only what is needed to answer for
  // them is loaded.  False when the lock was not had or the memory is no
  // file of the user's own (said); other failures throw.
  bool OpenMemory(const std::vector<std::string>* asked = nullptr) {
    if (memory_) return true;
    const std::string memoryDir = fs::DirName(folders_.iniPath);
    if (!fs::DirectoryExists(memoryDir)) {
      // Standard input with --into: made only now, when there is something
      // to remember.
      CreateProgramFolders(folders_);
      OpenLog();
    }
    lock_ = std::make_unique<fs::DirectoryLock>(memoryDir);
    if (!TakeLock(*lock_)) {
      Say(std::string(kName) + ": another collector held the lock on " + memoryDir + " for " +
          SecondsText(context_.lockWait) + "; not collected now (exit status " + std::to_string(kExitTempFail) + ")");
      return false;
    }
    const std::string file = fs::JoinPath(memoryDir, kMemoryFileName);
    if (const std::string why = fs::NotOwnRegularFile(fs::LookAtEntry(file)); !why.empty()) {
      Say(std::string(kName) + ": " + file + " " + why +
          ": the collector remembers what it collected in a regular file of your own at that name; move this one "
          "away (without it every message is collected again) and run again; nothing was collected now (exit status " +
          std::to_string(kExitTempFail) + ")");
      return false;
    }
    memoryOwned_ = asked ? std::make_unique<Memory>(file, *asked) : std::make_unique<Memory>(file);
    memory_ = memoryOwned_.get();
    for (const std::string& note : memory_->Notes()) Say(std::string(kName) + ": note: " + note);
    if (!Recover()) return false;
    // The temporary names a killed collector left on formposts it had
    // delivered and remembered go now, even when nothing new comes: the
    // convert run leaves a formpost alone while it has a second name.  An
    // auto-path that is missing is said only when something is written.
    try {
      DelivererFor(autoPath_);
    } catch (const RuntimeError&) {
    }
    return true;
  }

  bool TakeLock(fs::DirectoryLock& lock) {
    const auto deadline = std::chrono::steady_clock::now() + context_.lockWait;
    while (!lock.TryLock()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // The log beside the settings file, where that folder is (with --into and
  // standard input it may not have been made).
  void OpenLog() {
    const std::string dir = fs::DirName(folders_.iniPath);
    struct stat st {};
    if (!logOpen_ && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      lines_.Open(fs::JoinPath(dir, kLogFileName));
      logOpen_ = true;
    }
  }

  bool ReadAutoPath() {
    // Read once for both settings.  A missing file is made with the
    // defaults, as the program makes it; a failure to make it ends the run
    // as any other failure does.
    SettingsText settings;
    try {
      settings = ReadSettingsFile(folders_.iniPath, folders_.homeDir);
    } catch (const SettingsNotCreated&) {
      throw;
    } catch (const RuntimeError& e) {
      err_ << kName << ": cannot read the settings file " << folders_.iniPath << ": " << CauseSentence(e) << "\n";
      return false;
    }
    if (!settings.unreadable.empty()) {
      err_ << kName << ": cannot read the settings file " << folders_.iniPath << ": " << UnreadableSettingsPrompt(settings)
           << ": " << UnreadableSettingsCause(settings) << "\n";
      return false;
    }
    const std::string path = FindSetting(settings.text, "path");
    if (path.empty()) {
      err_ << kName << ": no auto-path in " << folders_.iniPath << " (set one in korrimo, or give --into DIR)\n";
      return false;
    }
    // A relative auto-path is taken from the program's folder, which is the
    // program's current directory.
    autoPath_ = fs::JoinPath(folders_.homeDir, path);
    // A filter that the formpost names do not match would leave what is
    // collected unconverted: worth a word, not a failure.
    const std::string filter = FindSetting(settings.text, "filter");
    if (!filter.empty() && !MatchPattern(filter, "formpost"))
      err_ << kName << ": note: the file filter \"" << filter << "\" in " << folders_.iniPath
           << " does not match the names formposts get (formpost, formpos1, ...)\n";
    return true;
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

  // Finds the formposts of the message; nothing when the message cannot be
  // read (said on err, after `notCollected`).
  std::optional<MessageFormposts> Parse(const SpooledMessage& message, const char* notCollected) {
    if (const std::string heavy = message.TooHeavyToParse(); !heavy.empty()) {
      err_ << kName << ": standard input: " << notCollected << ": the message is too large to read (" << heavy << ")\n";
      return std::nullopt;
    }
    try {
      return FindFormpostsInFile(message.Fd(), message.Start());
    } catch (const RuntimeError& e) {
      err_ << kName << ": standard input: " << notCollected << ": " << Failure(e) << "\n";
    } catch (const std::bad_alloc&) {
      // Rather than seeing the collector abort.
      err_ << kName << ": standard input: " << notCollected << ": a formpost larger than the memory allowed: "
           << CauseSentence(RuntimeError(err::kOutOfMemory)) << "\n";
    }
    return std::nullopt;
  }

  // Writes the formposts of the message and remembers it, as a message of a
  // Maildir or an mbox is remembered, so that no run in any mode writes them
  // again: how many were written (none when it was collected before), or
  // nothing after a failure (said on err).  As a filter, what is passed on
  // (with its header) is remembered too: a folder the message is filed into
  // may be collected later.
  std::optional<std::size_t> Take(const SpooledMessage& message, MessageFormposts& found, bool passedOn) {
    const std::string label = InputLabel(found);
    if (!found.parsed || found.formposts.empty()) {
      err_ << kName << ": " << label << (found.parsed ? ": no formpost" : ": not a mail message; no formpost") << "\n";
      return 0;
    }
    const std::size_t count = found.formposts.size();
    try {
      std::string onward;
      std::vector<std::string> keys{message.Key(CollectedHeader(count), passedOn ? &onward : nullptr)};
      if (passedOn) keys.push_back(onward);
      if (!OpenMemory(&keys)) return std::nullopt;
      if (Seen(keys.front())) {
        Say(std::string(kName) + ": " + label + ": collected before; not written again");
        for (const std::string& k : keys) memory_->Add(k);
        return CommitQuietly() ? std::optional<std::size_t>(0) : std::nullopt;
      }
      if (!Queue(label, std::move(keys), found) || !Flush()) return std::nullopt;
    } catch (const RuntimeError& e) {
      Say(std::string(kName) + ": " + label + ": not collected: " + Failure(e));
      return std::nullopt;
    }
    return count;
  }

  static std::string CollectedHeader(std::size_t count) {
    return std::string(kCollectedHeader) + ": " + std::to_string(count);
  }

  int FromInput() {
    const std::unique_ptr<SpooledMessage> message = Spool();
    if (!message) return kExitTempFail;
    // One that cannot be read is kept by the delivering program.
    std::optional<MessageFormposts> found = Parse(*message, "not collected");
    return found && Take(*message, *found, false) ? kExitOk : kExitTempFail;
  }

  // As a mail filter: the formposts written, then the message on standard
  // output as it came, with an X-Korrimo-Collected header when something
  // was taken from it.  A message nothing can be taken from (no formpost,
  // no mail at all, too large, collected before) is passed on unchanged and
  // goes where it would have gone; one that cannot be taken now fails with
  // 75 and nothing on standard output, so that the delivery agent keeps it.
  int Filter() {
    const std::unique_ptr<SpooledMessage> message = Spool();
    if (!message) return kExitTempFail;
    std::size_t collected = 0;
    if (std::optional<MessageFormposts> found = Parse(*message, "not collected, passed on as it came")) {
      const std::optional<std::size_t> taken = Take(*message, *found, true);
      if (!taken) return kExitTempFail;
      collected = *taken;
    }
    // procmail keeps the message it handed to a filter that failed, byte for
    // byte; passed through a filter, it would get a line end more.
    if (!collected && options_.unchangedExit) return options_.unchangedExit;
    try {
      message->WriteTo(context_.output, collected ? CollectedHeader(collected) : "");
    } catch (const RuntimeError& e) {
      err_ << kName << ": standard input: cannot pass the message on: " << Failure(e) << "\n";
      return kExitTempFail;
    }
    return kExitOk;
  }

  Deliverer& DelivererFor(const std::string& dir) {
    std::unique_ptr<Deliverer>& d = deliverers_[dir];
    if (!d) d = std::make_unique<Deliverer>(dir, memory_ != nullptr, keep_);
    return *d;
  }

  // ---- deliveries an earlier run began ---------------------------------------

  // Finishes each delivery whose pending line has no key after it: a
  // temporary file with a second name is linked already, one with one name
  // is linked now; when none of its files is left, nothing was linked (the
  // files go only after the key is durable) and the message is collected
  // anew.
  bool Recover() {
    const auto& interrupted = memory_->Interrupted();
    for (const Memory::Pending& p : interrupted)
      for (const std::string& t : p.temps) keep_.insert(t);
    for (const Memory::Pending& p : interrupted) {
      std::vector<std::string> linked, present, missing;
      for (const std::string& t : p.temps) {
        struct stat st {};
        if (::lstat(t.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
          missing.push_back(t);
        } else {
          (st.st_nlink >= 2 ? linked : present).push_back(t);
        }
      }
      if (linked.empty() && present.empty()) continue;
      std::vector<std::string> names;
      try {
        if (!missing.empty()) {
          // Files of it were taken away: the message is collected anew, and
          // what was not linked yet goes rather than coming twice.
          for (const std::string& t : present) RemoveTemp(t);
          present.clear();
        }
        std::set<std::string> dirs;
        for (const std::string& t : present) {
          names.push_back(DelivererFor(fs::DirName(t)).Link(t));
          dirs.insert(fs::DirName(t));
        }
        for (const std::string& t : linked) dirs.insert(fs::DirName(t));
        for (const std::string& dir : dirs) fs::SyncDirectory(dir);
        if (missing.empty()) {
          memory_->Add(p.key);
          memory_->Commit();
        }
      } catch (const RuntimeError& e) {
        Say(std::string(kName) + ": the delivery an earlier run began could not be completed: " + Failure(e));
        return false;
      }
      for (const std::string& t : linked) RemoveTemp(t);
      for (const std::string& t : present) RemoveTemp(t);
      std::string line = std::string(kName) + ": completed the delivery an earlier run began";
      if (!names.empty()) line += ": " + Join(names) + " written into " + fs::DirName(p.temps.front());
      Say(line);
    }
    return true;
  }

  // ---- batches ----------------------------------------------------------------

  // Takes a message: remembered at once when it has no formpost, else its
  // formposts are moved into the batch.  False when one could not be
  // written (the batch before it is delivered first).
  bool Queue(const std::string& label, std::vector<std::string> keys, MessageFormposts& found) {
    if (!found.parsed || found.formposts.empty()) {
      Say(std::string(kName) + ": " + label + (found.parsed ? ": no formpost" : ": not a mail message; no formpost"));
      for (const std::string& k : keys) memory_->Add(k);
      return true;
    }
    Item item{label, std::move(keys), {}, found.formposts.size()};
    std::size_t before = 0;
    try {
      Deliverer& d = DelivererFor(autoPath_);
      before = d.Deferred();
      for (std::string& bytes : found.formposts) {
        batchBytes_ += bytes.size();
        d.Defer(std::move(bytes));
      }
    } catch (const RuntimeError& e) {
      // Refused (the room it would take, or no auto-path): the batch before
      // it is delivered, without what this message kept.
      if (const auto it = deliverers_.find(autoPath_); it != deliverers_.end() && it->second)
        it->second->DropDeferred(before);
      Say(std::string(kName) + ": " + label + ": not collected: " + Failure(e));
      Flush();
      return false;
    }
    for (const std::string& k : item.keys) inBatch_.insert(k);
    batch_.push_back(std::move(item));
    if (batch_.size() >= kBatchMessages || batchBytes_ >= kBatchBytes) return Flush();
    return true;
  }

  bool Seen(const std::string& key) const { return memory_->Has(key) || inBatch_.count(key) != 0; }

  // Delivers the staged batch; false after a failure (said on standard
  // error), with what was delivered before it remembered.
  bool Flush() {
    std::vector<Item> batch;
    batch.swap(batch_);
    inBatch_.clear();
    batchBytes_ = 0;
    if (batch.empty()) return CommitQuietly();
    Deliverer& d = DelivererFor(autoPath_);
    auto fail = [&](const std::vector<Item>& items, const RuntimeError& e) {
      for (const Item& item : items) Say(std::string(kName) + ": " + item.label + ": not collected: " + Failure(e));
    };
    // The files are written and synced; a failure leaves the messages whose
    // files were all written before it, and those after it are undone.
    std::optional<RuntimeError> failure;
    {
      std::vector<std::string> temps;
      const std::size_t written = d.WriteDeferred(temps, failure);
      std::size_t at = 0, whole = 0;
      for (; whole < batch.size() && at + batch[whole].files <= written; ++whole) {
        batch[whole].temps.assign(temps.begin() + static_cast<std::ptrdiff_t>(at),
                                  temps.begin() + static_cast<std::ptrdiff_t>(at + batch[whole].files));
        at += batch[whole].files;
      }
      for (std::size_t i = at; i < written; ++i) RemoveTemp(temps[i]);
      if (failure) {
        fail(std::vector<Item>(batch.begin() + static_cast<std::ptrdiff_t>(whole), batch.end()), *failure);
        batch.resize(whole);
        if (batch.empty()) return false;
      }
    }
    try {
      d.SyncDirectory();
      for (const Item& item : batch) memory_->Begin({item.keys.front(), item.temps});
      memory_->Commit();
    } catch (const RuntimeError& e) {
      for (const Item& item : batch)
        for (const std::string& t : item.temps) RemoveTemp(t);
      fail(batch, e);
      return false;
    }
    // Linked one after another; a failure leaves the messages before it
    // whole, the one it hit to the next run (its pending line and files
    // stay), and those after it undone.
    std::vector<std::vector<std::string>> names;
    for (const Item& item : batch) {
      std::vector<std::string> itemNames;
      try {
        for (const std::string& t : item.temps) itemNames.push_back(d.Link(t));
      } catch (const RuntimeError& e) {
        failure = e;
        if (itemNames.empty())
          for (const std::string& t : item.temps) RemoveTemp(t);
        for (std::size_t i = names.size() + 1; i < batch.size(); ++i)
          for (const std::string& t : batch[i].temps) RemoveTemp(t);
        fail(std::vector<Item>(batch.begin() + static_cast<std::ptrdiff_t>(names.size()), batch.end()), e);
        break;
      }
      names.push_back(std::move(itemNames));
    }
    const std::size_t whole = names.size();
    try {
      if (whole > 0) {
        d.SyncDirectory();
        for (std::size_t i = 0; i < whole; ++i)
          for (const std::string& k : batch[i].keys) memory_->Add(k);
        memory_->Commit();
      }
    } catch (const RuntimeError& e) {
      // The formposts are in place; their pending lines and files let the
      // next run complete them without writing them again.
      fail(std::vector<Item>(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(whole)), e);
      return false;
    }
    // The batch's lines in one write.
    std::string lines;
    for (std::size_t i = 0; i < whole; ++i) {
      for (const std::string& t : batch[i].temps) RemoveTemp(t);
      lines += std::string(kName) + ": " + batch[i].label + ": " + Join(names[i]) + " written into " + autoPath_ + "\n";
    }
    err_ << lines;
    return !failure;
  }

  // Makes the keys of messages without formposts durable.
  bool CommitQuietly() {
    try {
      memory_->Commit();
    } catch (const RuntimeError& e) {
      Say(std::string(kName) + ": " + fs::DirName(folders_.iniPath) + "/" + kMemoryFileName + ": " + Failure(e));
      return false;
    }
    return true;
  }

  // ---- sources -------------------------------------------------------------------

  bool FromMaildir(const std::string& dir) {
    // Every message of new/ and cur/ by its unique name, the part of the
    // file name before ":2," or ";2," (the flags a mail client adds).
    std::vector<std::pair<std::string, std::string>> messages;  // (unique name, path)
    for (const char* sub : {"new", "cur"}) {
      const std::string folder = fs::JoinPath(dir, sub);
      std::vector<std::string> names;
      try {
        names = fs::ListRegularFiles(folder);
      } catch (const RuntimeError& e) {
        Say(std::string(kName) + ": " + dir + " is no Maildir one can read: " + Failure(e));
        return false;
      }
      for (std::string& name : names) {
        if (name.empty() || name.front() == '.') continue;
        messages.emplace_back(MaildirUniqueName(name), fs::JoinPath(folder, name));
      }
    }
    std::sort(messages.begin(), messages.end());
    // The messages not collected by name; read and parsed ahead on a few
    // threads, delivered here in order.
    std::vector<std::string> uniques, paths;
    for (const auto& [unique, path] : messages) {
      if (!uniques.empty() && unique == uniques.back()) continue;  // seen in new/ and in cur/ while it moved
      if (memory_->Has(MaildirNameKey(unique)) || memory_->Has(LegacyMaildirNameKey(unique))) continue;
      uniques.push_back(unique);
      paths.push_back(path);
    }
    Prefetcher ahead(paths, Prefetcher::DefaultThreads());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string& path = paths[i];
      const std::string nameKey = MaildirNameKey(uniques[i]);
      PreparedMessage m = ahead.Take(i);
      if (m.readFailure == err::kFileNotFound) continue;  // moved by a mail client since the listing: found under its new name next time
      if (m.readFailure != 0) {
        // One that cannot be read is passed over; the run ends with 75, so
        // that it is tried again.
        Say(std::string(kName) + ": " + path + ": cannot be read, passed over: " + m.failure);
        passedOver_ = true;
        continue;
      }
      if (Seen(m.key)) {
        memory_->Add(nameKey);
        continue;
      }
      if (!m.found.messageId.empty() && memory_->Has("message-id " + m.found.messageId)) {
        memory_->Add(m.key);
        memory_->Add(nameKey);
        continue;
      }
      if (!Queue(path, {m.key, nameKey}, m.found)) return false;
    }
    return true;
  }

  bool FromMbox(const std::string& file) {
    try {
      MboxReader reader(file, context_.lockWait);
      MboxEntry m;
      while (reader.Next(m)) {
        std::string label = file + " message " + std::to_string(m.index);
        // A large message is read where it stands in the file, never whole.
        std::string key;
        MessageFormposts found;
        if (m.held) {
          key = ContentKey(m.bytes);
          if (Seen(key) || (memory_->HasLegacyMboxKeys() && memory_->Has(LegacyMboxKey(m.bytes)))) continue;
          found = FindFormposts(m.bytes);
        } else {
          key = ContentKeyOfFile(reader.Fd(), m.start, m.end, file);
          if (Seen(key) ||
              (memory_->HasLegacyMboxKeys() && memory_->Has(LegacyMboxKeyOfFile(reader.Fd(), m.start, m.end, file))))
            continue;
          if (std::optional<MessageFormposts> f = FromFileRange(label, reader.Fd(), m.start, m.end)) {
            found = std::move(*f);
          } else {
            continue;
          }
        }
        if (!found.messageId.empty() && memory_->Has("message-id " + found.messageId)) {
          memory_->Add(key);
          continue;
        }
        if (!found.messageId.empty()) label += " <" + found.messageId + ">";
        if (!Queue(label, {key}, found)) return false;
      }
      // The batch is delivered while the mbox is still locked: the
      // messages are not read twice, and no writer waits long.
      return Flush();
    } catch (const RuntimeError& e) {
      Say(std::string(kName) + ": " + file + ": " + Failure(e));
      Flush();
      return false;
    }
  }

  // The formposts of a large message of an mbox, parsed where it stands;
  // nothing when it is too heavy to parse or a formpost is larger than the
  // memory allowed (said, and passed over: the run ends with 75, so that it
  // is tried again).
  std::optional<MessageFormposts> FromFileRange(const std::string& label, int fd, std::int64_t start, std::int64_t end) {
    std::string why;
    if (const std::string heavy = TooHeavyToParse(fd, start, end); !heavy.empty()) {
      why = "the message is too large to read (" + heavy + ")";
    } else {
      try {
        return FindFormpostsInFile(fd, start, end);
      } catch (const std::bad_alloc&) {
        why = "a formpost larger than the memory allowed";
      }
    }
    Say(std::string(kName) + ": " + label + ": cannot be read, passed over: " + why);
    passedOver_ = true;
    return std::nullopt;
  }

  const Options& options_;
  const CollectContext& context_;
  LoggedLines lines_;
  std::ostream err_;
  ProgramFolders folders_;
  std::string autoPath_;
  bool logOpen_ = false;
  std::unique_ptr<fs::DirectoryLock> lock_;  // the collectors' lock, from OpenMemory() on
  std::unique_ptr<Memory> memoryOwned_;
  Memory* memory_ = nullptr;
  std::map<std::string, std::unique_ptr<Deliverer>> deliverers_;
  std::set<std::string> keep_;  // temporary files of deliveries an earlier run began
  std::vector<Item> batch_;
  std::unordered_set<std::string> inBatch_;
  std::size_t batchBytes_ = 0;
  bool passedOver_ = false;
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
         "  75  the settings could not be read, a formpost could not be written, a\n"
         "      message could not be read, or a lock was not had within 60 s; the\n"
         "      delivering program keeps the message and tries again later\n"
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
    return CollectorRun(*options, context).Execute();
  } catch (const std::bad_alloc&) {
    // A message larger than the memory the collector may take: the
    // delivering program keeps it rather than seeing the collector abort.
    *context.err << kName << ": " << CauseSentence(RuntimeError(err::kOutOfMemory)) << "\n";
    return kExitTempFail;
  }
}

}  // namespace korrimo::collect
