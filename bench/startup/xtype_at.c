/* Types one key through XTest for every line on stdin and prints the wall-clock time (ms, with
 * fractions) at which its key-down reached the X server, so a benchmark can time what a page
 * does with a key without counting a key tool's start-up. The key is argv[1] (a keysym name,
 * "e" when none). */
#include "xtest_at.h"

int main(int argc, char** argv) {
  Display* d = open_display();
  if (!d) return 1;
  KeySym sym = XStringToKeysym(argc > 1 ? argv[1] : "e");
  KeyCode key = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
  if (!key) {
    fprintf(stderr, "no key for %s\n", argc > 1 ? argv[1] : "e");
    return 1;
  }
  press_each_line(d, 0, key, 1);
  return 0;
}
