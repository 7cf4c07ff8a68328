// Symbols for macOS virtual key codes and Unicode code points.
#include <cstdlib>
#include <cstring>

#include "input.h"

#include <xkbcommon/xkbcommon.h>

#include <X11/keysym.h>

namespace plat::x11 {
namespace {

struct VirtualKey {
  uint16_t code;
  unsigned long keysym;
};

// The symbol each key of the macOS key table is named after; a key is pressed by its symbol in
// the current layout, not by its US position, so shortcuts stay right on other layouts.
constexpr VirtualKey VIRTUAL_KEYS[] = {
    {0, XK_a},          {1, XK_s},          {2, XK_d},          {3, XK_f},           {4, XK_h},
    {5, XK_g},          {6, XK_z},          {7, XK_x},          {8, XK_c},           {9, XK_v},
    {11, XK_b},         {12, XK_q},         {13, XK_w},         {14, XK_e},          {15, XK_r},
    {16, XK_y},         {17, XK_t},         {18, XK_1},         {19, XK_2},          {20, XK_3},
    {21, XK_4},         {22, XK_6},         {23, XK_5},         {24, XK_equal},      {25, XK_9},
    {26, XK_7},         {27, XK_minus},     {28, XK_8},         {29, XK_0},          {30, XK_bracketright},
    {31, XK_o},         {32, XK_u},         {33, XK_bracketleft}, {34, XK_i},        {35, XK_p},
    {36, XK_Return},    {37, XK_l},         {38, XK_j},         {39, XK_apostrophe}, {40, XK_k},
    {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},     {44, XK_slash},      {45, XK_n},
    {46, XK_m},         {47, XK_period},    {48, XK_Tab},       {49, XK_space},      {50, XK_grave},
    {51, XK_BackSpace}, {53, XK_Escape},    {56, XK_Shift_L},   {57, XK_Caps_Lock},  {58, XK_Alt_L},
    {59, XK_Control_L}, {76, XK_KP_Enter},  {122, XK_F1},       {120, XK_F2},        {99, XK_F3},
    {118, XK_F4},       {96, XK_F5},        {97, XK_F6},        {98, XK_F7},         {100, XK_F8},
    {101, XK_F9},       {109, XK_F10},      {103, XK_F11},      {111, XK_F12},       {105, XK_F13},
    {107, XK_F14},      {113, XK_F15},      {106, XK_F16},      {64, XK_F17},        {79, XK_F18},
    {80, XK_F19},       {90, XK_F20},       {115, XK_Home},     {116, XK_Prior},     {117, XK_Delete},
    {119, XK_End},      {121, XK_Next},     {123, XK_Left},     {124, XK_Right},     {125, XK_Down},
    {126, XK_Up},
};

constexpr uint16_t CMD_KEY = 55;  // fn (63) has no X counterpart and gives no symbol

}  // namespace

bool cmdIsSuper() {
  static const bool super = [] {
    const char* v = std::getenv("NUV_CMD_MODIFIER");
    return v && std::strcmp(v, "super") == 0;
  }();
  return super;
}

unsigned long keysymForVirtualKey(uint16_t virtualKey, bool super) {
  if (virtualKey == CMD_KEY) return super ? XK_Super_L : XK_Control_L;
  for (const auto& k : VIRTUAL_KEYS)
    if (k.code == virtualKey) return k.keysym;
  return 0;
}

unsigned long keysymForCodePoint(char32_t cp) {
  // Latin-1 symbols are their code points (and the few with symbols of their own, such as a line
  // feed, keep them). Everything else goes on the direct Unicode symbol (0x1000000 + code point),
  // which every toolkit turns back into exactly that code point; the legacy symbols that xkbcommon
  // knows for some of them are not all in the toolkits' own tables (GTK drops the per mille sign's
  // and the open box's), so a character sent on one could vanish.
  if (cp >= 0x100) return 0x1000000ul + cp;
  const uint32_t sym = xkb_utf32_to_keysym(uint32_t(cp));
  return sym ? sym : 0x1000000ul + cp;
}

std::vector<char32_t> codePoints(const std::u16string& units) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u < 0xD800 || u > 0xDFFF) {
      out.push_back(u);
    }
  }
  return out;
}

}  // namespace plat::x11
