// The main window's menu commands, as the menu table (core/menu) lists them
// and as a message names one (Prompter::MenuShortcut).
#pragma once

namespace korrimo {

// What an item does; the front ends name items by it, never by place.
enum class MenuCommand {
  kNone,  // a separator line
  kNew,
  kOpen,
  kSave,
  kSaveAs,
  kClose,
  kQuit,
  kCut,
  kCopy,
  kPaste,
  kFind,
  kFindNext,
  kConvert,
  kAutoDir,
  kFileFilter,
  kExportCsv,
  kReply,
  kAbout,
};

}  // namespace korrimo
