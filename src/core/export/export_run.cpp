/*
 * Runs the korrimo-export command and gives the menu's export its digests. Arguments are parsed
 * into Options first; then the digests come either from the names given or from the auto-path's
 * folder, are narrowed by date, sorted and turned into one CSV string, which goes to a file or to
 * the output stream. Reading functions let RuntimeError pass, and RunExport turns it into a
 * message and an exit code. Messages go to the context's err stream, so they do not mix with CSV
 * on its out stream.
 */
#include "core/export/export_run.h"

#include <algorithm>

#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_list.h"
#include "core/platform/file_reading.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"
#include "core/settings/settings.h"

namespace korrimo::exporter {
namespace {

constexpr const char* kName = "korrimo-export";

// An option not given stays empty, which is how later steps tell it from a value: no from or to
// means no bound, no separator means the context's, an empty into means the output stream, and no
// digests means the auto-path.
struct Options {
  bool help = false;
  std::optional<csv::Date> from, to;
  std::optional<char> separator;
  std::string into;
  std::vector<std::string> digests;
};

std::string Failure(const RuntimeError& e) { return std::string(e.what()) + " (" + std::to_string(e.code()) + ")"; }

// Parses the arguments; nothing when they are wrong (the reason is on err).
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::ostream& err) {
  Options o;
  // Gives nullopt so that "return wrong(...)" both reports the reason and ends the parsing.
  auto wrong = [&err](const std::string& why) {
    err << kName << ": " << why << "\n" << "Try '" << kName << " --help'.\n";
    return std::nullopt;
  };
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A lone "-" and an empty argument count as digest names, and so does whatever follows "--",
    // even if it begins with a hyphen.
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      o.digests.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // Parsing goes on after --help, so a wrong option behind it still ends in a usage error.
    if (arg == "--help") {
      o.help = true;
      continue;
    }
    std::string value;
    const std::size_t eq = arg.find('=');
    // Splits at the first "=", so "--into=a=b.csv" gives the option "--into" and the value
    // "a=b.csv".
    const bool joined = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (joined) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // The name is checked before a value is fetched, so that an unknown option at the end is not
    // reported as lacking a value. "--help=x" ends up here as well, since the test above wants
    // "--help" alone.
    if (arg != "--from" && arg != "--to" && arg != "--separator" && arg != "--into")
      return wrong("unknown option " + args[i]);
    if (!joined) {
      if (i + 1 >= args.size()) return wrong(arg + " needs a value");
      // The next argument is taken as the value whatever it looks like, and the index moves on so
      // that it is not read again as an option or a digest. An option given twice keeps its last
      // value.
      value = args[++i];
    }
    if (arg == "--from" || arg == "--to") {
      std::optional<csv::Date> d = csv::ParseIsoDate(value);
      if (!d) return wrong(arg + " takes a date as YYYY-MM-DD, not \"" + value + "\"");
      (arg == "--from" ? o.from : o.to) = d;
    } else if (arg == "--separator") {
      // The names for a tab are replaced first, as they would fail the length test below. That
      // test counts bytes, so a character that takes two or more bytes in UTF-8 is refused.
      if (value == "tab" || value == "\\t") value.assign(1, '\t');
      if (value.size() != 1 || value[0] == '"' || value[0] == '\r' || value[0] == '\n')
        return wrong("--separator takes one character (or \"tab\") other than a quote or a line end, not \"" +
                     value + "\"");
      o.separator = value[0];
    } else {
      if (value.empty()) return wrong("--into needs a file name");
      o.into = value;
    }
  }
  // Equal dates pass and select a single day.
  if (o.from && o.to && *o.from > *o.to) return wrong("--from is after --to");
  return o;
}

// Both bounds are inclusive. A digest without a date passes when no bound is set and is left out
// as soon as there is one, since it cannot be compared.
bool InRange(const std::optional<csv::Date>& date, const Options& o) {
  if (!o.from && !o.to) return true;
  if (!date) return false;
  return (!o.from || *date >= *o.from) && (!o.to || *date <= *o.to);
}

// The auto-path of the settings file that the programs beside this one
// read; a missing settings file stands for the default one, whose auto-path
// is the program's folder.  Nothing is written.
std::optional<std::string> AutoPath(const ExportContext& context, std::ostream& err) {
  const ProgramFolders folders = ResolveProgramFolders(context.programDir, context.folders);
  if (!fs::FileExists(folders.iniPath)) return folders.homeDir;
  // Read in whatever encoding the file was saved in, as the program reads it.
  const std::string path = FindSetting(DecodeSettings(fs::ReadFile(folders.iniPath)).text, "path");
  if (path.empty()) {
    err << kName << ": no auto-path in " << folders.iniPath << " (set one in korrimo, or name the digests)\n";
    return std::nullopt;
  }
  // A relative auto-path is taken from the program's folder, as the program
  // takes it.
  return fs::JoinPath(folders.homeDir, path);
}

}  // namespace

// The bytes are stored before they are parsed because the records' text lines are views into them;
// keep bytes and records together, and parse again if the bytes change.
csv::DigestRecords ReadDigest(const std::string& path) {
  csv::DigestRecords d;
  d.name = fs::BaseName(path);
  d.date = csv::DigestDate(d.name);
  d.bytes = fs::ReadFile(path);
  d.records = digest::ParseDigest(d.bytes);
  return d;
}

void SortByDate(std::vector<csv::DigestRecords>& digests) {
  // Two digests without a date compare as equal, and the stable sort then keeps their order:
  // undated A, 3 May, undated B, 1 May becomes 1 May, 3 May, A, B.
  std::stable_sort(digests.begin(), digests.end(), [](const csv::DigestRecords& a, const csv::DigestRecords& b) {
    if (a.date && b.date) return *a.date < *b.date;
    return a.date.has_value() && !b.date.has_value();
  });
}

std::vector<csv::DigestRecords> ReadFolderDigests(const std::string& dir, std::optional<csv::Date> from,
                                                  std::optional<csv::Date> to) {
  FileList list;
  list.Path = dir;
  list.Pattern = "*_*_*.txt";
  list.Refresh();
  std::vector<csv::DigestRecords> digests;
  for (const std::string& name : list.Names()) {
    const std::optional<csv::Date> date = csv::DigestDate(name);
    // The pattern is just a first sieve; a name that gives no date is passed over here. The date
    // is checked before the file is read, so digests outside the range are not opened.
    if (!date || (from && *date < *from) || (to && *date > *to)) continue;
    digests.push_back(ReadDigest(fs::JoinPath(dir, name)));
  }
  SortByDate(digests);
  return digests;
}

int RunExport(const std::vector<std::string>& args, const ExportContext& context) {
  std::ostream& err = *context.err;
  std::optional<Options> options = ParseOptions(args, err);
  if (!options) return kExitUsage;
  if (options->help) {
    *context.out << UsageText();
    return kExitOk;
  }
  std::vector<csv::DigestRecords> digests;
  try {
    if (options->digests.empty()) {
      const std::optional<std::string> dir = AutoPath(context, err);
      if (!dir) return kExitNoInput;
      digests = ReadFolderDigests(*dir, options->from, options->to);
    } else {
      // Noted instead of returning at once, so that one run names each digest without a record.
      // The test comes before the date range, so such a file counts even when its date would leave
      // it out. A file that cannot be read ends the loop straight away through the catch below.
      bool empty = false;
      for (const std::string& name : options->digests) {
        csv::DigestRecords d = ReadDigest(name);
        if (std::none_of(d.records.begin(), d.records.end(), [](const digest::Record& r) { return !r.outside; })) {
          err << kName << ": " << name << ": holds no record\n";
          empty = true;
          continue;
        }
        if (InRange(d.date, *options)) digests.push_back(std::move(d));
      }
      if (empty) return kExitData;
      SortByDate(digests);
    }
  } catch (const RuntimeError& e) {
    err << kName << ": cannot read " << Failure(e) << "\n";
    return kExitNoInput;
  }

  const std::string text = csv::ExportCsv(digests, options->separator.value_or(context.separator));
  if (!options->into.empty()) {
    try {
      fs::SaveFile(options->into, text);
    } catch (const RuntimeError& e) {
      err << kName << ": cannot write " << options->into << ": " << Failure(e) << "\n";
      return kExitIo;
    }
    return kExitOk;
  }
  context.out->write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed before the stream is tested, because a write may sit in the buffer and fail only when
  // it is passed on, as on a full disk.
  context.out->flush();
  if (!*context.out) {
    err << kName << ": cannot write the standard output\n";
    return kExitIo;
  }
  return kExitOk;
}

// The exit codes and option names are typed out here, so a change to the kExit constants or to
// ParseOptions has to be made in this text too.
std::string UsageText() {
  return "Usage: korrimo-export [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--separator C]\n"
         "                      [--into FILE] [DIGEST...]\n"
         "\n"
         "Writes every record of korrimo's digest files as CSV, one row a record and\n"
         "one column a form field, for a spreadsheet: the digests named, or every\n"
         "digest (d_m_yy.txt) in the auto-path set in korrimo.ini, in date order.\n"
         "\n"
         "  --from DATE    only digests of DATE or later\n"
         "  --to DATE      only digests of DATE or earlier\n"
         "  --separator C  the character between the fields (default \",\"; \"tab\")\n"
         "  --into FILE    write FILE (saved whole, or not at all) instead of the\n"
         "                 standard output\n"
         "  --help         show this text\n"
         "\n"
         "The file is UTF-8 with a byte order mark, rows end with CR LF (RFC 4180).\n"
         "Columns: date, digest, run, record, issued, read, replied, archived, then\n"
         "the fields; a value that a spreadsheet would take for a formula begins\n"
         "with \"'\".  See korrimo-export(1).\n"
         "\n"
         "Exit status:\n"
         "  0   the CSV was written\n"
         "  64  wrong options\n"
         "  65  a digest named holds no record\n"
         "  66  a digest, the settings file or the auto-path cannot be read\n"
         "  74  the CSV could not be written\n";
}

}  // namespace korrimo::exporter
