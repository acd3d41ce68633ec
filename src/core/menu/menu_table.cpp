/*
 * Keeps the menu bar as constant tables built at compile time and answers lookups by scanning
 * them. Each menu holds a span over its array of items, so the pointers and spans given out stay
 * valid for the whole run and nothing is copied. Searches by command or by id walk the menus in
 * order and return the first match. Shortcut texts and the running of commands both go through the
 * search by command.
 */
#include "core/menu/menu_table.h"

#include <array>

#include "core/convert/convert_command.h"
#include "core/editor/clipboard_commands.h"
#include "core/editor/document_commands.h"
#include "core/export/export_commands.h"

namespace korrimo {
namespace {

constexpr Shortcut Ctrl(char letter) { return {letter, 0, true, false}; }
constexpr Shortcut CtrlShift(char letter) { return {letter, 0, true, true}; }
constexpr Shortcut Fn(int n) { return {0, n, false, false}; }
// Separators share kNone and have no handler, so only their name and id tell them apart.
constexpr MenuItem Separator(const char* name, int id) {
  return {MenuCommand::kNone, "-", name, {}, id, Enabling::kAlways, nullptr};
}

using C = MenuCommand;
using E = Enabling;

// Ids do not follow the row order: save is third but has 1006. Look items up by id, never by an
// offset from 1000.
constexpr std::array kFileItems{
    MenuItem{C::kNew, "&new", "mnuFileNew", Ctrl('N'), 1000, E::kAlways, &mnuFileNew_Click},
    MenuItem{C::kOpen, "&open", "mnuFileOpen", Ctrl('O'), 1001, E::kAlways, &mnuFileOpen_Click},
    MenuItem{C::kSave, "sa&ve", "mnuFileSave", Ctrl('S'), 1006, E::kAlways, &mnuFileSave_Click},
    MenuItem{C::kSaveAs, "&save as...", "mnuFileSaveAs", {}, 1002, E::kAlways, &mnuFileSaveAs_Click},
    MenuItem{C::kClose, "&close", "mnuFileClose", Ctrl('W'), 1003, E::kAfterLoad, &mnuFileClose_Click},
    Separator("mnuFileSeparator", 1004),
    MenuItem{C::kQuit, "&quit", "mnuFileQuit", Ctrl('Q'), 1005, E::kAlways, &mnuFileQuit_Click},
};

// Find and find next have a null handler, so RunMenuCommand returns false for them.
constexpr std::array kEditItems{
    MenuItem{C::kCut, "cut", "mnuEditCut", Ctrl('X'), 1050, E::kWithSelection, &mnuEditCut_Click},
    MenuItem{C::kCopy, "copy", "mnuEditCopy", Ctrl('C'), 1051, E::kWithSelection, &mnuEditCopy_Click},
    MenuItem{C::kPaste, "paste", "mnuEditPaste", Ctrl('V'), 1052, E::kAlways, &mnuEditPaste_Click},
    Separator("mnuEditSeparator", 1055),
    MenuItem{C::kFind, "&find ...", "mnuEditFind", CtrlShift('F'), 1053, E::kAlways, nullptr},
    MenuItem{C::kFindNext, "find &next", "mnuEditFindNext", Fn(3), 1054, E::kAlways, nullptr},
};

constexpr std::array kAutoItems{
    MenuItem{C::kConvert, "&convert", "mnuAuto", Ctrl('A'), 1060, E::kAlways, &mnuAuto_Click},
    MenuItem{C::kAutoDir, "formpost &dir ...", "mnuAutoDir", Ctrl('D'), 1061, E::kAlways, nullptr},
    MenuItem{C::kFileFilter, "&file-filter", "mnufilter", Ctrl('F'), 1062, E::kAlways, nullptr},
    MenuItem{C::kExportCsv, "e&xport CSV ...", "mnuAutoExport", {}, 1064, E::kAlways, &mnuAutoExport_Click},
    MenuItem{C::kReply, "&reply", "mnuAutoReply", Ctrl('R'), 1065, E::kAlways, &mnuAutoReply_Click},
    MenuItem{C::kAbout, "&all about it", "mnuabout", Fn(1), 1063, E::kAlways, nullptr},
};

// The spans point into the arrays above, which therefore need static storage.
constexpr std::array kMenus{
    Menu{"&File", "mnuFile", kFileItems},
    Menu{"&Edit", "mnuEdit", kEditItems},
    Menu{"&Auto", "mnuAutotop", kAutoItems},
};

}  // namespace

std::string ShortcutText(const Shortcut& key) {
  std::string text;
  if (key.ctrl) text += "Ctrl+";
  if (key.shift) text += "Shift+";
  // Zero means no letter; appending it would put a NUL character into the text.
  if (key.letter) text += key.letter;
  if (key.function) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a
    // literal + std::string in an optimised build.
    text += 'F';
    text += std::to_string(key.function);
  }
  return text;
}

std::span<const Menu> MainMenus() { return kMenus; }

const MenuItem* FindMenuItem(MenuCommand command) {
  // Without this test kNone would match the first separator, mnuFileSeparator.
  if (command == MenuCommand::kNone) return nullptr;
  for (const Menu& menu : kMenus)
    for (const MenuItem& item : menu.items)
      if (item.command == command) return &item;
  return nullptr;
}

// A separator's id, such as 1004, gives nullptr just as an unknown id does.
const MenuItem* FindMenuItemById(int id) {
  for (const Menu& menu : kMenus)
    for (const MenuItem& item : menu.items)
      if (item.id == id && item.command != MenuCommand::kNone) return &item;
  return nullptr;
}

std::string MenuShortcutText(MenuCommand command) {
  const MenuItem* item = FindMenuItem(command);
  // Empty both for an unknown command and for an item without a shortcut, such as kSaveAs.
  return item ? ShortcutText(item->shortcut) : std::string();
}

// True means that the handler was called, not that it succeeded, since handlers return nothing.
// The item's enabling rule is not consulted here.
bool RunMenuCommand(AppContext& ctx, EditorWindow& w, MenuCommand command) {
  const MenuItem* item = FindMenuItem(command);
  if (!item || !item->handler) return false;
  item->handler(ctx, w);
  return true;
}

}  // namespace korrimo
