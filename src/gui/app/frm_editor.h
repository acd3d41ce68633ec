// The main window: the text area that fills it, the menu tree, start-up,
// the change rule and closing.  What each menu item does lives with its
// subsystem (editor/, convert/, dialogs/); this class only wires them.
#pragma once

#include <QMainWindow>
#include <array>

#include "gui/app/app_context.h"
#include "gui/platform/text_area.h"

class QAction;
class QMenu;

namespace korrimo {

class frmEditor : public QMainWindow {
  Q_OBJECT
 public:
  // Outer size at start, in twips.
  static constexpr int kWidthTwips = 7695;
  static constexpr int kHeightTwips = 6780;

  explicit frmEditor(AppContext& ctx, QWidget* parent = nullptr);

  // Start-up: prepares the shared state and reads the settings.  Runs before
  // the window is first shown.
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
};

// The program's icon, shared by its windows.
QIcon ProgramIcon();

}  // namespace korrimo
