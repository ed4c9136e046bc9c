/* The yardstick for start-up: a bare GTK + WebKitGTK program that opens a
   1280x800 window and loads the same page files from disk. A script from
   BARE_PAGE_SCRIPT (a file) is injected into the top frame, as the shell's
   probe injects its own. Usage: bare_webview <index.html path> */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv)
{
    if (argc != 2 || !gtk_init_check(&argc, &argv))
        return 1;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const char* script_path = g_getenv("BARE_PAGE_SCRIPT");
    gchar* script = NULL;
    if (script_path && g_file_get_contents(script_path, &script, NULL, NULL)) {
        WebKitUserScript* user_script = webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
        g_free(script);
    }
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    /* Module scripts from file:// need this; the shell serves them from its own origin. */
    webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gchar* path = g_canonicalize_filename(argv[1], NULL);
    gchar* uri = g_filename_to_uri(path, NULL, NULL);
    g_free(path);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
