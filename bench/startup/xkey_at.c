/* Presses Alt+C through XTest when a line arrives on stdin and prints the wall-clock time (ms)
 * at which the C key-down reached the X server, so a benchmark can time what comes after the
 * key without counting a key tool's start-up. */
#include <X11/keysym.h>

#include "xtest_at.h"

int main(void) {
  Display* d = open_display();
  if (!d) return 1;
  press_each_line(d, XKeysymToKeycode(d, XK_Alt_L), XKeysymToKeycode(d, XK_c), 0);
  return 0;
}
