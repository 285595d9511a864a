// The window program on the Win32 API: the main window, drawn by the
// program in its colours, and its message loop.
#include <windows.h>

#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/program.h"
#include "app/win32/controls.h"
#include "app/win32/vault_window.h"
#include "app/win32/win32_desktop.h"
#include "app/window_design.h"
#include "common/action.h"
#include "common/error.h"
#include "generator/quick_password.h"
#include "generator/randomizer.h"

namespace vorlask::app {
namespace {

constexpr wchar_t kClassName[] = L"Vorlask";
// The built-in copy of keys.ico (vorlask.rc).
constexpr int kIconResource = 1;
constexpr int kFirstButtonId = 100;
// Room around a button's text, at 96 dots per inch.
constexpr int kButtonPaddingX = 12;
constexpr int kButtonPaddingY = 6;

using win32_controls::Brush;
using win32_controls::colour_ref;
using win32_controls::Font;

struct DestroyIconHandle {
  void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIconHandle>;

struct Control {
  HWND handle;
  Item item;
  Size natural;
  std::function<void()> action;  // buttons only
  std::string told_on_failure;   // buttons only
};

// Everything the window owns; it lives as long as run_main_window().
struct Window {
  HWND handle = nullptr;
  int dpi = USER_DEFAULT_SCREEN_DPI;
  Win32Desktop desktop;
  Font font;
  Brush background;
  Icon big_icon;
  Icon small_icon;
  std::vector<Control> labels;
  std::vector<Control> buttons;
  HWND focused = nullptr;  // the button that has the keyboard while the window is active
  std::unique_ptr<VaultWindow> vault;  // made when first opened
};

[[noreturn]] void fail(const char* call) {
  throw PlatformError("app::run_main_window",
                      std::string(call) + " failed with error " + std::to_string(GetLastError()));
}

int scaled(const Window& window, int pixels) { return win32_controls::scaled(pixels, window.dpi); }

// The icon of `size` pixels from keys.ico in the working directory, or the
// built-in copy when the file can't be read.
HICON load_icon(HINSTANCE instance, int size) {
  auto* icon = static_cast<HICON>(
      LoadImageW(nullptr, widen(kIconFile).c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
  if (icon != nullptr) {
    return icon;
  }
  std::cerr << "vorlask: " << kIconFile << " could not be read (error " << GetLastError()
            << "); using the built-in icon" << std::endl;
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size, 0));
}

// The size `text` takes in the window's font.
Size text_size(const Window& window, const char* text) {
  return win32_controls::text_size(window.handle, window.font.get(), widen(text), true);
}

HWND add_control(Window& window, const wchar_t* kind, const std::wstring& text, DWORD style,
                 int id) {
  return win32_controls::add_control(window.handle, window.font.get(), kind, text, style, id,
                                     "app::run_main_window");
}

void add_label(Window& window, const Item& label) {
  HWND control = add_control(window, L"STATIC", widen(label.text), SS_CENTER | SS_NOPREFIX, 0);
  window.labels.push_back({control, label, text_size(window, label.text), {}, {}});
}

// Adds a button above every button added before it. Its action runs inside
// the failure boundary, which tells the user told_on_failure(button, told)
// when it fails. Windows would not draw a button's text in a colour of ours,
// so the window draws it (WM_DRAWITEM).
void add_button(Window& window, const Item& button, std::function<void()> action,
                std::string_view told = {}) {
  const int id = kFirstButtonId + static_cast<int>(window.buttons.size());
  // "&&" stands for one ampersand in a button's text: a single one would mark
  // the next character as the button's key, and "& " would make the space bar
  // press it.
  std::wstring text;
  for (const wchar_t c : widen(button.text)) {
    text += c == L'&' ? L"&&" : std::wstring(1, c);
  }
  HWND control = add_control(window, L"BUTTON", text, WS_TABSTOP | BS_OWNERDRAW, id);
  Size natural = text_size(window, button.text);
  natural.width += 2 * scaled(window, kButtonPaddingX);
  natural.height += 2 * scaled(window, kButtonPaddingY);
  window.buttons.push_back(
      {control, button, natural, std::move(action), told_on_failure(button, told)});
}

void place_controls(const Window& window, int width, int height) {
  std::vector<Size> labels;
  labels.reserve(window.labels.size());
  for (const Control& label : window.labels) {
    labels.push_back(label.natural);
  }
  std::vector<Size> buttons;
  buttons.reserve(window.buttons.size());
  for (const Control& button : window.buttons) {
    buttons.push_back(button.natural);
  }
  const std::vector<Box> boxes = stack({width, height}, labels, buttons);
  std::size_t next = 0;
  for (const auto* group : {&window.labels, &window.buttons}) {
    for (const Control& control : *group) {
      const Box& box = boxes[next++];
      MoveWindow(control.handle, box.x, box.y, box.width, box.height, TRUE);
    }
  }
}

const Control* find(const std::vector<Control>& controls, HWND handle) {
  for (const Control& control : controls) {
    if (control.handle == handle) {
      return &control;
    }
  }
  return nullptr;
}

// A button: its text in its colour on black, framed in the same colour.
void draw_button(const Window& window, const DRAWITEMSTRUCT& item) {
  if (const Control* button = find(window.buttons, item.hwndItem)) {
    win32_controls::draw_button(item, window.background.get(), window.font.get(),
                                button->item.colour);
  }
}

LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  if (window == nullptr) {
    return DefWindowProcW(handle, message, wparam, lparam);
  }
  switch (message) {
    case WM_CTLCOLORSTATIC:
      if (const Control* label = find(window->labels, reinterpret_cast<HWND>(lparam))) {
        auto* dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, colour_ref(label->item.colour));
        SetBkColor(dc, colour_ref(kBackground));
        return reinterpret_cast<LRESULT>(window->background.get());
      }
      break;
    case WM_DRAWITEM:
      draw_button(*window, *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        if (const Control* button = find(window->buttons, reinterpret_cast<HWND>(lparam))) {
          run_guarded(button->item.text, button->action, button->told_on_failure, std::cerr,
                      window->desktop);
          return 0;
        }
      }
      break;
    case WM_ACTIVATE:
      // The window keeps the button that had the keyboard while another
      // window is active, and gives it back when it is active again.
      if (LOWORD(wparam) == WA_INACTIVE) {
        if (find(window->buttons, GetFocus()) != nullptr) {
          window->focused = GetFocus();
        }
      } else if (HIWORD(wparam) == 0) {  // not minimised
        SetFocus(window->focused);
      }
      return 0;
    case WM_SETFOCUS:
      SetFocus(window->focused);
      return 0;
    case WM_SIZE:
      place_controls(*window, LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

void create(Window& window, HINSTANCE instance) {
  window.background.reset(CreateSolidBrush(colour_ref(kBackground)));
  window.big_icon.reset(load_icon(instance, GetSystemMetrics(SM_CXICON)));
  window.small_icon.reset(load_icon(instance, GetSystemMetrics(SM_CXSMICON)));

  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = instance;
  type.hIcon = window.big_icon.get();
  type.hIconSm = window.small_icon.get();
  type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  type.hbrBackground = window.background.get();
  type.lpszClassName = kClassName;
  if (RegisterClassExW(&type) == 0) {
    fail("RegisterClassExW");
  }

  window.dpi = win32_controls::screen_dpi();
  // The frame comes on top of the inside's size.
  constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
  RECT outer{0, 0, scaled(window, kWidth), scaled(window, kHeight)};
  AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
  window.handle = CreateWindowExW(0, kClassName, widen(kTitle).c_str(), kStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                                  nullptr, nullptr, instance, nullptr);
  if (window.handle == nullptr) {
    fail("CreateWindowExW");
  }
  window.desktop.set_owner(window.handle);
  window.font = win32_controls::courier(kFontPoints, window.dpi, "app::run_main_window");
  window.desktop.set_password_font(window.font.get());

  for (const Item& label : kLabels) {
    add_label(window, label);
  }
  add_button(window, kQuit, [&window] { DestroyWindow(window.handle); });
  add_button(window, kVisitWebsite, [&window] { window.desktop.open_url(kWebPage); });
  add_button(window, kStorage, [&window] {
    if (!window.vault) {
      window.vault = std::make_unique<VaultWindow>(window.handle);
    }
    window.vault->present();
  });
  add_button(
      window, kQuickPassword, [&window] { generator::gen_pw(window.desktop); },
      generator::kFailedText);
  // The keyboard starts on the main action at the top, not on QUIT, where a
  // Space would end the program.
  window.focused = window.buttons.back().handle;
  // Tab goes from the top button down: the tab order is the controls' order,
  // so each button in turn goes to the end of it.
  for (auto button = window.buttons.rbegin(); button != window.buttons.rend(); ++button) {
    SetWindowPos(button->handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  SetWindowLongPtrW(window.handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window));
  RECT inside{};
  GetClientRect(window.handle, &inside);
  place_controls(window, inside.right, inside.bottom);
}

// Shows the window and runs its message loop until QUIT or the close control
// ends it. Returns the exit status, 0. Throws PlatformError when the window
// can't be made.
int run_main_window(HINSTANCE instance, int show) {
  Window window;
  create(window, instance);
  ShowWindow(window.handle, show);
  UpdateWindow(window.handle);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab and the space bar move between and press the buttons; the vault
    // window takes its own keys.
    if ((window.vault && window.vault->translate(message)) ||
        IsDialogMessageW(window.handle, &message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int run(char* /*program_path*/) {
  Randomizer::banner();
  try {
    return run_main_window(GetModuleHandleW(nullptr), SW_SHOWDEFAULT);
  } catch (const std::exception& e) {
    std::cerr << "vorlask: " << e.what() << std::endl;
  }
  return 1;
}

}  // namespace vorlask::app
