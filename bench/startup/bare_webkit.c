/* The floor for the host's start-up: one GTK window with one WebKitGTK view that loads one page
 * from a custom scheme, printing "load-finished" when it has. */
#include "bare_webkit.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* dir = argc > 1 ? argv[1] : "/tmp/bare-webkit";
  open_window(bare_context(dir, serve_page), 1200, 800, FALSE, "bare://localhost/index.html");
  gtk_main();
  return 0;
}
