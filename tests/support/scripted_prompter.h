// A Prompter for tests: gives prepared answers in order and records every
// interaction.  An interaction without a prepared answer fails the test
// loudly (a plain OK box needs none).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/menu/menu_table.h"
#include "core/ui/prompter.h"

namespace korrimo::test {

struct Shown {
  std::string kind;  // "msgbox", "input", "open", "save", "autopath"
  std::string prompt;
  int style = 0;
  std::string title;  // as given; "" means the default title
  std::string defaultText;
  FileDialogOptions dialog;
  std::string detail;  // a message box's detail text
};

class ScriptedPrompter : public Prompter {
 public:
  // Prepared answers, taken in order.
  std::deque<int> answers;                            // msg::kAnswerYes / kAnswerNo for questions
  std::deque<std::string> inputs;                     // input box answers ("" = cancel)
  std::deque<std::optional<std::string>> fileNames;   // file dialog answers (nullopt = cancel)
  // Runs when the auto-path dialog would open (for example the real dialog).
  std::function<void()> onAutoPathDialog;
  // Runs for each message box before it "closes" (for example to look at the
  // windows while it is open).
  std::function<void(const Shown&)> onMessage;

  // When set, a run that reports progress gets a progress display that calls
  // this for each report; returning false asks the run to stop.
  std::function<bool(int done, int total, const std::string& name)> onProgress;
  // Called while the run waits and says so (without it, waiting goes on);
  // returning false asks the run to stop waiting.
  std::function<bool(const std::string& text)> onWaiting;
  // When set, the display answers while the run works: called as it is
  // polled between reports; returning false asks the run to stop.
  std::function<bool()> onPoll;
  int progressFinished = 0;

  std::vector<Shown> shown;
  // The mailto: URIs handed to the mail program, and whether there is one.
  std::vector<std::string> mailtos;
  bool mailProgram = true;
  bool OpenMailto(const std::string& uri) override {
    mailtos.push_back(uri);
    return mailProgram;
  }

  // The shortcuts the windows' menus show.
  std::string MenuShortcut(MenuCommand command) const override { return MenuShortcutText(command); }

  ProgressSink* BeginProgress(const std::string& title) override {
    if (!onProgress) return nullptr;
    shown.push_back({"progress", title, 0, {}, {}, {}, {}});
    sink_.owner = this;
    return &sink_;
  }

  int MsgBox(const std::string& prompt, int style, const std::string& title, const std::string& detail) override {
    // Field by field: GCC 12 at -O3 takes the braced form's empty members
    // for uninitialised ones (-Wmaybe-uninitialized).
    Shown s;
    s.kind = "msgbox";
    s.prompt = prompt;
    s.style = style;
    s.title = title;
    s.detail = detail;
    shown.push_back(std::move(s));
    if (onMessage) onMessage(shown.back());
    const bool question = IsYesNoStyle(style);
    if (!question) return msg::kAnswerOk;
    if (answers.empty()) throw std::logic_error("unscripted question: " + prompt);
    int a = answers.front();
    answers.pop_front();
    return a;
  }

  std::string InputBox(const std::string& prompt, const std::string& title, const std::string& def) override {
    shown.push_back({"input", prompt, 0, title, def, {}, {}});
    if (inputs.empty()) throw std::logic_error("unscripted input box: " + prompt);
    std::string a = inputs.front();
    inputs.pop_front();
    return a;
  }

  std::optional<std::string> FileDialog(FileDialogAction action, const FileDialogOptions& options) override {
    shown.push_back({action == FileDialogAction::kSave ? "save" : "open", {}, 0, {}, {}, options, {}});
    if (fileNames.empty()) throw std::logic_error("unscripted file dialog");
    auto a = fileNames.front();
    fileNames.pop_front();
    return a;
  }

  void AutoPathDialog() override {
    shown.push_back({"autopath", {}, 0, {}, {}, {}, {}});
    if (onAutoPathDialog) onAutoPathDialog();
  }

  struct Sink : ProgressSink {
    ScriptedPrompter* owner = nullptr;
    bool Report(int done, int total, const std::string& name) override { return owner->onProgress(done, total, name); }
    bool Waiting(const std::string& text) override { return owner->onWaiting ? owner->onWaiting(text) : true; }
    bool Poll() override { return owner->onPoll ? owner->onPoll() : true; }
    bool AnswersWhileBusy() const override { return static_cast<bool>(owner->onPoll); }
    void Finish() override { ++owner->progressFinished; }
  } sink_;

  // Interaction number i (from 0); where there was none, a failure that
  // lists what was asked, and an empty interaction.
  const Shown& Nth(std::size_t i) const {
    if (i < shown.size()) return shown[i];
    std::string asked;
    for (const Shown& s : shown) asked += "\n  " + s.kind + (s.prompt.empty() ? "" : ": " + s.prompt);
    ADD_FAILURE() << "no interaction number " << i << "; " << shown.size() << " so far:" << asked;
    static const Shown kNone{"(none)", {}, 0, {}, {}, {}, {}};
    return kNone;
  }
  // The last interaction, the same way.
  const Shown& Last() const { return Nth(shown.empty() ? 0 : shown.size() - 1); }
  // The prompt and the detail of message box number i (from 0), the same way.
  std::string Message(std::size_t i) const { return NthBox(i).prompt; }
  std::string Detail(std::size_t i) const { return NthBox(i).detail; }
  // The same of the last message box.
  std::string LastMessage() const { return NthBox(LastBox()).prompt; }
  std::string LastDetail() const { return NthBox(LastBox()).detail; }

  // The prompts of the message boxes shown so far.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown)
      if (s.kind == "msgbox") out.push_back(s.prompt);
    return out;
  }
  // The detail texts of the message boxes shown so far, in the same order.
  std::vector<std::string> Details() const {
    std::vector<std::string> out;
    for (const auto& s : shown)
      if (s.kind == "msgbox") out.push_back(s.detail);
    return out;
  }

 private:
  std::size_t LastBox() const {
    const std::size_t n = Messages().size();
    return n == 0 ? 0 : n - 1;
  }
  const Shown& NthBox(std::size_t i) const {
    std::size_t n = 0;
    for (const Shown& s : shown)
      if (s.kind == "msgbox" && n++ == i) return s;
    std::string asked;
    for (const std::string& m : Messages()) asked += "\n  " + m;
    ADD_FAILURE() << "no message box number " << i << "; " << n << " so far:" << asked;
    static const Shown kNone{"(none)", {}, 0, {}, {}, {}, {}};
    return kNone;
  }
};

}  // namespace korrimo::test
