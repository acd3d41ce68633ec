// The main window's menu tree, once for both front ends: each menu's title
// and items with their captions, shortcuts, command ids and enabling rules,
// and the core's command behind each item.  The front ends build their menus
// and shortcut keys from this table and send every choice to RunMenuCommand;
// the few items whose command is a window of the front end's own (a dialog)
// have no core handler and are run by the front end.
//
// Adding an item is one row here plus its handler.
#pragma once

#include <span>
#include <string>

#include "core/app/app_context.h"
#include "core/ui/editor_window.h"
#include "core/ui/menu_command.h"

namespace korrimo {

// A shortcut key: Ctrl (and Shift) with a letter, or a function key alone.
struct Shortcut {
  char letter = 0;   // 'A'..'Z', or 0
  int function = 0;  // 1..12 for F1..F12, or 0
  bool ctrl = false;
  bool shift = false;
  constexpr bool empty() const { return letter == 0 && function == 0; }
};
// "Ctrl+Shift+F", "F3", "" for none: as both toolkits write it.
std::string ShortcutText(const Shortcut& key);

// When an item can be chosen.
enum class Enabling {
  kAlways,
  kAfterLoad,      // disabled at start, enabled by a load, disabled by Close ("&close")
  kWithSelection,  // set each time its menu opens: only while text is selected
};

using MenuHandler = void (*)(AppContext&, EditorWindow&);

struct MenuItem {
  MenuCommand command;
  const char* caption;  // "-" for a separator; "&" marks the access key
  const char* name;     // the control's name (a Qt object name)
  Shortcut shortcut;
  int id;  // the command id of a Win32 menu item
  Enabling enabling;
  MenuHandler handler;  // nullptr: the front end runs it (a window of its own)
};

struct Menu {
  const char* caption;
  const char* name;
  std::span<const MenuItem> items;
};

// The menu bar, left to right.
std::span<const Menu> MainMenus();
// The item of a command, nullptr for kNone; and the item of a Win32 id.
const MenuItem* FindMenuItem(MenuCommand command);
const MenuItem* FindMenuItemById(int id);

// The command ids of the recent-files entries: this plus the entry's index
// (counted from 1); the separator before them has this id itself.
inline constexpr int kRecentFilesBaseId = 1100;

// The shortcut of a command as both front ends' menus show it ("Ctrl+D"),
// "" for none: what a message names after the command.
std::string MenuShortcutText(MenuCommand command);

// Runs the core's command of an item; false when it has none, so that the
// front end runs its own.
bool RunMenuCommand(AppContext& ctx, EditorWindow& w, MenuCommand command);

}  // namespace korrimo
