// The session record on X11: a property of the first screen's root window, so every client of
// the X server finds the same one whatever display string it was given, and it ends with the
// server. Compare-and-set runs inside a server grab, which no other client's request can enter.
#include <cstdlib>
#include <cstring>

#include "../session_record.h"
#include "eyes.h"

namespace plat::x11 {
namespace {

const char* const TAKEOVER_RECORD_PROPERTY = "_NUV_TAKEOVER_RECORD";

}  // namespace

bool sessionRecordSwap(const std::string* expected, const std::string* desired, std::string* current,
                       bool* swapped, std::string* error) {
  *swapped = false;
  std::lock_guard<std::mutex> l(displayLock());
  xcb_connection_t* c = xcb();
  if (!c || xcb_connection_has_error(c)) {
    *error = "no connection to the X server";
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t name = atom(TAKEOVER_RECORD_PROPERTY);
  const xcb_atom_t utf8 = atom("UTF8_STRING");
  if (name == XCB_NONE || utf8 == XCB_NONE) {
    *error = "cannot name the record's property";
    return false;
  }
  bool ok = false;
  xcb_grab_server(c);
  xcb_generic_error_t* failure = nullptr;
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, name, XCB_GET_PROPERTY_TYPE_ANY, 0, (SESSION_RECORD_MAX + 3) / 4 + 1), &failure);
  if (!r) {
    *error = "cannot read the root window's " + std::string(TAKEOVER_RECORD_PROPERTY);
  } else if (r->type == XCB_NONE) {
    current->clear();
    ok = true;
  } else if (r->type != utf8 || r->format != 8 || r->bytes_after != 0 ||
             size_t(xcb_get_property_value_length(r)) > SESSION_RECORD_MAX) {
    *error = "the root window's " + std::string(TAKEOVER_RECORD_PROPERTY) + " is not a record";
  } else {
    current->assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
    ok = true;
  }
  if (ok && desired && expected && *current == *expected) {
    xcb_generic_error_t* e = xcb_request_check(
        c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, root, name, utf8, 8, uint32_t(desired->size()),
                                       desired->data()));
    if (e) {
      *error = "cannot write the root window's " + std::string(TAKEOVER_RECORD_PROPERTY);
      ok = false;
      std::free(e);
    } else {
      *current = *desired;
      *swapped = true;
    }
  }
  xcb_ungrab_server(c);
  xcb_flush(c);
  std::free(r);
  std::free(failure);
  return ok;
}

}  // namespace plat::x11
