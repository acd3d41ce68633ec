// The conversion child on Windows: CreateProcessW, TerminateProcess for the
// kill (as abrupt as SIGKILL: no code of the child runs after it), and the
// peak working set for its memory.
#include "reliability/child_process.h"

#include <windows.h>
#include <psapi.h>

#include <stdexcept>

#include "core/platform/paths.h"
#include "core/platform/wide_text.h"
#include "support/test_support.h"

namespace korrimo::test {
namespace {

// The exit code a killed child gets.
constexpr UINT kKilledCode = 0xC000013A;  // STATUS_CONTROL_C_EXIT, never a normal exit code here

// One argument as the C run-time's parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

ConvertChild::ConvertChild(const std::vector<std::string>& args, const std::string& outputFile)
    : outputFile_(outputFile) {
  // The child is built beside the tests.
  const std::wstring exe = WideFromUtf8(fs::JoinPath(fs::ApplicationDirectory(), KORRIMO_CONVERT_CHILD));
  std::wstring cmd = Quoted(exe);
  for (const std::string& a : args) cmd += L" " + Quoted(WideFromUtf8(a));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = ::CreateFileW(WideFromUtf8(outputFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + outputFile);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL ok = ::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  ::CloseHandle(out);
  if (!ok) throw std::runtime_error("cannot start convert_child");
  ::CloseHandle(pi.hThread);
  process_ = pi.hProcess;
}

ConvertChild::~ConvertChild() {
  if (!ended_) {
    Kill();
    ::WaitForSingleObject(process_, INFINITE);
  }
  ::CloseHandle(process_);
}

void ConvertChild::Kill() {
  if (ended_) return;
  if (::TerminateProcess(process_, kKilledCode)) killedByUs_ = true;
}

bool ConvertChild::Ended() {
  if (!ended_ && ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) ended_ = true;
  return ended_;
}

ChildResult ConvertChild::Wait() {
  ::WaitForSingleObject(process_, INFINITE);
  ended_ = true;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  ChildResult result;
  result.killed = killedByUs_ && code == kKilledCode;
  result.exitCode = result.killed ? -1 : static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS mem{};
  if (::GetProcessMemoryInfo(process_, &mem, sizeof mem)) result.maxRssKiB = static_cast<long>(mem.PeakWorkingSetSize / 1024);
  result.output = ReadBytes(outputFile_);
  return result;
}

ChildResult RunConvertChild(const std::string& autoPath, const std::string& appDir, const std::string& outputFile,
                            const std::string& filter) {
  ConvertChild child({autoPath, appDir, filter}, outputFile);
  return child.Wait();
}

}  // namespace korrimo::test
