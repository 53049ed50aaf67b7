/* A GTK 3 window with a single-line, a multi-line and a password field, driven over stdin for the
 * desktop tests, with the same commands and answers as the Qt window (QtTextApp.cpp). */
#include <gtk/gtk.h>
#include <string.h>
#include <unistd.h>

static GtkWidget *window, *single, *multi, *password;

static void say(const char *line) {
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

static GtkWidget *field_named(const char *name) {
    if (strcmp(name, "multi") == 0) return multi;
    if (strcmp(name, "password") == 0) return password;
    return single;
}

static char *field_text(const char *name) {
    if (strcmp(name, "multi") == 0) {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(multi));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        return gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    }
    return g_strdup(gtk_entry_get_text(GTK_ENTRY(field_named(name))));
}

/* UTF-16 offset -> character offset within `text`. */
static int chars_of_utf16(const char *text, int units) {
    int chars = 0, seen = 0;
    for (const char *p = text; *p && seen < units; p = g_utf8_next_char(p)) {
        seen += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
        ++chars;
    }
    return chars;
}

static void on_changed(gpointer name) {
    char line[64];
    g_snprintf(line, sizeof line, "changed %s", (const char *)name);
    say(line);
}

static void on_clipboard(GtkClipboard *clipboard, GtkSelectionData *selection, guint info, gpointer data) {
    (void)clipboard;
    (void)data;
    if (info == 1) {
        static const guchar bytes[] = {0x00, 0x01, 0xfe, 0xff};
        gtk_selection_data_set(selection, gdk_atom_intern("application/x-murmurly-test", FALSE), 8, bytes, 4);
    } else {
        gtk_selection_data_set_text(selection, "gtk user text", -1);
    }
}

static gboolean on_input(GIOChannel *channel, GIOCondition condition, gpointer data) {
    (void)condition;
    (void)data;
    gchar *raw = NULL;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &raw, &length, NULL, NULL) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return FALSE;
    }
    g_strchomp(raw);
    gchar **parts = g_strsplit(raw, " ", 4);
    const char *command = parts[0] ? parts[0] : "";
    const char *name = parts[0] && parts[1] ? parts[1] : "single";
    GtkWidget *field = field_named(name);
    char line[256];
    if (strcmp(command, "focus") == 0) {
        gtk_window_present(GTK_WINDOW(window));
        gtk_widget_grab_focus(field);
        g_snprintf(line, sizeof line, "focused %s", name);
        say(line);
    } else if (strcmp(command, "set") == 0) {
        char *value = g_uri_unescape_string(parts[2] ? parts[2] : "", NULL);
        if (field == multi) {
            GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(multi));
            GtkTextIter end;
            gtk_text_buffer_set_text(buffer, value, -1);
            gtk_text_buffer_get_end_iter(buffer, &end);
            gtk_text_buffer_place_cursor(buffer, &end);
        } else {
            gtk_entry_set_text(GTK_ENTRY(field), value);
            gtk_editable_set_position(GTK_EDITABLE(field), -1);
        }
        g_free(value);
        g_snprintf(line, sizeof line, "set %s", name);
        say(line);
    } else if (strcmp(command, "select") == 0) {
        char *text = field_text(name);
        const int start = chars_of_utf16(text, atoi(parts[2] ? parts[2] : "0"));
        const int end = chars_of_utf16(text, atoi(parts[2] ? parts[2] : "0") + atoi(parts[2] && parts[3] ? parts[3] : "0"));
        g_free(text);
        if (field == multi) {
            GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(multi));
            GtkTextIter a, b;
            gtk_text_buffer_get_iter_at_offset(buffer, &a, start);
            gtk_text_buffer_get_iter_at_offset(buffer, &b, end);
            gtk_text_buffer_select_range(buffer, &b, &a);
        } else {
            gtk_editable_select_region(GTK_EDITABLE(field), start, end);
        }
        g_snprintf(line, sizeof line, "selected %s", name);
        say(line);
    } else if (strcmp(command, "get") == 0) {
        char *text = field_text(name);
        char *escaped = g_uri_escape_string(text, NULL, FALSE);
        GString *out = g_string_new("value ");
        g_string_append_printf(out, "%s %s", name, escaped);
        say(out->str);
        g_string_free(out, TRUE);
        g_free(escaped);
        g_free(text);
    } else if (strcmp(command, "copy") == 0) {
        static const GtkTargetEntry targets[] = {{"application/x-murmurly-test", 0, 1},
                                                 {"UTF8_STRING", 0, 2},
                                                 {"text/plain;charset=utf-8", 0, 2}};
        gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, 3, on_clipboard, NULL, NULL);
        say("copied");
    }
    g_strfreev(parts);
    g_free(raw);
    return TRUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "GTK text fields");
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    single = gtk_entry_new();
    multi = gtk_text_view_new();
    gtk_widget_set_size_request(multi, -1, 200);
    password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
    gtk_box_pack_start(GTK_BOX(box), single, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), multi, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), password, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect_swapped(single, "changed", G_CALLBACK(on_changed), "single");
    g_signal_connect_swapped(password, "changed", G_CALLBACK(on_changed), "password");
    g_signal_connect_swapped(gtk_text_view_get_buffer(GTK_TEXT_VIEW(multi)), "changed", G_CALLBACK(on_changed), "multi");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    GIOChannel *input = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_input, NULL);
    char line[64];
    g_snprintf(line, sizeof line, "ready %d", (int)getpid());
    say(line);
    gtk_main();
    return 0;
}
