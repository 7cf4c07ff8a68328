// The accessibility service of the Linux desktops (AT-SPI2), shared by the backends that need it:
// the seam's AX* operations, the focus tracker and the password check's reading of the focus.
// A backend tells it, through DesktopHooks, the three things only the display system knows.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../backend.h"
#include "../handles.h"

namespace plat::atspi {

// What the desktop backend answers for the service. Set once when the backend connects, before
// anything else here is called; an unset hook answers "unknown".
struct DesktopHooks {
  // The process whose window has the keyboard focus now, as the display server itself knows it
  // (not as the window says, which any client may set): 0 when no window has the focus, -1 when one
  // has but its process cannot be known.
  int32_t (*focusedPid)() = nullptr;
  // The accessibility bus address the desktop announces (on X11 the root window's AT_SPI_BUS);
  // empty when it announces none (the session bus's launcher is asked then).
  std::string (*busAddress)() = nullptr;
  // A rectangle in the coordinates toolkits report their extents in ("screen" coordinates) as
  // global points.
  Rect (*screenToGlobal)(const Rect& screen) = nullptr;
};
void setDesktopHooks(const DesktopHooks& hooks);
const DesktopHooks& desktopHooks();

// The seam's accessibility operations (ax.h), for a backend's table.
AXElement axCreateSystemWide();
AXElement axCreateApplication(int32_t pid);
AXError axSetMessagingTimeout(const AXElement& element, float seconds);
AXError axCopyAttributeValue(const AXElement& element, const std::string& attribute, AXValue* value);
AXError axCopyAttributeValues(const AXElement& element, const std::string& attribute, int64_t index, int64_t maxValues,
                              std::vector<AXElement>* values);
AXError axGetPid(const AXElement& element, int32_t* pid);

// ---- libatspi is single-threaded: one thread serves every caller. `work` runs there; the caller
// waits at most `timeoutSeconds` and gets false when it did not finish in time (work already
// started still completes later on the AT-SPI thread, so it must own what it touches; work not
// started yet is dropped), or when accessibility is off (then the work never runs). Called on the
// AT-SPI thread itself, `work` runs at once. atspi.h says how to hold and read elements.
bool atspiRun(const std::function<void()>& work, double timeoutSeconds);
// Whether the accessibility bus is connected and its registry present. The first call waits
// (briefly: only the bus daemon is asked) for the connection to be tried; later calls never wait.
bool a11yBusAvailable();
// The same, and the first call also starts the focus tracker, so that it has seen the focus by the
// time anything is typed.
bool atspiAvailable();
// The focused element as the focus tracker last saw it (focus events); null when nothing has the
// focus or accessibility is off.
AXElement atspiFocused();
// The password check's answer from accessibility (Password, Unreadable or Clear): from the
// tracker alone, or `live`, asking the application that has the keyboard. atspi_guard.cpp.
FocusedField accessibilityFocusCheck(bool live);
// The seam's signs of handled input (secure_input.h), from the focus, caret and text events of the
// application with the keyboard; not needed for one that cannot publish a tree.
uint64_t inputEchoMark();
InputHandled inputHandledSince(uint64_t mark, const std::string& inserted, bool caretCounts);

}  // namespace plat::atspi
