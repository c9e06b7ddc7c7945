// The desktop shell: one window whose web view is served the application from the document table
// compiled into this executable. It has no application logic of its own.
#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_config.h"
#include "document_table.h"
#include "permissions.h"
#include "scheme_handler.h"

namespace {

using namespace quorbit;

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Everything fixed before the window opens: the configuration and the document table.
struct AppContext {
  const DocumentTable* table = nullptr;
  std::string start_uri;
  std::string data_dir;
  std::string cache_dir;
  bool automation = false;
};

struct ContextBuild {
  AppContext context;
  bool ok = false;
};

void* build_context(void* arg) {
  auto* build = static_cast<ContextBuild*>(arg);
  const auto& table = embedded_document_table();
  if (!table.is_consistent() || !table.find("/index.html")) return nullptr;
  build->context.table = &table;
  build->context.start_uri = std::string(config::kOrigin) + "/" + std::string(config::kStartDocument);
  // Per-user web data tied to the application identifier, so it survives restarts and is not
  // shared with other applications.
  const std::string identifier(config::kIdentifier);
  g_autofree gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  g_autofree gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  build->context.data_dir = data_dir;
  build->context.cache_dir = cache_dir;
  const char* automation = std::getenv(std::string(config::kAutomationVariable).c_str());
  build->context.automation = automation && *automation;
  build->ok = true;
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
ContextBuild build_context_on_large_stack() {
  ContextBuild build;
  struct ThreadAttributes {
    pthread_attr_t value;
    ThreadAttributes() { pthread_attr_init(&value); }
    ~ThreadAttributes() { pthread_attr_destroy(&value); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  } attributes;
  pthread_t thread;
  if (pthread_attr_setstacksize(&attributes.value, kContextStackSize) != 0 ||
      pthread_create(&thread, &attributes.value, build_context, &build) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  return build;
}

struct Shell {
  AppContext context;
  WebKitWebView* view = nullptr;  // owned by the window
};

WebKitWebView* view_for_automation(WebKitAutomationSession*, gpointer user_data) {
  return static_cast<Shell*>(user_data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config::kWindowTitle).c_str());
  webkit_application_info_set_version(info, 2, 10, 7);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(view_for_automation), user_data);
}

// Notification, camera and microphone requests are answered here, granted only while the view shows
// the application's own documents (calls embed the meeting page in a frame of them; voice messages
// record from the microphone). Every other kind is left to WebKit, which refuses it.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  const char* uri = webkit_web_view_get_uri(view);
  if (is_own_document(uri ? uri : "")) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

void on_activate(GtkApplication* application, gpointer user_data) {
  auto* shell = static_cast<Shell*>(user_data);
  const auto& context = shell->context;

  g_autoptr(WebKitWebsiteDataManager) data_manager =
      webkit_website_data_manager_new("base-data-directory", context.data_dir.c_str(), "base-cache-directory",
                                      context.cache_dir.c_str(), nullptr);
  g_autoptr(WebKitWebContext) web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  register_document_scheme(web_context, *context.table);
  // The application's documents may show desktop notifications from the start, without asking.
  g_autoptr(WebKitSecurityOrigin) own_origin = webkit_security_origin_new_for_uri(std::string(config::kOrigin).c_str());
  GList* allowed = g_list_prepend(nullptr, own_origin);
  webkit_web_context_initialize_notification_permissions(web_context, allowed, nullptr);
  g_list_free(allowed);
  if (context.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), shell);
  }

  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), std::string(config::kWindowTitle).c_str());
  gtk_window_set_role(GTK_WINDOW(window), std::string(config::kWindowLabel).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config::kWindowWidth, config::kWindowHeight);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "is-controlled-by-automation", context.automation ? TRUE : FALSE,
                                            nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  // The application moves between screens inside one document; full loads happen only on purpose
  // (first start, sign-out, reload). A document kept in the back-forward cache keeps its indexed
  // database connection, and the next document's first store read then never completes.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  shell->view = view;
  // The view asks to be closed (automation ending its session, or the page closing itself): close
  // the one window, which ends the application.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, context.start_uri.c_str());
  gtk_widget_show_all(window);
}

}  // namespace

int main() {
  const auto build = build_context_on_large_stack();
  if (!build.ok) {
    std::fputs("quorbit: the generated context failed during creation (document table unusable)\n", stderr);
    return 101;
  }

  Shell shell{build.context};
  // No argument is read: the executable takes its whole configuration from the build.
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("quorbit cannot be run: no display could be opened\n", stderr);
    return 1;
  }
  g_autoptr(GtkApplication) application =
      gtk_application_new(std::string(config::kIdentifier).c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &shell);
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  if (status != 0) {
    std::fprintf(stderr, "quorbit cannot be run: the event loop ended with status %d\n", status);
  }
  return status;
}
