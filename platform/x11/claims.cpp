// Root-window records of what each running helper changed on the display for the moment, so
// that the next start can put back what a killed run left, and two helpers keep apart.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace plat::x11 {

std::vector<Claim> readClaims(Display* dpy, const char* property) {
  std::vector<Claim> out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, property, False), 0, 4096, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) != Success)
    return out;
  if (data && format == 32) {
    const long* v = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i + 1 < count; i += 2) out.push_back(Claim{v[i], v[i + 1]});
  }
  if (data) XFree(data);
  return out;
}

void writeClaims(Display* dpy, const char* property, const std::vector<Claim>& claims) {
  const Window root = DefaultRootWindow(dpy);
  const Atom prop = XInternAtom(dpy, property, False);
  if (claims.empty()) {
    XDeleteProperty(dpy, root, prop);
    return;
  }
  std::vector<long> data;
  for (const Claim& c : claims) data.insert(data.end(), {c.pid, c.item});
  XChangeProperty(dpy, root, prop, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data.data()),
                  int(data.size()));
}

bool otherHelperAlive(long pid) {
  if (pid == long(getpid())) return false;
  return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace plat::x11
