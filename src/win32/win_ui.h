// What the Windows front end's windows share: twips at the screen's
// resolution, the fonts the windows ask for, names and messages shown in
// Win32 controls, and the program's state with its services.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/app/app_context.h"
#include "core/platform/codec.h"
#include "core/ui/dialog_layouts.h"

namespace korrimo::win {

// The program's state and services, owned by WinMain, with what the
// windows need of Win32.
struct AppContext : korrimo::AppContext {
  HINSTANCE instance = nullptr;
  HWND main = nullptr;  // frmEditor, the owner of every dialog
};

// ---- twips ----------------------------------------------------------------
int TwipsToPixels(int twips);  // at the screen's logical resolution
// Places a control by its client-area place in twips.
void PlaceTwips(HWND control, int left, int top, int width, int height);
// Gives a top-level window its outer size in twips, centred on the screen
// (top = screen height / 2 - window height / 2, left likewise) or at a place
// in twips.
void SizeCentred(HWND window, int widthTwips, int heightTwips);
void SizeAt(HWND window, int leftTwips, int topTwips, int widthTwips, int heightTwips);
// Gives each wrapping label (a STATIC with SS_LEFT) of the window the
// height its text takes in its font at its width, so that an opaque label
// paints over no neighbour's text: a label whose text needs more than its
// box grows, and every control below it moves down as far (and a frame
// round it grows); one that needs less ends below its text.  A label inside
// a frame keeps off the frame's edges.  An empty label keeps one line.
void FitLabels(HWND window);
// Makes a window's client area at least as large as its controls reach, so
// that a taller title bar than the one the sizes were made for hides none.
void GrowToChildren(HWND window);
// Centres a window on the screen at its present size, then keeps it on the
// screen (KeepOnScreen).
void CentreOnScreen(HWND window);
// Centres a window on its owner.
void CentreOnOwner(HWND window);
// Moves a window onto the work area of its owner's monitor: whole where it
// fits, else with its top left corner at the area's (FitOnScreen).  The
// placing functions here end with it.
void KeepOnScreen(HWND window);

// A font by name at a point size, regular weight; made once and kept.
HFONT NamedFont(const wchar_t* family, double points = 8.25);

// ---- texts ----------------------------------------------------------------
// Bytes shown as text: each line as UTF-8 or as Windows-1252 (the codec),
// so that any name or message can be shown.
std::wstring Display(std::string_view bytes);
// Text from a control, as UTF-8 bytes.
std::string FromWide(std::wstring_view text);
// A window's whole text.
std::wstring WindowText(HWND window);

// Adds a label, button or other child control with Arial (or the given font).
HWND AddChild(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id, int left, int top,
              int width, int height, HFONT font);
inline HWND AddChild(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id,
                     const layout::Box& at, HFONT font) {
  return AddChild(parent, cls, text, style, id, at.left, at.top, at.width, at.height, font);
}

}  // namespace korrimo::win
