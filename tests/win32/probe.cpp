// Reads the state of the running program's windows for the tests, through
// WM_GETTEXT and the window list, and prints it as UTF-8 on a binary
// standard output:
//   korrimo-probe title            the main window's caption
//   korrimo-probe text             the text area's whole text
//   korrimo-probe windows          "class<TAB>caption" of each visible top-level window of the program
//   korrimo-probe dialog CAPTION   the texts of the controls of the window with that caption, one a line
//   korrimo-probe menu INDEX       "state<TAB>caption" of each item of the main menu's INDEX-th menu
//   korrimo-probe selection        the text area's selection as "start end"
//   korrimo-probe foreground       the caption of the foreground window
//   korrimo-probe handle CAPTION   the handle of the window with that caption
//   korrimo-probe focus CAPTION    the text of the control that has the focus in that window's thread
//   korrimo-probe place CAPTION TEXT  the screen point "x y" at the middle of that window's control with that text
//   korrimo-probe close CAPTION    what the close box sends (WM_SYSCOMMAND SC_CLOSE), then WM_CLOSE, to that
//                                  window; returns once it has handled both
//   korrimo-probe rect CAPTION     "left top right bottom" of the window with that caption, then those of the
//                                  work area of the monitor it is on, on a line of their own
//   korrimo-probe fits CAPTION     each visible control of that window measured against its rectangle by
//                                  the program itself, where the controls' fonts are (src/win32/win_fits.h):
//                                  "cut<TAB>id<TAB>class<TAB>what" for each that does not fit, then
//                                  "measured N controls at D dpi"
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring Wide(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  if (!w.empty()) w.pop_back();
  return w;
}

std::wstring Text(HWND h) {
  const auto n = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::wstring s(static_cast<std::size_t>(n) + 1, L'\0');
  const auto got = SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<std::size_t>(got));
  return s;
}

std::wstring ClassOf(HWND h) {
  wchar_t c[64] = {};
  GetClassNameW(h, c, 64);
  return c;
}

void Out(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

HWND Main() { return FindWindowW(L"frmEditor", nullptr); }

struct Windows {
  DWORD pid;
  std::vector<HWND> found;
};
BOOL CALLBACK Collect(HWND h, LPARAM l) {
  auto* w = reinterpret_cast<Windows*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == w->pid && IsWindowVisible(h)) w->found.push_back(h);
  return TRUE;
}
BOOL CALLBACK Child(HWND h, LPARAM l) {
  reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

// The program's report of a window's fits comes back as WM_COPYDATA to a
// window of the probe's own, while the request is still being sent.
constexpr ULONG_PTR kFitsRequest = 0x4B464954;  // "KFIT", as src/win32/win_fits.h
std::string g_reply;
LRESULT CALLBACK ReplyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
    if (data->dwData == kFitsRequest) g_reply.assign(static_cast<const char*>(data->lpData), data->cbData);
    return TRUE;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  // The test's mailto: handler: writes the URI it was started with into a
  // file (a new name, renamed into place once whole).
  if (cmd == "record" && argc > 3) {
    const std::string part = std::string(argv[2]) + ".new";
    FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return 5;
    std::fputs(argv[3], f);
    std::fclose(f);
    return MoveFileExA(part.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
  }
  // Holds a file open as a spreadsheet does (no sharing) until killed; says
  // "held" once it does.
  if (cmd == "hold" && argc > 2) {
    HANDLE h = CreateFileW(Wide(argv[2]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 7;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    for (;;) Sleep(1000);
  }
  HWND main = Main();
  if (!main) return 3;
  if (cmd == "title") {
    Out(Utf8(Text(main)));
  } else if (cmd == "text") {
    Out(Utf8(Text(GetDlgItem(main, 10))));
  } else if (cmd == "selection") {
    DWORD s = 0, e = 0;
    SendMessageW(GetDlgItem(main, 10), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    std::printf("%lu %lu", static_cast<unsigned long>(s), static_cast<unsigned long>(e));
  } else if (cmd == "windows") {
    Windows w{0, {}};
    GetWindowThreadProcessId(main, &w.pid);
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&w));
    for (HWND h : w.found) Out(Utf8(ClassOf(h)) + "\t" + Utf8(Text(h)) + (IsWindowEnabled(h) ? "" : "\t(disabled)") + "\n");
  } else if (cmd == "dialog" && argc > 2) {
    HWND d = FindWindowW(nullptr, Wide(argv[2]).c_str());
    if (!d) return 4;
    std::vector<HWND> children;
    EnumChildWindows(d, Child, reinterpret_cast<LPARAM>(&children));
    for (HWND c : children) {
      if (ClassOf(c) == L"ListBox") {
        const auto n = SendMessageW(c, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
          const auto len = SendMessageW(c, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
          std::wstring s(static_cast<std::size_t>(len) + 1, L'\0');
          SendMessageW(c, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
          s.resize(static_cast<std::size_t>(len));
          Out("list" + std::to_string(GetDlgCtrlID(c)) + ": " + Utf8(s) + "\n");
        }
      } else {
        Out(Utf8(Text(c)) + "\n");
      }
    }
  } else if (cmd == "foreground") {
    Out(Utf8(Text(GetForegroundWindow())));
  } else if ((cmd == "handle" || cmd == "focus" || cmd == "close") && argc > 2) {
    HWND d = FindWindowW(nullptr, Wide(argv[2]).c_str());
    if (!d) return 4;
    if (cmd == "handle") {
      std::printf("%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(d)));
    } else if (cmd == "focus") {
      GUITHREADINFO gui{};
      gui.cbSize = sizeof gui;
      if (!GetGUIThreadInfo(GetWindowThreadProcessId(d, nullptr), &gui) || !gui.hwndFocus) return 5;
      Out(Utf8(Text(gui.hwndFocus)));
    } else {
      SendMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
      if (IsWindow(d)) SendMessageW(d, WM_CLOSE, 0, 0);
    }
  } else if (cmd == "place" && argc > 3) {
    HWND d = FindWindowW(nullptr, Wide(argv[2]).c_str());
    if (!d) return 4;
    std::vector<HWND> children;
    EnumChildWindows(d, Child, reinterpret_cast<LPARAM>(&children));
    for (HWND c : children) {
      if (Text(c) != Wide(argv[3]) || !IsWindowVisible(c)) continue;
      RECT r{};
      GetWindowRect(c, &r);
      std::printf("%ld %ld", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return 0;
    }
    return 5;
  } else if (cmd == "rect" && argc > 2) {
    HWND d = FindWindowW(nullptr, Wide(argv[2]).c_str());
    if (!d) return 4;
    RECT r{};
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetWindowRect(d, &r) || !GetMonitorInfoW(MonitorFromWindow(d, MONITOR_DEFAULTTONEAREST), &mi)) return 5;
    std::printf("%ld %ld %ld %ld\n%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom, mi.rcWork.left, mi.rcWork.top,
                mi.rcWork.right, mi.rcWork.bottom);
  } else if (cmd == "fits" && argc > 2) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ReplyProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KorrimoProbeReply";
    RegisterClassW(&wc);
    HWND reply = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    std::wstring caption = Wide(argv[2]);
    COPYDATASTRUCT request{kFitsRequest, static_cast<DWORD>((caption.size() + 1) * sizeof(wchar_t)), caption.data()};
    DWORD_PTR answered = 0;
    if (!SendMessageTimeoutW(main, WM_COPYDATA, reinterpret_cast<WPARAM>(reply), reinterpret_cast<LPARAM>(&request),
                             SMTO_NORMAL, 20000, &answered) ||
        !answered || g_reply.empty())
      return 4;
    Out(g_reply);
  } else if (cmd == "menu" && argc > 2) {
    HMENU m = GetSubMenu(GetMenu(main), std::atoi(argv[2]));
    if (!m) return 4;
    for (int i = 0; i < GetMenuItemCount(m); ++i) {
      wchar_t buf[1024] = {};
      MENUITEMINFOW mi{};
      mi.cbSize = sizeof mi;
      mi.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
      mi.dwTypeData = buf;
      mi.cch = 1023;
      GetMenuItemInfoW(m, static_cast<UINT>(i), TRUE, &mi);
      const char* state = (mi.fType & MFT_SEPARATOR) ? "separator" : (mi.fState & MFS_GRAYED) ? "disabled" : "enabled";
      Out(std::string(state) + "\t" + Utf8(buf) + "\n");
    }
  } else {
    return 2;
  }
  return 0;
}
