// The main window: the text area that fills it, the menu tree, the change
// rule and closing.  It is the commands' EditorWindow: what each menu item
// does lives in the core (core/editor, core/convert, core/app) or with its
// dialog (dialogs/); this class maps the widgets and events onto them.
#pragma once

#include <QMainWindow>
#include <map>

#include "core/app/app_context.h"
#include "core/menu/menu_table.h"
#include "core/ui/editor_window.h"
#include "gui/platform/text_area.h"

class QAction;
class QMenu;

namespace korrimo {

class FindBox;

class frmEditor : public QMainWindow, public EditorWindow {
  Q_OBJECT
 public:
  // Outer size at start, in twips.
  static constexpr int kWidthTwips = kEditorWidthTwips;
  static constexpr int kHeightTwips = kEditorHeightTwips;

  explicit frmEditor(AppContext& ctx, QWidget* parent = nullptr);

  // Start-up (StartUp): prepares the shared state and reads the settings.
  // Runs before the window is first shown.
  void Load();

  AppContext& ctx() { return ctx_; }
  PostModule& pm() { return ctx_.pm; }
  Prompter& ui() { return *ctx_.ui; }
  TextArea* txtEdit() { return txtEdit_; }

  QMenu* mnuFile() { return mnuFile_; }
  QMenu* mnuEdit() { return mnuEdit_; }
  QMenu* mnuAutotop() { return mnuAutotop_; }
  // The menu item of a command (core/menu/menu_table.h).
  QAction* item(MenuCommand command) const { return items_.at(command); }
  QAction* mnuFileArray0() { return mnuFileArray0_; }
  QAction* mnuAuto() { return item(MenuCommand::kConvert); }
  QAction* mnuAutoDir() { return item(MenuCommand::kAutoDir); }
  QAction* mnufilter() { return item(MenuCommand::kFileFilter); }
  QAction* mnuabout() { return item(MenuCommand::kAbout); }
  // The find box, once Edit > find has opened it; nullptr before.
  FindBox* findBox() { return findBox_; }

 // The commands' port.
  std::string Text() const override;
  void SetText(std::string_view bytes) override;
  std::string SelText() const override;
  std::size_t SelLength() const override;
  bool ReplaceSelection(std::string_view bytes) override;
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  void EnableClose(bool on) override;
  void EnableCutAndCopy(bool on) override;
  void ShowRecentSeparator() override;
  void AddRecentEntry(int index, const std::string& name) override;
  void ShowLineAtTop(std::size_t line) override;
  std::size_t CaretLine() const override;
  bool ReplaceLine(std::size_t line, std::string_view bytes) override;
  bool PutOnClipboard(const std::string& bytes) override;
  std::optional<std::string> ClipboardText() override;
  void RequestClose() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildMenus();
  // Runs a menu item's command: the core's, or a window of this front end.
  void Run(MenuCommand command);
  void EnableWhere(Enabling rule, bool on);

  AppContext& ctx_;
  TextArea* txtEdit_ = nullptr;
  QMenu* mnuFile_ = nullptr;
  QMenu* mnuEdit_ = nullptr;
  QMenu* mnuAutotop_ = nullptr;
  std::map<MenuCommand, QAction*> items_;
  QAction* mnuFileArray0_ = nullptr;
  FindBox* findBox_ = nullptr;
  // The caption as the bytes set, and as it was shown then: a name that is
  // not UTF-8 would not come back from the shown text.
  std::string captionBytes_;
  QString captionShown_;
};

// The recent-files entry of that index, nullptr when there is none; and the
// file name it holds.
QAction* RecentEntry(frmEditor& w, int index);
std::string RecentEntryName(const QAction* entry);

}  // namespace korrimo
