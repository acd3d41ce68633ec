// A save of a document killed (SIGKILL) at each of its system calls in turn,
// placed by the fault hook, which kills the process in front of the call;
// then the document is opened as the user would.  The file holds the whole
// old text or the whole new one; a copy the save left that holds the new
// text is named in one message and kept, and one that holds nothing new is
// removed unasked.  The next start tells of those in the program's folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/app/start_up.h"
#include "core/editor/document.h"
#include "core/editor/document_commands.h"
#include "core/platform/fault_hook.h"
#include "core/platform/file_writing.h"
#include "core/platform/paths.h"
#include "reliability/submissions.h"
#include "support/fake_editor_window.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

struct Call {
  fs::SysOp op;
  std::string path;
};

// The system calls a save of bytes as name makes, in their order.
std::vector<Call> CallsOfASave(const std::string& name, const std::string& bytes) {
  std::vector<Call> calls;
  test::FaultHookGuard faults([&](fs::SysOp op, const std::string& path) {
    calls.push_back({op, path});
    return 0;
  });
  editor::WriteDocumentFile(name, bytes);
  faults.Clear();
  return calls;
}

// Saves bytes as name in a child process that is killed in front of its
// system call number `at`; true when it was killed there.
bool SaveKilledAt(const std::string& name, const std::string& bytes, std::size_t at) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::size_t n = 0;
    test::FaultHookGuard faults([&](fs::SysOp, const std::string&) {
      if (n++ == at) ::raise(SIGKILL);
      return 0;
    });
    try {
      editor::WriteDocumentFile(name, bytes);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::string> CopiesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const fs::SaveCopy& c : fs::SaveCopiesIn(dir)) out.push_back(c.path);
  return out;
}

TEST(InterruptedSave, AKillAtEachStepLeavesAWholeFileAndTheNextOpenTellsOfTheCopyWithTheNewText) {
  const std::string oldText = "the old text, longer than the new one\r\nwith two lines\r\n";
  const std::string newText = "the new text\r\n";
  // The ordinary save (a new file renamed over the old one), and the save
  // into the file itself of a file with a second name.
  for (bool secondName : {false, true}) {
    TempDir dir;
    const std::string doc = dir / "letter.txt";
    WriteBytes(doc, oldText);
    if (secondName) {
      ASSERT_EQ(::link(doc.c_str(), (dir / "second.txt").c_str()), 0);
    }
    const std::vector<Call> calls = CallsOfASave(doc, newText);
    ASSERT_GT(calls.size(), 5u);
    int told = 0;
    for (std::size_t at = 0; at < calls.size(); ++at) {
      SCOPED_TRACE(std::string(secondName ? "second name: " : "ordinary: ") + "killed in front of call " +
                   std::to_string(at) + " (op " + std::to_string(static_cast<int>(calls[at].op)) + " on " +
                   calls[at].path + ")");
      WriteBytes(doc, oldText);
      ASSERT_TRUE(CopiesIn(dir.path()).empty());
      ASSERT_TRUE(SaveKilledAt(doc, newText, at));
      const std::string after = ReadBytes(doc);
      const std::vector<std::string> copies = CopiesIn(dir.path());
      ASSERT_LE(copies.size(), 1u);
      const bool newInCopy = copies.size() == 1 && ReadBytes(copies[0]) == newText;
      if (after != newText) {
        // Whole, or cut in the middle of a write into itself: then the whole
        // new text is in the copy.
        EXPECT_TRUE(after == oldText || newInCopy) << after;
      }

      AppContext ctx;
      ScriptedPrompter prompter;
      FakeEditorWindow w(ctx);
      ctx.ui = &prompter;
      ctx.pm.CurrentFile = doc;
      ASSERT_EQ(OpenDocument(ctx, w, doc), OpenResult::kLoaded);
      if (newInCopy && after != newText) {
        ++told;
        EXPECT_EQ(prompter.Messages(), std::vector<std::string>{"A save of " + doc +
                                                                " was interrupted; its text is in " + copies[0] +
                                                                "."});
        EXPECT_EQ(prompter.Last().style, msg::kExclamation);
        EXPECT_EQ(prompter.LastDetail().rfind("The copy was written ", 0), 0u) << prompter.LastDetail();
        EXPECT_EQ(CopiesIn(dir.path()), copies);  // kept: the user decides
        EXPECT_EQ(ReadBytes(copies[0]), newText);
        // The next start tells of it as well.
        AppContext next;
        ScriptedPrompter nextPrompter;
        next.ui = &nextPrompter;
        next.pm.AppDir = dir.path();
        StartUp(next);
        TellOfInterruptedSavesAtStart(next);
        EXPECT_NE(std::find(nextPrompter.Messages().begin(), nextPrompter.Messages().end(),
                            "A save of " + doc + " was interrupted; its text is in " + copies[0] + "."),
                  nextPrompter.Messages().end());
        std::remove(copies[0].c_str());
      } else {
        // A copy that holds nothing the file lacks goes unasked.
        EXPECT_TRUE(prompter.Messages().empty());
        EXPECT_TRUE(CopiesIn(dir.path()).empty());
      }
    }
    // Kills between the copy's write and the rename (or the end of the write
    // into the file) were told of.
    EXPECT_GT(told, 0);
  }
}

}  // namespace
}  // namespace korrimo::test
