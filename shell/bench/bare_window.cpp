// The yardstick for the start-up benchmark: a bare WebKitGTK window of the same size showing a
// one-line page. The benchmark's probe watches the screen and ends it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 415, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, "<p style=\"font-size:32px;color:#3d5afe\">Hello</p>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
