/* What the key tools share: for every line on stdin, one key (with a held modifier, or none)
 * through XTest, and the wall-clock time (ms) at which its key-down reached the X server. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <time.h>

static Display* open_display(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) fprintf(stderr, "cannot open display\n");
  return d;
}

/* Prints "ready", then presses `key` (inside `modifier` when not 0) for each line and prints the
 * time, whole milliseconds or with `fractions`. */
static void press_each_line(Display* d, KeyCode modifier, KeyCode key, int fractions) {
  printf("ready\n");
  fflush(stdout);
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    if (modifier) {
      XTestFakeKeyEvent(d, modifier, True, 0);
      XSync(d, False);
    }
    XTestFakeKeyEvent(d, key, True, 0);
    XSync(d, False);
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    XTestFakeKeyEvent(d, key, False, 0);
    if (modifier) XTestFakeKeyEvent(d, modifier, False, 0);
    XSync(d, False);
    if (fractions)
      printf("%.3f\n", (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6);
    else
      printf("%lld\n", (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    fflush(stdout);
  }
  XCloseDisplay(d);
}
