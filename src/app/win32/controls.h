// What the Win32 windows share: their GDI objects, their child controls made
// in the window's font, texts in and out of the controls (secrets in wiped
// memory), and buttons drawn in the design's colours.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/window_design.h"
#include "common/secret.h"

namespace vorlask::app::win32_controls {

struct DeleteGdiObject {
  void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};
using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, DeleteGdiObject>;
using Brush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, DeleteGdiObject>;

COLORREF colour_ref(Colour colour);

// The Courier family at `points` for `dpi` dots per inch. Throws
// PlatformError, naming `where`, when it can't be made.
Font courier(int points, int dpi, const char* where);

// The screen's dots per inch.
int screen_dpi();

// `pixels` at 96 dots per inch, at `dpi`.
int scaled(int pixels, int dpi);

// A child control of `parent` of the window class `kind`, visible, in
// `font`, with the command id `id`. Throws PlatformError, naming `where`,
// when it can't be made.
HWND add_control(HWND parent, HFONT font, const wchar_t* kind, const std::wstring& text,
                 DWORD style, int id, const char* where);

// The size `text` (UTF-16) takes in `font`, drawn on `window`; a "&" marking
// an access key takes no room unless `literal`.
Size text_size(HWND window, HFONT font, const std::wstring& text, bool literal = false);

// A control's text, as UTF-8.
std::string text_of(HWND control);
// A control's text, as UTF-8, in memory that is wiped: for passwords.
Secret secret_of(HWND control);
// Sets a control's text from UTF-8; the UTF-16 copy on the way is wiped.
void set_text(HWND control, std::string_view text);

// Whether `control` is of the window class `name` (Edit, Button...).
bool has_class(HWND control, const wchar_t* name);

// A time in Unix seconds as the clock on the desktop shows it, in local time.
std::string local_time(std::int64_t seconds);

// Adds the column `column` to a list-view control: its caption and width.
void add_column(HWND list, int column, const char* text, int width);

// Adds the row `row` to a list-view control that holds its own texts.
void add_row(HWND list, int row, const std::array<std::string, 3>& cells);

// The row selected in a list-view control, or -1.
int selected_row(HWND list);

// Selects the row `row` of a list-view control alone, and shows it; none
// for -1.
void select_row(HWND list, int row);

// Draws the owner-drawn button of `item`: its text (its access key
// underlined) in `colour` on `background`, framed in the same colour;
// shifted while pressed, the focus rectangle inside when it has the
// keyboard, and the colours swapped when `on`.
void draw_button(const DRAWITEMSTRUCT& item, HBRUSH background, HFONT font, Colour colour,
                 bool on = false);

}  // namespace vorlask::app::win32_controls
