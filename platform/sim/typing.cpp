// What a key press types into the focused element: the event's own string when it carries one
// (as every typed character does), else the key's character on a US keyboard layout.
#include <algorithm>
#include <functional>

#include "sim.h"

namespace sim {
namespace {

constexpr uint64_t SHIFT = 0x20000, CONTROL = 0x40000, COMMAND = 0x100000;
constexpr uint16_t RETURN_KEY = 36, TAB_KEY = 48, KEYPAD_ENTER = 76;

// Virtual key code, character, character with shift.
struct KeyChar {
  uint16_t code;
  char plain, shifted;
};
constexpr KeyChar LAYOUT[] = {
    {0, 'a', 'A'},   {1, 's', 'S'},   {2, 'd', 'D'},   {3, 'f', 'F'},   {4, 'h', 'H'},   {5, 'g', 'G'},
    {6, 'z', 'Z'},   {7, 'x', 'X'},   {8, 'c', 'C'},   {9, 'v', 'V'},   {11, 'b', 'B'},  {12, 'q', 'Q'},
    {13, 'w', 'W'},  {14, 'e', 'E'},  {15, 'r', 'R'},  {16, 'y', 'Y'},  {17, 't', 'T'},  {18, '1', '!'},
    {19, '2', '@'},  {20, '3', '#'},  {21, '4', '$'},  {22, '6', '^'},  {23, '5', '%'},  {24, '=', '+'},
    {25, '9', '('},  {26, '7', '&'},  {27, '-', '_'},  {28, '8', '*'},  {29, '0', ')'},  {30, ']', '}'},
    {31, 'o', 'O'},  {32, 'u', 'U'},  {33, '[', '{'},  {34, 'i', 'I'},  {35, 'p', 'P'},  {37, 'l', 'L'},
    {38, 'j', 'J'},  {39, '\'', '"'}, {40, 'k', 'K'},  {41, ';', ':'},  {42, '\\', '|'}, {43, ',', '<'},
    {44, '/', '?'},  {45, 'n', 'N'},  {46, 'm', 'M'},  {47, '.', '>'},  {49, ' ', ' '},  {50, '`', '~'},
};

std::string keyText(uint16_t key, uint64_t flags, bool multiline) {
  if (key == RETURN_KEY || key == KEYPAD_ENTER) return multiline ? "\n" : "";
  if (key == TAB_KEY) return multiline ? "\t" : "";
  for (auto& k : LAYOUT)
    if (k.code == key) return std::string(1, (flags & SHIFT) ? k.shifted : k.plain);
  return "";
}

// Moves the focus from `from` to the next element that can take it (one with an "AXFocused"
// key), in document order, wrapping round; `back` goes the other way.
void moveFocus(Desktop& d, json* from, bool back) {
  std::vector<json*> order;
  std::function<void(json&)> walk = [&](json& n) {
    if (!n.is_object()) return;
    if (n.contains("AXFocused") && n["AXFocused"].is_boolean()) order.push_back(&n);
    if (auto c = n.find("AXChildren"); c != n.end() && c->is_array())
      for (auto& ch : *c) walk(ch);
  };
  for (auto& a : d.apps)
    if (d.frontmost && a.pid == *d.frontmost)
      for (auto& w : a.ax) walk(w);
  auto at = std::find(order.begin(), order.end(), from);
  if (at == order.end() || order.size() < 2) return;
  size_t i = size_t(at - order.begin());
  size_t next = back ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
  (*from)["AXFocused"] = false;
  (*order[next])["AXFocused"] = true;
}

}  // namespace

void typeIntoFocused(Desktop& d, uint16_t key, uint64_t flags, const std::optional<std::string>& text) {
  // Command and control make a key a shortcut, not text.
  if (flags & (COMMAND | CONTROL)) return;
  json* f = d.focusedElement();
  if (!f || !f->is_object()) return;
  auto r = f->find("AXRole");
  const std::string role = r != f->end() && r->is_string() ? r->get<std::string>() : "";
  const bool multiline = role == "AXTextArea";
  if (key == TAB_KEY && !multiline) return moveFocus(d, f, flags & SHIFT);
  if (!multiline && role != "AXTextField" && role != "AXComboBox") return;
  std::string typed = text ? *text : keyText(key, flags, multiline);
  // A single-line field takes no line breaks.
  if (!multiline && (typed == "\n" || typed == "\r" || typed == "\r\n")) return;
  if (typed.empty()) return;
  json& value = (*f)["AXValue"];
  if (!value.is_string()) value = "";
  value = value.get<std::string>() + typed;
}

}  // namespace sim
