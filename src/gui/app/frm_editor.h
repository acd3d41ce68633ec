// The main window: the text area that fills it, the menu tree, the change
// rule and closing.  It is the commands' EditorWindow: what each menu item
// does lives in the core (core/editor, core/convert, core/app) or with its
// dialog (dialogs/); this class maps the widgets and events onto them.
#pragma once

#include <QMainWindow>
#include <array>

#include "core/app/app_context.h"
#include "core/ui/editor_window.h"
#include "gui/platform/text_area.h"

class QAction;
class QMenu;

namespace korrimo {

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
  QAction* mnuFileItem(int i) { return mnuFileItem_.at(static_cast<std::size_t>(i)); }
  QAction* mnuFileArray0() { return mnuFileArray0_; }
  QAction* mnuEditItem(int i) { return mnuEditItem_.at(static_cast<std::size_t>(i)); }
  QAction* mnuAuto() { return mnuAuto_; }
  QAction* mnuAutoDir() { return mnuAutoDir_; }
  QAction* mnufilter() { return mnufilter_; }
  QAction* mnuabout() { return mnuabout_; }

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
  QAction* AddItem(QMenu* menu, const QString& objectName, const QString& caption, int index,
                   const QKeySequence& shortcut = {});

  AppContext& ctx_;
  TextArea* txtEdit_ = nullptr;
  QMenu* mnuFile_ = nullptr;
  QMenu* mnuEdit_ = nullptr;
  QMenu* mnuAutotop_ = nullptr;
  std::array<QAction*, 6> mnuFileItem_{};
  QAction* mnuFileArray0_ = nullptr;
  std::array<QAction*, 3> mnuEditItem_{};
  QAction* mnuAuto_ = nullptr;
  QAction* mnuAutoDir_ = nullptr;
  QAction* mnufilter_ = nullptr;
  QAction* mnuabout_ = nullptr;
  // The caption as the bytes set, and as it was shown then: a name that is
  // not UTF-8 would not come back from the shown text.
  std::string captionBytes_;
  QString captionShown_;
};

// The recent-files entry of that index, nullptr when there is none; and the
// file name it holds.
QAction* RecentEntry(frmEditor& w, int index);
std::string RecentEntryName(const QAction* entry);

// The program's icon, shared by its windows.
QIcon ProgramIcon();

}  // namespace korrimo
