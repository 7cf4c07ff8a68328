// The AT-SPI thread's elements (the focus tracker's): an AXElement holding an AT-SPI2 accessible.
// The accessibility reader (ax.cpp) and the password check speak to the bus directly instead
// (atspi_bus.h), so that no read waits behind this one thread.
//
// libatspi is single-threaded; every call on an AtspiAccessible happens on the AT-SPI thread,
// inside atspiRun's work (accessibility.h). How to use an element:
//   - Make one on the AT-SPI thread with atspiElement(accessible): it takes its own reference.
//   - Read it there too: copy what the caller needs into values the work owns, e.g.
//       auto name = std::make_shared<std::string>();
//       AXElement e = ...;  // captured by value: the work keeps the element alive
//       bool done = atspiRun([e, name] {
//         GError* error = nullptr;
//         gchar* s = atspi_accessible_get_name(atspiAccessible(e), &error);
//         if (s) *name = s;
//         g_free(s);
//         g_clear_error(&error);
//       }, 0.1);
//     Read `*name` only when atspiRun returned true; on a time-out the work still runs later.
//   - Drop it on any thread: the last reference is given back on the AT-SPI thread.
#pragma once
#include <atspi/atspi.h>

#include "accessibility.h"
#include "atspi_bus.h"

namespace plat::atspi {

struct AtspiElement : AXElementImpl {
  // Takes a reference: on the AT-SPI thread, or on any thread while another element holds `a`.
  explicit AtspiElement(AtspiAccessible* a);
  ~AtspiElement() override;                   // any thread
  AtspiElement(const AtspiElement&) = delete;
  AtspiElement& operator=(const AtspiElement&) = delete;
  AtspiAccessible* const accessible;
};

// A new element for `accessible` (null gives null). AT-SPI thread only.
AXElement atspiElement(AtspiAccessible* accessible);
// The accessible an element holds, or null when it is not an AT-SPI element (another kind of
// element, or null). Use it on the AT-SPI thread only.
AtspiAccessible* atspiAccessible(const AXElement& element);
// The tracked focus (accessibility.h) and its role as last read, ATSPI_ROLE_INVALID when unknown. Any thread.
AXElement atspiFocused(AtspiRole* role);
// The focus tracker's view at one moment, without any trip to an application: the element, its
// role as last read (ATSPI_ROLE_INVALID when unknown), where it lives on the bus, and how many
// focus gains have been seen so far. Any thread.
struct TrackedFocus {
  AXElement element;
  AtspiRole role = ATSPI_ROLE_INVALID;
  BusObject object;
  uint64_t gains = 0;
};
TrackedFocus atspiTrackedFocus();
// Signs that applications handled input (focus gains, caret moves, insertions), numbered in the
// order they arrived: the newest sign's number, and whether a sign after `mark` is a focus gain
// of another element,
// an insertion that holds `inserted` (when not empty), or a caret move when `caretCounts`.
// A tree that was asleep and has now published itself (Woken) was built after whatever input came
// before it, so it counts as a sign too.
enum class EchoKind { FocusGain, CaretMove, Insertion, Woken };
void noteWoken();
uint64_t echoMark();
// A focus gain of `focusedAtMark` (the element focused when the mark was taken, when known) is not
// a sign: browsers send focus events late, and one for the field already focused proves nothing.
bool echoedSince(uint64_t mark, const BusObject& focusedAtMark, const std::string& inserted, bool caretCounts);
// How many elements the accessibility reader has read so far (one batch of calls each), for
// tests and benchmarks that check a dump reads only what it lists.
uint64_t axElementReads();
// The process with the keyboard focus as the desktop backend says: 0 when no window has it, below
// 0 when a window has it but its process cannot be known.
int32_t keyboardFocusPid();
// Whether a process can publish an accessibility tree, from the toolkit bridges in its memory map
// (publishers.cpp): Unknown when the map cannot be read, which may mean a process that keeps
// itself from being read, as password managers do.
enum class Publishes { No, Yes, Unknown };
Publishes publishesTree(int32_t pid);
// Whether the calling thread is the AT-SPI thread.
bool onAtspiThread();

}  // namespace plat::atspi
