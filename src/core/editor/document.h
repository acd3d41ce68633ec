// Documents: loading a text file the way the editor holds it, and writing the
// editor's text back to a file.
//
// A loaded text ends every line, the last one included, with carriage return
// and line feed, as the text area holds it.  The document remembers the line
// end its file used, so that a document opened and saved without edits is
// written back byte for byte: a file whose lines end with a lone line feed is
// written with lone line feeds, any other file (and every new document) with
// carriage return and line feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/document_origin.h"
#include "core/platform/file_stamp.h"
#include "core/platform/file_writing.h"

namespace korrimo::editor {

// The most characters a loaded text may hold, its line ends included (two
// characters each).
inline constexpr std::size_t kMaxDocumentChars = 32768;

struct LoadedDocument {
  std::string text;           // every line followed by "\r\n"
  LineEnd lineEnd = LineEnd::kCrLf;
  std::size_t characters = 0;  // as the text area holds them
  fs::FileStamp stamp;        // the file as it was when it was read
  std::int64_t changed_ns = 0;  // its change time, taken before it was read
};

// Turns a file's bytes into the loaded text.  A line ends at a carriage
// return, at carriage return plus line feed, or at a lone line feed.  The
// document is a line-feed document when its lines end with lone line feeds
// and none with carriage return and line feed.
LoadedDocument ParseDocument(std::string_view bytes);

// The bytes to write for the text area's text ("\r\n" line ends): the line
// ends in the document's style, and one line end after a last line that has
// none.  An empty text gives an empty file.
std::string DocumentFileBytes(std::string_view text, LineEnd lineEnd);

// Reads the named file.  Returns false, with doc untouched, when its text
// would hold more than kMaxDocumentChars characters; a file too large to hold
// so few is refused before it is read.  With bytes, the file's bytes as they
// were read go there too (when the text was taken).  Failures throw
// RuntimeError.
bool ReadDocument(const std::string& name, LoadedDocument& doc, std::string* bytes = nullptr);

// Writes bytes to the named file durably (fs::SaveFile): as a rule into a
// temporary file beside it with a name no one can foresee, synced, then
// renamed over it, so that a failed write leaves the earlier file whole.  An
// existing file keeps its owner, group and permissions; a symbolic link is
// kept and the file it names gets the text; a file with further hard links,
// or in a folder that cannot be written, is written in place.  Failures
// throw RuntimeError and leave no temporary file behind.  Gives the file
// as the write left it.
DocumentOrigin WriteDocumentFile(const std::string& name, std::string_view bytes);

// True when writing to name would replace something other than what the
// document was loaded from: name is the document's own file and that file is
// no longer the one it was (another device or inode, another size,
// modification time or change time: a rewrite that set the modification
// time back still moves the change time), or it is gone.  A name that is not
// the document's own file is never taken as changed: writing over another
// file is asked about as such.  A failure to look at the file throws
// RuntimeError.
bool ChangedOnDisk(const std::string& name, const DocumentOrigin& origin);

// The copies that saves of the file name left beside it when they were cut
// short (fs::SaveCopiesIn): those that hold the file's own bytes, or none,
// are removed, the others given, newest first, to be told of; none that
// holds other bytes is removed unseen.
// Failures to look are passed over: a copy that cannot be read is told of.
std::vector<fs::SaveCopy> InterruptedSaves(const std::string& name);
// The same for every file of the folder dir, and for copies whose file is
// gone.
std::vector<fs::SaveCopy> InterruptedSavesIn(const std::string& dir);

}  // namespace korrimo::editor
