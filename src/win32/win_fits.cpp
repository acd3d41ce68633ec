/*
 * Reports which controls of a window cut off their contents or lie over one another, measured on
 * the live window. FitsProc, hooked to the main window, receives a caption by WM_COPYDATA, finds
 * this thread's visible window with it and sends back what FitsReport wrote. FitsReport takes the
 * visible direct children, tests each alone with Cut, then compares what each one draws (Drawn)
 * with what the others paint over (Covering). All overlap tests use the window's client
 * coordinates.
 */
#include "win32/win_fits.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace korrimo::win {
namespace {

// Width by height: a rectangle from 10,20 to 110,45 gives "100x25".
std::string Size(const RECT& r) { return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top); }

// A name longer than 63 characters is cut, and a failed call leaves the zeroed buffer, so the
// result is empty.
std::wstring ClassOf(HWND h) {
  wchar_t c[64] = {};
  GetClassNameW(h, c, 64);
  return c;
}

// Draws nothing: the rectangle a text takes in the control's font, the
// width given (DT_CALCRECT), and the font's line height.
struct Measured {
  // Starts at 0,0, so right and bottom are the width and height needed. For an empty text it keeps
  // the given width and a height of 0.
  RECT rect;
  int lineHeight;
};
// With DT_WORDBREAK the text wraps at width and the rectangle grows downwards, and it gets wider
// than width if a single word does not fit. With DT_SINGLELINE the right edge is the text's full
// width.
Measured Measure(HWND control, const std::wstring& text, int width, UINT flags) {
  HDC dc = GetDC(control);
  auto* font = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
  // A control without a font of its own draws in the system font, which a fresh device context
  // already has selected.
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  Measured m{{0, 0, width, 0}, 0};
  if (!text.empty()) DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &m.rect, flags | DT_CALCRECT);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  m.lineHeight = tm.tmHeight;
  if (old) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return m;
}

std::wstring ItemText(HWND list, WPARAM i, UINT lengthMsg, UINT textMsg) {
  const auto len = SendMessageW(list, lengthMsg, i, 0);
  // Covers both an empty line and the negative error value, which must not become a buffer size.
  if (len <= 0) return {};
  // The length leaves out the closing zero that the control writes, so there is room for one more,
  // cut off again below.
  std::wstring s(static_cast<std::size_t>(len) + 1, L'\0');
  SendMessageW(list, textMsg, i, reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<std::size_t>(len));
  return s;
}

// What of one control does not fit: its place in the window, its text as
// the control draws it, a list's lines.
std::vector<std::string> Cut(HWND window, HWND c) {
  std::vector<std::string> cut;
  RECT client{}, outer{}, place{};
  GetClientRect(c, &client);
  GetClientRect(window, &outer);
  GetWindowRect(c, &place);
  // Turns both corners from screen into client coordinates. In a client area 300 wide, a control
  // at 250 that is 60 wide ends at 310 and is reported.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
  if (place.left < 0 || place.top < 0 || place.right > outer.right || place.bottom > outer.bottom)
    cut.push_back("reaches out of the window: at " + std::to_string(place.left) + "," + std::to_string(place.top) +
                  " " + Size(place) + " in " + Size(outer));
  const std::wstring cls = ClassOf(c), text = WindowText(c);
  const LONG style = GetWindowLongW(c, GWL_STYLE);
  const int w = client.right, h = client.bottom;
  if (lstrcmpiW(cls.c_str(), L"Static") == 0) {
    const LONG kind = style & SS_TYPEMASK;
    // Pictures and frames have no text to measure. Returning cut keeps a finding about the
    // control's place.
    if (text.empty() || (kind != SS_LEFT && kind != SS_CENTER && kind != SS_RIGHT && kind != SS_LEFTNOWORDWRAP))
      return cut;
    UINT flags = DT_EXPANDTABS | (kind == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK);
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
    const Measured need = Measure(c, text, w, flags);
    // Too wide means a word or an unwrapped line does not fit; too high means too many lines. A
    // label of 100x13 whose text wraps to two lines of 13 needs 26 and is reported.
    if (need.rect.right > w || need.rect.bottom > h)
      cut.push_back("text needs " + Size(need.rect) + ", has " + Size(client) + ": " + FromWide(text));
  } else if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
    const LONG kind = style & BS_TYPEMASK;
    if (text.empty() || (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON)) return cut;
    // The text inside the button's edges and its focus rectangle.
    const Measured need = Measure(c, text, w, DT_SINGLELINE);
    // With a system edge of 2 pixels this is 6. The width needs it on both sides and the height
    // once in all, so a text of 60x13 asks for a button of at least 72x19.
    const int edge = 2 * (GetSystemMetrics(SM_CXEDGE) + 1);
    if (need.rect.right + 2 * edge > w || need.rect.bottom + edge > h)
      cut.push_back("text needs " + Size(need.rect) + " inside its edges, has " + Size(client) + ": " +
                    FromWide(text));
  } else if (lstrcmpiW(cls.c_str(), L"Edit") == 0) {
    // The empty text is enough here, as what counts is the font's line height. Fields of several
    // lines are not judged.
    const Measured line = Measure(c, L"", w, 0);
    if ((style & ES_MULTILINE) == 0 && line.lineHeight > h)
      cut.push_back("a line is " + std::to_string(line.lineHeight) + " high, the field " + std::to_string(h));
  } else if (lstrcmpiW(cls.c_str(), L"ListBox") == 0) {
    // Each line as high as its text (and an owner-drawn one's icon).
    const auto items = SendMessageW(c, LB_GETCOUNT, 0, 0);
    // An error count of -1 runs the loop no times.
    for (LRESULT i = 0; i < items; ++i) {
      const auto at = static_cast<WPARAM>(i);
      const int itemHeight = static_cast<int>(SendMessageW(c, LB_GETITEMHEIGHT, at, 0));
      // The height alone is compared below; a line wider than the list is not reported.
      const Measured need = Measure(c, ItemText(c, at, LB_GETTEXTLEN, LB_GETTEXT), w, DT_SINGLELINE | DT_NOPREFIX);
      int needed = std::max<int>(need.lineHeight, need.rect.bottom);
      // An owner-drawn line shows a small icon too.
      if (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))
        needed = std::max(needed, GetSystemMetrics(SM_CYSMICON));
      if (needed > itemHeight)
        cut.push_back("line " + std::to_string(i) + " needs " + std::to_string(needed) + " of " +
                      std::to_string(itemHeight));
    }
  } else if (lstrcmpiW(cls.c_str(), L"ComboBox") == 0) {
    // Item -1 asks for the height of the selection field, not of a line in the drop-down list.
    const int field = static_cast<int>(SendMessageW(c, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    const Measured line = Measure(c, L"", w, 0);
    if (line.lineHeight > field)
      cut.push_back("a line is " + std::to_string(line.lineHeight) + " high, the field " + std::to_string(field));
  }
  return cut;
}

bool IsFrame(HWND c) {
  if (lstrcmpiW(ClassOf(c).c_str(), L"Static") != 0) return false;
  const LONG kind = GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK;
  return kind == SS_BLACKFRAME || kind == SS_GRAYFRAME || kind == SS_WHITEFRAME || kind == SS_ETCHEDFRAME;
}

// A control's place in the window's client area.
RECT Place(HWND window, HWND c) {
  RECT r{};
  GetWindowRect(c, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The four edges of a frame.
std::vector<RECT> Edges(const RECT& r) {
  // Strips one pixel thick; right and bottom lie just outside a rectangle, so a frame ending at 60
  // has its lower edge from 59 to 60. Controls inside a frame therefore do not count as
  // overlapping it.
  return {{r.left, r.top, r.right, r.top + 1},
          {r.left, r.bottom - 1, r.right, r.bottom},
          {r.left, r.top, r.left + 1, r.bottom},
          {r.right - 1, r.top, r.right, r.bottom}};
}

// A picture control without a picture: it draws nothing (a message box
// without an icon keeps its icon's control).
bool IsEmptyPicture(HWND c) {
  if (lstrcmpiW(ClassOf(c).c_str(), L"Static") != 0) return false;
  const LONG kind = GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK;
  if (kind == SS_ICON) return SendMessageW(c, STM_GETICON, 0, 0) == 0;
  if (kind == SS_BITMAP) return SendMessageW(c, STM_GETIMAGE, IMAGE_BITMAP, 0) == 0;
  return false;
}

// Where a control draws what must be seen: a label its text, a frame its
// edges, every other control its whole self.
std::vector<RECT> Drawn(HWND window, HWND c) {
  // May return no rectangles, and then the control cannot be reported as covered.
  const RECT at = Place(window, c);
  if (IsEmptyPicture(c)) return {};
  if (IsFrame(c)) return Edges(at);
  if (lstrcmpiW(ClassOf(c).c_str(), L"Static") == 0) {
    const LONG style = GetWindowLongW(c, GWL_STYLE), kind = style & SS_TYPEMASK;
    // Left-aligned text begins at the control's corner, so the measured rectangle can be moved
    // there. Centred and right-aligned labels fall through to their whole rectangle.
    if (kind == SS_LEFT || kind == SS_LEFTNOWORDWRAP) {
      const std::wstring text = WindowText(c);
      if (text.empty()) return {};
      UINT flags = DT_EXPANDTABS | (kind == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK);
      if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
      // As large as the text and not the label: a neighbour over the empty right part of a wide
      // label is no clash.
      RECT r = Measure(c, text, at.right - at.left, flags).rect;
      OffsetRect(&r, at.left, at.top);
      return {r};
    }
  }
  return {at};
}

// Where a control paints over what lies below it: a frame only its edges,
// every other control its whole rectangle.
std::vector<RECT> Covering(HWND window, HWND c) {
  // Unlike Drawn, this counts a label's whole rectangle, even when its text is short or empty.
  const RECT at = Place(window, c);
  if (IsEmptyPicture(c)) return {};
  if (IsFrame(c)) return Edges(at);
  return {at};
}

// Carries the wanted caption into FindCaption and the window out of it; window stays null when
// there is no match.
struct Found {
  std::wstring caption;
  HWND window = nullptr;
};
BOOL CALLBACK FindCaption(HWND h, LPARAM l) {
  auto* f = reinterpret_cast<Found*>(l);
  if (IsWindowVisible(h) && WindowText(h) == f->caption) {
    f->window = h;
    // FALSE stops the enumeration, so the first visible window with exactly this caption wins.
    return FALSE;
  }
  return TRUE;
}
BOOL CALLBACK Child(HWND h, LPARAM l) {
  reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

LRESULT CALLBACK FitsProc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  if (m != WM_COPYDATA) return DefSubclassProc(h, m, w, l);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
  // Other uses of WM_COPYDATA are passed on. At least one character is required, as the length
  // below subtracts one and would otherwise wrap round.
  if (data->dwData != kFitsRequest || data->cbData < sizeof(wchar_t)) return DefSubclassProc(h, m, w, l);
  Found f;
  // The size counts the closing zero, which is dropped: 10 bytes are 5 characters, giving a
  // caption of 4.
  f.caption.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t) - 1);
  EnumThreadWindows(GetCurrentThreadId(), FindCaption, reinterpret_cast<LPARAM>(&f));
  // FALSE tells the sender that no such window is open, and no reply follows.
  if (!f.window) return FALSE;
  std::string report = FitsReport(f.window);
  COPYDATASTRUCT reply{kFitsRequest, static_cast<DWORD>(report.size()), report.data()};
  // For WM_COPYDATA w is the sender's window. The reply must be sent and not posted, because
  // report has to stay alive while the receiver reads it.
  SendMessageW(reinterpret_cast<HWND>(w), WM_COPYDATA, reinterpret_cast<WPARAM>(h), reinterpret_cast<LPARAM>(&reply));
  return TRUE;
}

}  // namespace

// Writes one tab-separated line for each finding, with the control's id, class and fault, and a
// closing line with the count.
std::string FitsReport(HWND window) {
  std::vector<HWND> all, children;
  EnumChildWindows(window, Child, reinterpret_cast<LPARAM>(&all));
  // The enumeration also goes into children of children, such as the edit field inside a combo
  // box; those belong to their own control and are left out.
  for (HWND c : all)
    if (IsWindowVisible(c) && GetParent(c) == window) children.push_back(c);
  std::string out;
  const auto cut = [&](HWND c, const std::string& what) {
    out += "cut\t" + std::to_string(GetDlgCtrlID(c)) + "\t" + FromWide(ClassOf(c)) + "\t" + what + "\n";
  };
  for (HWND c : children)
    for (const std::string& what : Cut(window, c)) cut(c, what);
  // What one control draws must not lie under another: a label's text, a
  // frame's edges.
  for (HWND c : children) {
    for (const RECT& drawn : Drawn(window, c)) {
      for (HWND other : children) {
        if (other == c) continue;
        // Each pair is tested both ways round, since a control may cover another without being
        // covered itself. Rectangles that merely touch, such as 10 to 60 and 60 to 90, do not
        // intersect.
        for (const RECT& cover : Covering(window, other)) {
          RECT both{};
          if (IntersectRect(&both, &drawn, &cover))
            cut(c, "what it draws at " + std::to_string(drawn.left) + "," + std::to_string(drawn.top) + " " +
                       Size(drawn) + " lies under control " + std::to_string(GetDlgCtrlID(other)));
        }
      }
    }
  }
  const auto measured = children.size();
  HDC dc = GetDC(nullptr);
  // Written even when nothing is cut, so a report without findings is not empty. The resolution is
  // the screen's.
  out += "measured " + std::to_string(measured) + " controls at " + std::to_string(GetDeviceCaps(dc, LOGPIXELSY)) +
         " dpi\n";
  ReleaseDC(nullptr, dc);
  return out;
}

// The window must already exist. The procedure and the number 2 together name this hook, so
// calling again for the same window does not add a second one.
void AnswerFitsRequests(HWND main) { SetWindowSubclass(main, FitsProc, 2, 0); }

}  // namespace korrimo::win
