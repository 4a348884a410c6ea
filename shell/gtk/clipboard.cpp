#include "clipboard.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace shell::gtk {
namespace {

using Holder = std::shared_ptr<Responder>;

void answer(Holder* holder, const char* text, gsize length) {
  std::unique_ptr<Holder> keep(holder);
  if (!text) {
    (*keep)->resolve(json(nullptr));
    return;
  }
  (*keep)->resolve(json(std::string(text, length)));
}

// A bare text/plain has no charset: UTF-8 where it is valid as such, else Latin-1.
void on_plain(GtkClipboard*, GtkSelectionData* data, gpointer p) {
  auto* holder = static_cast<Holder*>(p);
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length <= 0) {
    answer(holder, nullptr, 0);
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
  if (g_utf8_validate(bytes, length, nullptr)) {
    answer(holder, bytes, gsize(length));
    return;
  }
  gsize written = 0;
  gchar* utf8 = g_convert(bytes, length, "UTF-8", "ISO-8859-1", nullptr, &written, nullptr);
  answer(holder, utf8, written);
  g_free(utf8);
}

void on_text(GtkClipboard*, const gchar* text, gpointer p) {
  answer(static_cast<Holder*>(p), text, text ? strlen(text) : 0);
}

bool offers(GdkAtom* targets, gint n, const char* name) {
  const GdkAtom atom = gdk_atom_intern_static_string(name);
  for (gint i = 0; i < n; ++i) {
    if (targets[i] == atom) return true;
  }
  return false;
}

// The owner's own text with its encoding known goes through GTK's conversion; a bare text/plain
// is read as it stands, since GTK would take its bytes as Latin-1.
void on_targets(GtkClipboard* clipboard, GdkAtom* targets, gint n, gpointer p) {
  const bool known = offers(targets, n, "UTF8_STRING") ||
                     offers(targets, n, "text/plain;charset=utf-8") ||
                     offers(targets, n, "COMPOUND_TEXT") || offers(targets, n, "TEXT");
  if (!known && offers(targets, n, "text/plain")) {
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string("text/plain"), on_plain,
                                   p);
    return;
  }
  gtk_clipboard_request_text(clipboard, on_text, p);
}

}  // namespace

void read_clipboard_text(std::shared_ptr<Responder> responder) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_targets(clipboard, on_targets, new Holder(std::move(responder)));
}

}  // namespace shell::gtk
