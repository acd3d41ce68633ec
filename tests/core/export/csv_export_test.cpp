// The CSV export: digests made by the real decoder and record writer from
// submissions as a browser sends them, read back field by field; the CSV's
// cells; and korrimo-export's options, inputs and exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "core/convert/digest.h"
#include "core/convert/formpost_decoder.h"
#include "core/export/csv_export.h"
#include "core/export/digest_records.h"
#include "core/export/export_run.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A field as a browser encodes it for application/x-www-form-urlencoded.
std::string UrlEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned char because a plain char may be signed: 0xE9 would then be
  // negative, which std::isalnum must not be given and which would make c >> 4 a negative index.
  // As it is, 0xE9 becomes "%E9".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Formpost(const Fields& fields) {
  std::string post;
  for (const auto& [name, value] : fields) {
    // Even a pair of empty strings adds its "=", so post is no longer empty after the first pass:
    // {"q", "a=b"} and {"empty", ""} give "q=a%3Db&empty=".
    if (!post.empty()) post += '&';
    post += UrlEncode(name) + "=" + UrlEncode(value);
  }
  return post;
}

// The digest that runs of the convert command write for these submissions:
// each run its records numbered from 1 and its signature line.
std::string Digest(const std::vector<std::vector<Fields>>& runs) {
  std::string d;
  // minute counts on through the runs while n starts again in each, so an issued time names one
  // record of the whole digest: 10:10:00 is the first, 10:11:00 the second.
  int minute = 0;
  for (const auto& run : runs) {
    std::int16_t n = 0;
    for (const Fields& f : run) {
      std::string decoded;
      // A failed EXPECT marks the running test as failed but does not leave the function, so the
      // record is still added with whatever decoded holds.
      EXPECT_EQ(DecodeFormpost(Formpost(f), decoded), 0);
      d += FormatRecord("20.12.2026 10:" + std::to_string(10 + minute++) + ":00", decoded, ++n);
    }
    d += SignatureLine();
  }
  return d;
}

// What was typed, as UTF-8 (the Windows-1252 bytes a browser sent for an
// ISO-8859-1 page become their characters).
const std::string kE = "\xC3\xA9", kEuro = "\xE2\x82\xAC";

TEST(CsvExport, EveryFieldReadsBackAsTyped) {
  struct Case {
    const char* what;
    Fields sent;
    Fields typed;  // empty: as sent
  };
  const std::vector<Case> cases = {
      {"commas and quotes", {{"name", "Ann, Smith"}, {"msg", "She said \"hi\", twice"}}, {}},
      {"line breaks", {{"msg", "line one\r\nline two\r\n\r\nline four\r\n"}, {"email", "ann@example.org"}}, {}},
      {"a lone line feed", {{"msg", "a\nb"}}, {}},
      {"Windows-1252 bytes", {{"name", "Jos\xE9"}, {"price", "5 \x80"}}, {{"name", "Jos" + kE}, {"price", "5 " + kEuro}}},
      {"UTF-8", {{"name", "Jos" + kE}}, {}},
      {"a missing field", {{"name", "Bo"}}, {}},
      {"names of the fixed columns", {{"date", "tomorrow"}, {"record", "5"}, {"note", "n"}, {"field:run", "r"}}, {}},
      {"formula-like values",
       {{"calc", "=1+2"}, {"at", "@SUM(A1)"}, {"minus", "-2+A1"}, {"phone", "+49 (30) 1234-5"}, {"tab", "\tx"}},
       {}},
      {"an escaped equals sign", {{"q", "a=b"}, {"empty", ""}}, {}},
  };
  std::vector<Fields> run;
  for (const Case& c : cases) run.push_back(c.sent);
  // The cases share one run, so records[i] belongs to cases[i] and has the number i + 1. The extra
  // run of one record checks that run goes up and number starts again at 1.
  const std::string bytes = Digest({run, {{{"second", "run"}}}});
  const std::vector<digest::Record> records = digest::ParseDigest(bytes);
  ASSERT_EQ(records.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const digest::Record& r = records[i];
    const Fields& want = cases[i].typed.empty() ? cases[i].sent : cases[i].typed;
    ASSERT_EQ(r.fields.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(r.fields[k].name, want[k].first);
      EXPECT_EQ(r.fields[k].value, want[k].second);
    }
    EXPECT_EQ(r.run, 1);
    EXPECT_EQ(r.number, static_cast<int>(i + 1));
    // This also holds for the case with a field called "note": such a field stays among the fields
    // and does not fill the record's own note.
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(r.issued, "20.12.2026 10:" + std::to_string(10 + i) + ":00");
  }
  EXPECT_EQ(records.back().run, 2);
  EXPECT_EQ(records.back().number, 1);
}

TEST(CsvExport, LinesThatReadNameColonValueAreFieldsAsTheRecordShowsThem) {
  // The documented limit: the record cannot tell a line of a value that
  // reads "name: value" from a field.
  const std::vector<digest::Record> r = digest::ParseDigest(Digest({{{{"msg", "Hello\r\nTel: 123\r\nbye"}}}}));
  ASSERT_EQ(r.size(), 1u);
  // "Tel: 123" opens a field of its own and takes the rest of the message with it, so one
  // submitted field comes back as two. "bye" has no colon and stays with Tel.
  ASSERT_EQ(r[0].fields.size(), 2u);
  EXPECT_EQ(r[0].fields[0].value, "Hello");
  EXPECT_EQ(r[0].fields[1].name, "Tel");
  EXPECT_EQ(r[0].fields[1].value, "123\r\nbye");
}

TEST(CsvExport, ADigestCutAtAnyByteKeepsItsWholeRecordsAndNotesTheCutOne) {
  const std::string full = Digest({{{{"name", "Ann"}, {"msg", "a\r\nb"}}, {{"name", "Bo"}}}, {{{"x", "1"}}}});
  const std::vector<digest::Record> whole = digest::ParseDigest(full);
  ASSERT_EQ(whole.size(), 3u);
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    const std::vector<digest::Record> part = digest::ParseDigest(std::string_view(full).substr(0, cut));
    std::size_t complete = 0;
    // r.end is the offset just after a record, so a record is whole when its end is not beyond the
    // cut. With ends at 100 and 200, a cut at 150 leaves one whole record and perhaps a second one
    // begun, hence "at least" below.
    for (const digest::Record& r : whole) complete += r.end <= cut ? 1 : 0;
    ASSERT_GE(part.size(), complete);
    for (std::size_t i = 0; i < part.size(); ++i) {
      const digest::Record& p = part[i];
      ASSERT_LT(i, whole.size());
      // The sizes are compared before std::equal, which takes its length from the first range
      // alone and would run past the end of a shorter second one.
      const bool same = p.number == whole[i].number && p.run == whole[i].run && p.note.empty() &&
                        p.fields.size() == whole[i].fields.size() &&
                        std::equal(p.fields.begin(), p.fields.end(), whole[i].fields.begin(),
                                   [](const auto& a, const auto& b) { return a.name == b.name && a.value == b.value; });
      if (i < complete) {
        EXPECT_TRUE(same) << "record " << i << " was whole before the cut";
      }
      // A cut record passes in two ways: it still agrees with the original in everything compared,
      // or it carries a note. Lost data without a note fails.
      if (!same) {
        EXPECT_NE(p.note, "") << "record " << i << " differs and says nothing";
      }
    }
  }
}

TEST(CsvExport, BoxesStrayTextAndTicking) {
  const std::string bytes =
      "stray words\r\n"
      "issued:  1.1.2027 09:00:00\r\nread-[x]  replied-[ ]  archieved-[done]  \r\n\r\nname: Ann\r\n\r\n"
      "___________________#1^________________________________________\r\n\r\n\r\n";
  const std::vector<digest::Record> r = digest::ParseDigest(bytes);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].outside);
  EXPECT_EQ(r[0].note, "text outside any record; text without a field name: stray words");
  EXPECT_TRUE(r[1].read);
  // A blank between the brackets counts as not ticked, while "done" in the archived box counts as
  // ticked.
  EXPECT_FALSE(r[1].replied);
  EXPECT_TRUE(r[1].archived);
  EXPECT_EQ(r[1].end, bytes.size());
  const std::string line = bytes.substr(r[1].bracketLine, r[1].bracketLength);
  // Just the named box changes; the other marks and the trailing spaces stay. Filling "[ ]" keeps
  // the length of the line, but "[]" in the next check grows by one, which moves the offsets of
  // what follows.
  EXPECT_EQ(digest::TickBox(line, "replied"), "read-[x]  replied-[x]  archieved-[done]  ");
  EXPECT_EQ(digest::TickBox("read-[]  replied-[]  archieved-[]  ", "replied"), "read-[]  replied-[x]  archieved-[]  ");
  EXPECT_EQ(digest::RecordAt(r, r[1].begin + 3), &r[1]);
  EXPECT_EQ(digest::RecordAt(r, bytes.size() - 1), &r[1]);
  // end is exclusive: the last byte, part of the record's trailing empty lines, still belongs to
  // it, and the offset after that belongs to no record.
  EXPECT_EQ(digest::RecordAt(r, bytes.size()), nullptr);
}

TEST(CsvExport, DigestNamesGiveTheirDates) {
  // A name reads day, month, year, with 2000 added to the year: "1_7_97.txt" is 1 July 2097. A
  // leading zero in the day, a one-digit year, an upper-case extension and a day the calendar
  // lacks each give no date.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12_12_96.txt", "2096-12-12"}, {"1_7_97.txt", "2097-07-01"}, {"31_12_09.txt", "2009-12-31"},
      {"29_2_24.txt", "2024-02-29"},  {"29_2_23.txt", ""},          {"05_3_01.txt", ""},
      {"5_3_1.txt", ""},              {"5_13_01.txt", ""},          {"5_3_01.TXT", ""},
      {"notes.txt", ""},
  };
  for (const auto& [name, iso] : cases) {
    const std::optional<csv::Date> d = csv::DigestDate(name);
    EXPECT_EQ(d ? csv::IsoDate(*d) : "", iso) << name;
  }
  EXPECT_TRUE(csv::ParseIsoDate("2026-02-28"));
  EXPECT_FALSE(csv::ParseIsoDate("2026-02-30"));
  EXPECT_FALSE(csv::ParseIsoDate("2026-2-28"));
}

TEST(CsvExport, CellsAreQuotedAndGuardedAgainstFormulas) {
  // The apostrophe is added before the quoting, so it stands inside the quotes. A sign alone does
  // not decide: "-12.5" and the phone number stay as they are, while "-" and "+1+1" are guarded.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"=1+2", "'=1+2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"-2+A1", "'-2+A1"},
      {"+1+1", "'+1+1"},
      {"-12.5", "-12.5"},
      {"+49 (30) 1234-5", "+49 (30) 1234-5"},
      {"-", "'-"},
      {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
  };
  for (const auto& [value, cell] : cases) {
    std::string out;
    csv::AppendCell(out, value, ',');
    EXPECT_EQ(out, cell) << value;
  }
  std::string semi;
  csv::AppendCell(semi, "a;b,c", ';');
  EXPECT_EQ(semi, "\"a;b,c\"");
}

TEST(CsvExport, ColumnsInFirstAppearanceOrderWithANoteOnlyWhereNeeded) {
  csv::DigestRecords d;
  d.name = "2_1_27.txt";
  d.date = csv::DigestDate(d.name);
  d.bytes = Digest({{{{"b", "1"}, {"a", "2"}}, {{"c", "3"}, {"b", "4"}, {"run", "5"}}}});
  d.records = digest::ParseDigest(d.bytes);
  std::size_t count = 0;
  // The field called run would clash with the fixed run column and becomes "field:run". The second
  // record has no a, so its last four cells are 4, empty, 3 and 5.
  EXPECT_EQ(csv::ExportCsv({d}, ';', &count),
            "\xEF\xBB\xBF"
            "date;digest;run;record;issued;read;replied;archived;b;a;c;field:run\r\n"
            "2027-01-02;2_1_27.txt;1;1;20.12.2026 10:10:00;;;;1;2;;\r\n"
            "2027-01-02;2_1_27.txt;1;2;20.12.2026 10:11:00;;;;4;;3;5\r\n");
  EXPECT_EQ(count, 2u);
  d.bytes += "issued:  cut";
  // The records describe the bytes they were parsed from, so they are parsed again after the
  // change. Coming after the signature line, the added text counts as run 2.
  d.records = digest::ParseDigest(d.bytes);
  const std::string withNote = csv::ExportCsv({d}, ',');
  EXPECT_NE(withNote.find(",field:run,note\r\n"), std::string::npos) << withNote;
  // Seven empty cells follow "cut", three boxes and four fields, and then the note. Its "; " needs
  // no quotes because the separator here is a comma.
  EXPECT_NE(withNote.find("\r\n2027-01-02,2_1_27.txt,2,,cut,,,,,,,,no read/replied/archived line; cut off: the digest ends within this record\r\n"),
            std::string::npos)
      << withNote;
}

// korrimo-export in this process, its program folder a test's own.
struct ExportRun {
  TempDir dir;
  std::ostringstream out, err;
  int Run(const std::vector<std::string>& args) {
    // Emptying both streams lets each check see one run's output alone. The files in dir do carry
    // over from run to run, and the later steps build on them.
    out.str({});
    err.str({});
    exporter::ExportContext c;
    c.programDir = dir.path();
    c.folders.home = dir.path();
    c.out = &out;
    c.err = &err;
    return exporter::RunExport(args, c);
  }
};

TEST(CsvExport, ProgramOptionsInputsAndExitCodes) {
  ExportRun x;
  const std::string one = Digest({{{{"name", "Ann"}}}});
  MakeDir(x.dir / "post");
  WriteBytes(x.dir / "korrimo.ini", "path=post\r\nfilter=form*\r\n");
  WriteBytes(x.dir / "post/3_1_27.txt", one);
  // Name order and date order differ here: "10_1_27.txt" sorts before "1_1_27.txt" as text.
  // Sorting by name would give "Cy Bo Ann" instead of the expected "Bo Ann Cy".
  WriteBytes(x.dir / "post/1_1_27.txt", Digest({{{{"name", "Bo"}}}}));
  WriteBytes(x.dir / "post/10_1_27.txt", Digest({{{{"name", "Cy"}}}}));
  WriteBytes(x.dir / "post/notes.txt", one);
  WriteBytes(x.dir / "empty.txt", "");
  WriteBytes(x.dir / "letter.txt", "Dear Ann,\r\nno record here.\r\n");
  // The cut falls right after "name: Ann", before the empty line and the numbered closing line, so
  // the field is whole but the record is not.
  WriteBytes(x.dir / "cut.txt", one.substr(0, one.find("\r\n\r\n___")));

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;  // on standard error, or the rows' names on standard output
  };
  // The codes are those of sysexits.h: 64 usage, 65 bad data, 66 missing input, 74 output error.
  // One file without a record fails the run even beside a good one. The --to day is included, and
  // files named as arguments come out by date, not in argument order.
  const std::vector<Case> cases = {
      {{"--bogus"}, 64, "unknown option --bogus"},
      {{"--from"}, 64, "--from needs a value"},
      {{"--from", "2027-13-01"}, 64, "YYYY-MM-DD"},
      {{"--from=2027-01-05", "--to=2027-01-02"}, 64, "--from is after --to"},
      {{"--separator", ";;"}, 64, "one character"},
      {{"--separator", "\""}, 64, "one character"},
      {{"--into="}, 64, "--into needs a file name"},
      {{x.dir / "empty.txt"}, 65, "empty.txt: holds no record"},
      {{x.dir / "letter.txt", x.dir / "post/1_1_27.txt"}, 65, "letter.txt: holds no record"},
      {{x.dir / "missing.txt"}, 66, "missing.txt"},
      {{"--into", x.dir / "no/such/dir/out.csv"}, 74, "out.csv"},
      {{}, 0, "Bo Ann Cy"},
      {{"--from", "2027-01-02", "--to", "2027-01-03"}, 0, "Ann"},
      {{x.dir / "post/10_1_27.txt", x.dir / "post/3_1_27.txt"}, 0, "Ann Cy"},
      {{x.dir / "cut.txt"}, 0, "Ann"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    EXPECT_EQ(x.Run(c.args), c.code) << x.err.str();
    if (c.code != 0) {
      EXPECT_NE(x.err.str().find(c.said), std::string::npos) << x.err.str();
      EXPECT_EQ(x.out.str(), "");
      continue;
    }
    // The rows in date order: the names in the order they come.
    std::vector<std::pair<std::size_t, std::string>> found;
    // The name is the last cell of its row unless a note column follows, as it does for cut.txt,
    // so a comma after the name is tried second.
    for (const std::string n : {"Ann", "Bo", "Cy"}) {
      std::size_t at = x.out.str().find("," + n + "\r\n");
      if (at == std::string::npos) at = x.out.str().find("," + n + ",");
      if (at != std::string::npos) found.push_back({at, n});
    }
    // The loop above goes by name; sorting by offset restores the order of the rows. Ann at 150
    // and Bo at 100 give "Bo Ann".
    std::sort(found.begin(), found.end());
    std::string order;
    for (const auto& f : found) order += (order.empty() ? "" : " ") + f.second;
    EXPECT_EQ(order, c.said) << x.out.str();
  }

  EXPECT_EQ(x.Run({"--help"}), 0);
  EXPECT_NE(x.out.str().find("Usage: korrimo-export"), std::string::npos);
  // --into saves the file whole, and the cut record's note comes along.
  EXPECT_EQ(x.Run({"--into", x.dir / "out.csv", x.dir / "cut.txt"}), 0) << x.err.str();
  EXPECT_EQ(x.out.str(), "");
  EXPECT_NE(ReadBytes(x.dir / "out.csv").find("cut off: the digest ends within this record"), std::string::npos);
  // Without a settings file the program's folder is the auto-path.
  std::remove((x.dir / "korrimo.ini").c_str());
  WriteBytes(x.dir / "4_1_27.txt", Digest({{{{"name", "Di"}}}}));
  // empty.txt and letter.txt lie in this folder too and gave 65 when named as arguments. Exit code
  // 0 shows that names without a date are passed over here.
  EXPECT_EQ(x.Run({}), 0) << x.err.str();
  EXPECT_NE(x.out.str().find(",Di\r\n"), std::string::npos);
  EXPECT_FALSE(Exists(x.dir / "korrimo.ini")) << "the export writes no settings file";
  // A settings file that Notepad saved as "Unicode" (UTF-16 with a mark)
  // names its auto-path as well as a UTF-8 one.
  std::string utf16 = "\xFF\xFE";
  // Each character becomes two bytes, the low one first: 'p' is 70 00. The braces build a string
  // of two characters, so the zero byte is kept.
  for (char ch : std::string("path=post\r\nfilter=form*\r\n")) utf16 += std::string{ch, '\0'};
  WriteBytes(x.dir / "korrimo.ini", utf16);
  EXPECT_EQ(x.Run({}), 0) << x.err.str();
  // Cy stands in post/10_1_27.txt, not in the program's folder, so finding it shows that the path
  // line was read and the fallback not taken.
  EXPECT_NE(x.out.str().find(",Cy\r\n"), std::string::npos) << x.out.str();
  WriteBytes(x.dir / "korrimo.ini", "[settings]\r\nfilter=form*\r\n");
  // A settings file that names no path is not treated like a missing one: the run fails although
  // the program's folder still holds 4_1_27.txt.
  EXPECT_EQ(x.Run({}), 66);
  EXPECT_NE(x.err.str().find("no auto-path in"), std::string::npos) << x.err.str();
}

}  // namespace
}  // namespace korrimo::test
