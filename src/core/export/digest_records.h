// Reading a digest file back into its records: the issued line, the three
// boxes, the form fields of the decoded text and the record's number, with
// each record's place in the file.
//
// A record is read as the convert command writes it: the line "issued:  "
// and the date and time, the bracket line "read-[]  replied-[]  archieved-[]",
// an empty line, the decoded text, an empty line and the separator line
// "___________________#N^____...".  Every run ends with the signature line
// (44 blanks and a text), after which the numbers start again at 1.
//
// The decoded text becomes fields line by line: a line that holds ": " after
// at least one character starts a field, the text before the first ": "
// being its name and the rest its value; any other line (an empty one too)
// belongs to the value of the field before it, after that field's line end.
// So a value that went over several lines keeps its line ends, and a line of
// a value that itself reads "name: value" counts as a field of its own, as
// the record shows it.  A field name that comes twice in a record has its
// values joined by a line end.
//
// Values are UTF-8: a line that is not valid UTF-8 is read as Windows-1252,
// as the editor shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korrimo::digest {

struct Field {
  std::string name;
  std::string value;
};

struct Record {
  int run = 0;     // the run's number within the digest, from 1
  int number = 0;  // the record's number as its separator line gives it; 0 when it has none (cut off)
  std::string issued;  // the text after "issued:", leading blanks left out
  bool read = false, replied = false, archived = false;
  std::vector<Field> fields;
  // Why the record did not read whole ("" when it did).
  std::string note;
  // Text outside every record rather than a record of the convert command.
  bool outside = false;
  // Where the record lies in the digest: its first byte, the byte after its
  // separator line (or the file's end), and the bracket line's first byte
  // and length (npos when it has none).
  std::size_t begin = 0, end = 0;
  std::size_t bracketLine = std::string_view::npos, bracketLength = 0;
  // The decoded text's lines as the digest holds them (bytes, without line
  // ends), for quoting the record.
  std::vector<std::string_view> textLines;
};

// The records of a digest's bytes, in the file's order.  Text outside every
// record (other than blank lines and signature lines) is a record of its own
// with a note, so that nothing is passed over silently.  The text lines of
// the records point into bytes.
std::vector<Record> ParseDigest(std::string_view bytes);

// The bracket line with the box of label ("read", "replied" or "archieved")
// ticked: an "x" between its brackets in place of what stood there.  The line
// unchanged when it has no such box.
std::string TickBox(std::string_view bracketLine, std::string_view label);

// The record whose bytes hold the byte at offset (the two empty lines after
// a record's separator line count as its own); nullptr when there is none.
const Record* RecordAt(const std::vector<Record>& records, std::size_t offset);

}  // namespace korrimo::digest
