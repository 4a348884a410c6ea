/* Types one key through XTest for every line on stdin and prints the wall-clock time (ms, with
 * fractions) at which its key-down reached the X server, so a benchmark can time what a page
 * does with a key without counting a key tool's start-up. The key is argv[1] (a keysym name,
 * "e" when none). */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <time.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  KeySym sym = XStringToKeysym(argc > 1 ? argv[1] : "e");
  KeyCode key = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (!key) {
    fprintf(stderr, "no key for %s\n", argc > 1 ? argv[1] : "e");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    XTestFakeKeyEvent(d, key, True, 0);
    XSync(d, False);
    double at = now_ms();
    XTestFakeKeyEvent(d, key, False, 0);
    XSync(d, False);
    printf("%.3f\n", at);
    fflush(stdout);
  }
  XCloseDisplay(d);
  return 0;
}
