/* Asks a top-level window to close the way a window manager's close button does: sends
 * WM_DELETE_WINDOW to the first window with the given name (and process id, when given).
 * Exit 0 when sent. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Gives -1 when the property is absent, of another type or empty, so such a window never matches a
   requested pid of 0 or more. */
static long pid_of(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    /* Xlib hands back format 32 items as C longs, 8 bytes each on 64-bit Linux, hence the read
       through unsigned long. */
    if (count == 1) pid = (long)*(unsigned long*)data;
    XFree(data);
  }
  return pid;
}

/* Searches depth first, testing a window before its children; a negative pid accepts any process,
   and 0 means no match. */
static Window find(Display* d, Window w, const char* name, long pid) {
  char* n = NULL;
  if (XFetchName(d, w, &n) && n) {
    int same = strcmp(n, name) == 0;
    XFree(n);
    /* A window with the right name but another pid doesn't end the search, which goes on into its
       children. */
    if (same && (pid < 0 || pid_of(d, w) == pid)) return w;
  }
  Window root, parent, *kids = NULL;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = find(d, kids[i], name, pid);
    if (kids) XFree(kids);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: wm_close <window name> [pid]\n");
    return 2;
  }
  long pid = argc == 3 ? atol(argv[2]) : -1;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 3;
  Window w = find(d, DefaultRootWindow(d), argv[1], pid);
  if (!w) return 4;
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  /* With an empty event mask the server delivers the event to the client that created the window,
     whatever events it selected. */
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}
