/*
 * Turns layout measures in twips into pixel positions, and bytes into control text and back. The
 * functions that place top-level windows set a position first and then let KeepOnScreen correct it
 * against the work area of the owner's monitor. FitLabels works out new rectangles in memory and
 * moves the controls at its end, while GrowToChildren reads their real positions, so it takes in
 * the growth of labels when it is called after FitLabels. The screen's dpi and the fonts made so
 * far are kept between calls.
 */
#include "win32/win_ui.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/editor/shown_document.h"
#include "core/ui/screen_fit.h"

namespace korrimo::win {

// The dpi is read on the first call and kept for the life of the process. MulDiv rounds to the
// nearest pixel: 1000 twips at 96 dpi are 66.67, so 67.
int TwipsToPixels(int twips) {
  static const int dpi = [] {
    HDC dc = GetDC(nullptr);
    const int d = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return d > 0 ? d : 96;
  }();
  return MulDiv(twips, dpi, 1440);
}

// The four measures are rounded separately, so a right edge can be a pixel off its converted sum:
// at 96 dpi left 22 and width 22 give 1 + 1, while 44 twips give 3.
void PlaceTwips(HWND control, int left, int top, int width, int height) {
  MoveWindow(control, TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height), TRUE);
}

namespace {
// The monitor of the window's owner (the main window), else its own.
MONITORINFO OwnersMonitor(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : window, MONITOR_DEFAULTTONEAREST), &mi)) {
    // Without monitor data the primary screen stands in for both areas, so callers get a usable
    // rectangle either way.
    mi.rcMonitor = mi.rcWork = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return mi;
}
}  // namespace

void KeepOnScreen(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  const RECT a = OwnersMonitor(window).rcWork;
  // FitOnScreen takes left, top, width and height, not the right and bottom edges of a RECT.
  const ScreenRect at = FitOnScreen({r.left, r.top, r.right - r.left, r.bottom - r.top},
                                    {a.left, a.top, a.right - a.left, a.bottom - a.top});
  if (at.left != r.left || at.top != r.top)
    SetWindowPos(window, nullptr, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SizeCentred(HWND window, int widthTwips, int heightTwips) {
  const int w = TwipsToPixels(widthTwips), h = TwipsToPixels(heightTwips);
  // Centred on the whole monitor, taskbar included; the work area counts only in KeepOnScreen. On
  // a monitor 1920 wide from 0, a window 400 wide starts at 960 - 200 = 760.
  const RECT m = OwnersMonitor(window).rcMonitor;
  const int sw = m.right - m.left, sh = m.bottom - m.top;
  SetWindowPos(window, nullptr, m.left + sw / 2 - w / 2, m.top + sh / 2 - h / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  KeepOnScreen(window);
}

void SizeAt(HWND window, int leftTwips, int topTwips, int widthTwips, int heightTwips) {
  // The place is counted from the top left of the owner's monitor.
  const RECT m = OwnersMonitor(window).rcMonitor;
  SetWindowPos(window, nullptr, m.left + TwipsToPixels(leftTwips), m.top + TwipsToPixels(topTwips),
               TwipsToPixels(widthTwips), TwipsToPixels(heightTwips), SWP_NOZORDER | SWP_NOACTIVATE);
  KeepOnScreen(window);
}

namespace {
// Widens the RECT behind l to the farthest right and bottom edges met. Visibility is not tested,
// so hidden controls count too.
BOOL CALLBACK Extent(HWND child, LPARAM l) {
  auto* r = reinterpret_cast<RECT*>(l);
  RECT c{};
  GetWindowRect(child, &c);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&c), 2);
  r->right = std::max(r->right, c.right);
  r->bottom = std::max(r->bottom, c.bottom);
  return TRUE;
}
}  // namespace

namespace {
struct Placed {
  HWND h;
  RECT r;  // in the parent's client area
  bool label, frame;
};
BOOL CALLBACK CollectChild(HWND child, LPARAM l) {
  auto* all = reinterpret_cast<std::vector<Placed>*>(l);
  // The control's own style bit is tested, because IsWindowVisible would also be false while the
  // parent window is still hidden.
  if ((GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) == 0) return TRUE;
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  wchar_t cls[16] = {};
  GetClassNameW(child, cls, 16);
  const bool isStatic = lstrcmpiW(cls, L"Static") == 0;
  // SS_LEFT is 0, so these bits say something only together with the class test: a control of
  // another class can have them clear too.
  const LONG kind = GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK;
  all->push_back({child, r, isStatic && kind == SS_LEFT, isStatic && (kind == SS_BLACKFRAME || kind == SS_GRAYFRAME)});
  return TRUE;
}

// The height a label's text takes at its width, one line at least.
int TextHeight(HWND label, int width) {
  const std::wstring text = WindowText(label);
  HDC dc = GetDC(label);
  auto* font = reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0));
  // With no font set, the control draws in the system font, which a fresh DC already holds.
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  RECT r{0, 0, width, 0};
  // DT_CALCRECT draws nothing and extends the rectangle's bottom to fit the wrapped lines. Without
  // DT_NOPREFIX an ampersand is taken as a mnemonic mark and adds no width.
  const UINT flags = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS |
                     ((GetWindowLongW(label, GWL_STYLE) & SS_NOPREFIX) ? DT_NOPREFIX : 0);
  if (!text.empty()) DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
  if (old) SelectObject(dc, old);
  ReleaseDC(label, dc);
  return std::max<int>(r.bottom, tm.tmHeight);
}
}  // namespace

void FitLabels(HWND window) {
  std::vector<Placed> all;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&all));
  // EnumChildWindows also reports children of children, whose rectangles lie in another client
  // area and cannot be compared with these.
  std::erase_if(all, [&](const Placed& p) { return GetParent(p.h) != window; });
  // Inside a frame, off its edges.
  for (Placed& p : all) {
    if (!p.label) continue;
    for (const Placed& f : all) {
      if (!f.frame || p.r.left < f.r.left || p.r.right > f.r.right || p.r.top < f.r.top || p.r.bottom > f.r.bottom)
        continue;
      // A label and frame both spanning 10 to 200 leave the label 11 to 199. This comes before
      // measuring, since a narrower label may need more lines.
      p.r.left = std::max(p.r.left, f.r.left + 1);
      p.r.top = std::max(p.r.top, f.r.top + 1);
      p.r.right = std::min(p.r.right, f.r.right - 1);
      p.r.bottom = std::min(p.r.bottom, f.r.bottom - 1);
    }
  }
  std::vector<std::size_t> labels;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].label) labels.push_back(i);
  // From top to bottom, so that a lower label is handled with the shifts of those above it already
  // in its rectangle.
  std::stable_sort(labels.begin(), labels.end(),
                   [&](std::size_t a, std::size_t b) { return all[a].r.top < all[b].r.top; });
  for (std::size_t i : labels) {
    RECT& r = all[i].r;
    const int need = TextHeight(all[i].h, r.right - r.left), has = r.bottom - r.top;
    if (need > has) {
      const int grow = need - has;
      for (std::size_t j = 0; j < all.size(); ++j) {
        RECT& o = all[j].r;
        if (j == i) continue;
        // Below it: what starts below its box, or what starts within it
        // beside its text's lines and would be under the text that grows.
        const bool beside = o.left < r.right && o.right > r.left;
        // A label from 100 to 113 that needs 26 grows by 13: a control at 120 moves to 133, one at
        // 110 that overlaps it sideways moves to 126, and a frame from 90 to 150 ends at 163.
        // These tests need the old r.bottom, which is therefore changed only after the loop.
        if (o.top >= r.bottom) {
          OffsetRect(&o, 0, grow);
        } else if (beside && o.top > r.top && o.top < r.top + need) {
          OffsetRect(&o, 0, r.top + need - o.top);
        } else if (all[j].frame && o.top <= r.top && o.bottom >= r.bottom) {
          o.bottom += grow;
        }
      }
    }
    // Also shortens a label with room to spare; nothing below it is pulled up.
    r.bottom = r.top + need;
  }
  for (const Placed& p : all)
    MoveWindow(p.h, p.r.left, p.r.top, p.r.right - p.r.left, p.r.bottom - p.r.top, TRUE);
}

void GrowToChildren(HWND window) {
  RECT need{0, 0, 0, 0}, client{}, outer{};
  EnumChildWindows(window, Extent, reinterpret_cast<LPARAM>(&need));
  GetClientRect(window, &client);
  // One pixel is kept free past the farthest control: a client width of 300 and a control ending
  // at 310 give dx = 11. Adding this to the outer size leaves the borders and title bar as they
  // are.
  const int dx = std::max(0L, need.right + 1 - client.right), dy = std::max(0L, need.bottom + 1 - client.bottom);
  if (dx == 0 && dy == 0) return;
  GetWindowRect(window, &outer);
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + dx, outer.bottom - outer.top + dy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentreOnScreen(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // These metrics are the primary monitor's, whose top left is 0, 0.
  SetWindowPos(window, nullptr, GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A window larger than the screen, centred, would start off its left or
  // top edge, title bar and all.
  KeepOnScreen(window);
}

void CentreOnOwner(HWND window) {
  RECT r{}, o{};
  GetWindowRect(window, &r);
  HWND owner = GetWindow(window, GW_OWNER);
  if (owner) {
    GetWindowRect(owner, &o);
  } else {
    // A window without an owner is centred on the primary screen.
    o = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  const int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(window, nullptr, (o.left + o.right) / 2 - w / 2, (o.top + o.bottom) / 2 - h / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  KeepOnScreen(window);
}

// Callers with the same family and size share one handle, so none of them may delete it.
HFONT NamedFont(const wchar_t* family, double points) {
  static std::map<std::pair<std::wstring, int>, HFONT> fonts;
  // Whole hundredths make an exact key: 8.25 points become 825.
  const int hundredths = static_cast<int>(points * 100 + 0.5);
  auto key = std::make_pair(std::wstring(family), hundredths);
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  // Where the named font is missing, one of the same kind: fixed-width for
  // Courier New, sans for the others.
  const BYTE kind = lstrcmpiW(family, L"Courier New") == 0 ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS;
  // A negative height asks for the character height without internal leading: 825 at 96 dpi gives
  // -11.
  HFONT f = CreateFontW(-MulDiv(hundredths, dpi, 7200), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, kind, family);
  fonts.emplace(key, f);
  return f;
}

std::wstring Display(std::string_view bytes) {
  // Line ends of a message are shown as line breaks.
  const std::u16string u = editor::ShowBytes(bytes, editor::WidgetBreaks::kCrLf);
  // wchar_t is a UTF-16 unit on Windows, so the units are copied one to one.
  return std::wstring(u.begin(), u.end());
}

std::string FromWide(std::wstring_view text) {
  const std::u16string u(text.begin(), text.end());
  return EncodeFromDisplay(u);
}

std::wstring WindowText(HWND window) {
  const int n = GetWindowTextLengthW(window);
  // One more than the length, for the terminating NUL. The reported length can exceed the real
  // one, so the text is cut to what was copied, and to nothing on failure.
  std::wstring s(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(window, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return s;
}

HWND AddChild(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id, int left, int top,
              int width, int height, HFONT font) {
  HWND h = CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, TwipsToPixels(left),
                           TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height), parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  // A new control uses the system font until it is sent another.
  if (h && font) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return h;
}

}  // namespace korrimo::win
