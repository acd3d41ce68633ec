// The auto-path dialog: the user picks a file system and a directory, sees
// its files, and confirms; the directory becomes the auto-path and is stored
// under "path" in the settings file.  The handlers are the core's
// (Form1Logic); this window maps its controls and events onto them.
#pragma once

#include <QDialog>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "core/dialogs/form1_logic.h"
#include "core/ui/dialog_layouts.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace korrimo {
struct AppContext;

// The directory list: the way from "/" down to its path, each step one level
// further in, then the subdirectories of its path.  Opening an entry (a
// double-click, or Enter on the current one) asks for that directory to become
// the path; merely selecting one changes nothing.
class DirListBox : public QTreeWidget {
  Q_OBJECT
 public:
  explicit DirListBox(QWidget* parent = nullptr);
  // The path of the chosen entry.
  const std::string& Path() const { return path_; }
  // Shows the entries with the one at chosen selected; its path becomes the
  // path.
  void Show(const std::vector<DirListEntry>& entries, std::size_t chosen);
  // Selects the entry at index of those shown.
  void SelectEntry(std::size_t index);
  // The item that shows the directory dir, or nullptr.
  QTreeWidgetItem* ItemFor(const std::string& dir) const;
  static std::string ItemPath(const QTreeWidgetItem* item);

 signals:
  void OpenRequested(const QByteArray& dir);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  // Entries are never folded, so no branch marks are drawn.
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

 private:
  std::string path_;
  std::vector<QTreeWidgetItem*> items_;  // the entries' items, in their order
};

class Form1 : public QDialog, private Form1View {
  Q_OBJECT
 public:
  // The window's place and outer size, in twips.
  static constexpr int kLeft = layout::form1::kWindow.left, kTop = layout::form1::kWindow.top,
                       kWidth = layout::form1::kWindow.width, kHeight = layout::form1::kWindow.height;

  Form1(AppContext& ctx, QWidget* parent = nullptr);

  // The Load event: opens the directory list at the auto-path.
  void Load();

  QLabel* Label(int i) const;  // Label1 .. Label6
  QComboBox* Drive1() const { return drive1_; }
  DirListBox* Dir1() const { return dir1_; }
  QListWidget* File1() const { return file1_; }
  QPushButton* Command1() const { return command1_; }
  QPushButton* Command2() const { return command2_; }
  // The path of the dialog's file list, the one that "&ok" stores.
  const std::string& FilePath() const { return logic_.File1Path(); }
  // The mount points Drive1 lists, in its order.
  const std::vector<std::string>& Drives() const { return logic_.Drives(); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // What the handlers show in the controls.
  // Its own place, counted from the top left of its owner's screen.
  void MoveToOwnPlace();
  void ShowDrives(const std::vector<std::string>& drives, std::size_t index) override;
  void SelectDrive(std::size_t index) override;
  void ShowDirList(const std::vector<DirListEntry>& entries, std::size_t chosen) override;
  void SelectDirEntry(std::size_t index) override;
  void ShowFiles(const std::vector<std::string>& names) override;
  void ShowLabel4(const std::string& shown, const std::string& path) override;
  void Close(bool accepted) override;
  QLabel* AddLabel(const layout::Control& label);

  Form1Logic logic_;
  std::vector<QLabel*> labels_;  // Label1 .. Label6 by number
  QComboBox* drive1_ = nullptr;
  DirListBox* dir1_ = nullptr;
  QListWidget* file1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
};

// Opens the auto-path dialog modally over parent and returns when it closes.
void OpenAutoPathDialog(AppContext& ctx, QWidget* parent);
}  // namespace korrimo
