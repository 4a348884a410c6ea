/* Presses Alt+C through XTest when a line arrives on stdin and prints the wall-clock time (ms)
 * at which the C key-down reached the X server, so a benchmark can time what comes after the
 * key without counting a key tool's start-up. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <time.h>

static long long now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
  KeyCode c = XKeysymToKeycode(d, XK_c);
  printf("ready\n");
  fflush(stdout);
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    XTestFakeKeyEvent(d, alt, True, 0);
    XSync(d, False);
    XTestFakeKeyEvent(d, c, True, 0);
    XSync(d, False);
    long long at = now_ms();
    XTestFakeKeyEvent(d, c, False, 0);
    XTestFakeKeyEvent(d, alt, False, 0);
    XSync(d, False);
    printf("%lld\n", at);
    fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
