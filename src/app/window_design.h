// What both windows show, and where: the Qt window on Linux (qt/) and the
// Win32 window on Windows (win32/) take their texts, colours, sizes and
// layout from here, so that the two front ends show one program.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlask::app {

inline constexpr char kTitle[] = "Vorlask v0.7 Password Maker by the Vorlask developers";
inline constexpr char kWebPage[] = VORLASK_WEB_PAGE;
inline constexpr char kIconFile[] = "keys.ico";

// The window's inside, in pixels at 96 dots per inch.
inline constexpr int kWidth = 530;
inline constexpr int kHeight = 312;

// The Courier family at 18 points; Windows names its scalable Courier so.
inline constexpr char kFontFamily[] = "Courier";
inline constexpr wchar_t kWindowsFontFamily[] = L"Courier New";
inline constexpr int kFontPoints = 18;

struct Colour {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// Every text is drawn on black.
inline constexpr Colour kBackground{0x00, 0x00, 0x00};

struct Item {
  const char* text;
  Colour colour;
};

// The labels, top down.
inline constexpr std::array<Item, 3> kLabels{{
    {"Vorlask v0.7", {0xFF, 0xFF, 0xFF}},
    {"Vorlask Password Maker", {0xFF, 0xFF, 0x00}},
    {"by the Vorlask developers", {0x2E, 0xCC, 0xFA}},
}};

// The buttons, bottom up: each stacks above the ones before it.
inline constexpr Item kQuit{"QUIT", {0x94, 0x40, 0xED}};
inline constexpr Item kVisitWebsite{"Visit Website", {0x00, 0xFF, 0xFF}};
inline constexpr Item kStorage{"Password Storage & Management", {0x01, 0xDF, 0x01}};
inline constexpr Item kQuickPassword{"Quick Password[Click To Clipboard]!", {0xFF, 0xFF, 0xFF}};

// The text of the box that tells the user the action of `button` failed:
// `told` where the action has words of its own, else that pressing the
// button again retries.
inline std::string told_on_failure(const Item& button, std::string_view told = {}) {
  if (!told.empty()) {
    return std::string(told);
  }
  return std::string(button.text) + " failed. Press the button again to try once more.";
}

struct Size {
  int width;
  int height;
};

struct Box {
  int x;
  int y;
  int width;
  int height;
  bool operator==(const Box&) const = default;
};

// The layout rule: the labels stacked from the top edge down, the buttons
// from the bottom edge up (the first one lowest), free space between; each
// at its natural size and centred across the window, or at its left edge
// when wider than the window. Returns the labels' boxes, then the buttons',
// in the order given.
inline std::vector<Box> stack(Size window, std::span<const Size> labels,
                              std::span<const Size> buttons) {
  std::vector<Box> boxes;
  boxes.reserve(labels.size() + buttons.size());
  const auto centred = [&](Size item, int y) {
    return Box{std::max(0, (window.width - item.width) / 2), y, item.width, item.height};
  };
  int top = 0;
  for (const Size label : labels) {
    boxes.push_back(centred(label, top));
    top += label.height;
  }
  int bottom = window.height;
  for (const Size button : buttons) {
    bottom -= button.height;
    boxes.push_back(centred(button, bottom));
  }
  return boxes;
}

}  // namespace vorlask::app
