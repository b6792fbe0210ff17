/* orbel-webview: the panel host on Linux. Shows the plug-in's page in a WebKitGTK view inside a
   GtkPlug, which the editor embeds by XEmbed.

   usage: orbel-webview --width W --height H [--scale S] [--parent PID]

   The first line of standard input is the page's URL: it carries the editor's access token,
   which a command line would show to every user of the machine. Writes one line to standard
   output, the plug window's X id, as soon as it exists. Further input lines: "scale S" follows
   the host's scale factor; the end of input (the editor closed the pipe, or its process died)
   quits. It also quits when its parent dies, and when the
   embedder destroys the plug's window. The page talks to the plug-in over its own WebSocket,
   so nothing else passes between the two processes.

   Exit status: 0 after a quit, 2 for bad arguments, 3 without an X display, 4 when the page's
   web process died. */
#define _GNU_SOURCE
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>
#include <glib-unix.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

enum
{
    exitBadArguments = 2,
    exitNoDisplay = 3,
    exitWebProcessDied = 4
};

/* Only the editor's own loopback server is ever shown. */
static const char loopbackPrefix[] = "http://127.0.0.1:";

typedef struct
{
    char url[1024];
    int width;
    int height;
    double scale;
    long parent;
} Arguments;

typedef struct
{
    WebKitWebView* view;
    char rootUrl[2048];  /* the page's folder: navigation never leaves it */
    int deviceScale;     /* GDK's integer scale, fixed at start */
    char pending[256];   /* a command line still being read */
    size_t pendingLength;
} Panel;

static gboolean parseArguments (int argc, char** argv, Arguments* arguments)
{
    arguments->url[0] = '\0';
    arguments->width = 1420;
    arguments->height = 860;
    arguments->scale = 1.0;
    arguments->parent = 0;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        char* end = NULL;

        if (strcmp (name, "--width") == 0)
            arguments->width = (int) strtol (value, &end, 10);
        else if (strcmp (name, "--height") == 0)
            arguments->height = (int) strtol (value, &end, 10);
        else if (strcmp (name, "--scale") == 0)
            arguments->scale = g_ascii_strtod (value, &end);
        else if (strcmp (name, "--parent") == 0)
            arguments->parent = strtol (value, &end, 10);
        else
            return FALSE;

        if (end != NULL && *end != '\0')
            return FALSE;
    }

    return (argc % 2) == 1
        && arguments->width > 0 && arguments->width <= 16384
        && arguments->height > 0 && arguments->height <= 16384
        && arguments->scale >= 0.5 && arguments->scale <= 8.0;
}

/* Reads the URL line byte by byte, so that nothing after it is taken from the command stream. */
static gboolean readUrl (Arguments* arguments)
{
    size_t length = 0;

    for (;;)
    {
        char c = 0;
        const ssize_t count = read (STDIN_FILENO, &c, 1);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0 || length + 1 >= sizeof arguments->url)
            return FALSE;

        if (c == '\n')
            break;

        arguments->url[length++] = c;
    }

    arguments->url[length] = '\0';
    return strncmp (arguments->url, loopbackPrefix, sizeof loopbackPrefix - 1) == 0;
}

/* A host's open descriptors (sockets, files, its own pipes) are none of this process's
   business, and WebKit's children would inherit them in turn. */
static void closeInheritedDescriptors (void)
{
    DIR* folder = opendir ("/proc/self/fd");
    if (folder == NULL)
        return;

    const int own = dirfd (folder);
    for (struct dirent* entry; (entry = readdir (folder)) != NULL;)
    {
        const int fd = atoi (entry->d_name);
        if (fd > STDERR_FILENO && fd != own)
            close (fd);
    }

    closedir (folder);
}

/* The parent's death ends this process too, even when the pipe is held open elsewhere. */
static void dieWithParent (long parent)
{
    prctl (PR_SET_PDEATHSIG, SIGTERM);

    if (parent > 0 && (long) getppid() != parent)
        exit (0);
}

static void applyScale (Panel* panel, double scale)
{
    if (scale >= 0.5 && scale <= 8.0)
        webkit_web_view_set_zoom_level (panel->view, scale / panel->deviceScale);
}

static gboolean readCommands (gint fd, GIOCondition condition, gpointer data)
{
    Panel* panel = data;
    char buffer[256];
    const ssize_t count = (condition & G_IO_IN) != 0 ? read (fd, buffer, sizeof buffer) : 0;

    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;

    if (count <= 0)
    {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }

    for (ssize_t i = 0; i < count; ++i)
    {
        if (buffer[i] != '\n')
        {
            if (panel->pendingLength + 1 < sizeof panel->pending)
                panel->pending[panel->pendingLength++] = buffer[i];
            continue;
        }

        panel->pending[panel->pendingLength] = '\0';
        /* The host's locale may write a decimal comma; commands never do. */
        static const char scaleCommand[] = "scale ";
        if (strncmp (panel->pending, scaleCommand, sizeof scaleCommand - 1) == 0)
            applyScale (panel, g_ascii_strtod (panel->pending + sizeof scaleCommand - 1, NULL));
        panel->pendingLength = 0;
    }

    return G_SOURCE_CONTINUE;
}

/* Keeps the view on the served page: a link, a redirect or a file dropped outside the page's
   drop zones would otherwise take the plug-in's only window away from its panel. */
static gboolean decidePolicy (WebKitWebView* view, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type, gpointer data)
{
    (void) view;
    const Panel* panel = data;

    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

        if (uri != NULL && strncmp (uri, panel->rootUrl, strlen (panel->rootUrl)) == 0)
            return FALSE;
    }

    webkit_policy_decision_ignore (decision);
    return TRUE;
}

static gboolean suppressContextMenu (void)
{
    return TRUE;
}

static void webProcessTerminated (void)
{
    exit (exitWebProcessDied);
}

static WebKitWebView* createView (void)
{
    /* Nothing of the page reaches the disk: its URL carries the editor's access token. */
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSettings* settings = webkit_settings_new();
    /* GL inside a foreign X window is fragile across drivers and costs more than it saves for
       a page that draws with a 2D canvas. */
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically (settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures (settings, FALSE);

    WebKitWebView* view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                                         "web-context", context,
                                                         "settings", settings,
                                                         NULL));
    g_object_unref (settings);
    g_object_unref (context);

    /* The editor's own colour until the page paints, not a white flash. */
    const GdkRGBA editorColour = { 7 / 255.0, 10 / 255.0, 12 / 255.0, 1.0 };
    webkit_web_view_set_background_color (view, &editorColour);
    return view;
}

int main (int argc, char** argv)
{
    Arguments arguments;
    if (! parseArguments (argc, argv, &arguments))
    {
        fprintf (stderr, "usage: orbel-webview --width W --height H [--scale S] [--parent PID] < URL line\n");
        return exitBadArguments;
    }

    dieWithParent (arguments.parent);
    closeInheritedDescriptors();

    if (! readUrl (&arguments))
    {
        fprintf (stderr, "orbel-webview: standard input must start with the page's http://127.0.0.1 URL\n");
        return exitBadArguments;
    }
    signal (SIGPIPE, SIG_IGN);

    /* The plug is an X11 window: under Wayland this runs through XWayland like its host. */
    gdk_set_allowed_backends ("x11");

    /* GDK takes whole scales only; the rest of the host's scale becomes page zoom. */
    Panel panel = { 0 };
    panel.deviceScale = arguments.scale >= 2.0 ? (int) arguments.scale : 1;
    char deviceScaleText[8];
    snprintf (deviceScaleText, sizeof deviceScaleText, "%d", panel.deviceScale);
    setenv ("GDK_SCALE", deviceScaleText, 1);

    if (! gtk_init_check (&argc, &argv))
        return exitNoDisplay;

    /* The page's folder is its URL up to the last slash. */
    snprintf (panel.rootUrl, sizeof panel.rootUrl, "%s", arguments.url);
    char* lastSlash = strrchr (panel.rootUrl + sizeof loopbackPrefix - 1, '/');
    if (lastSlash != NULL)
        lastSlash[1] = '\0';

    GtkWidget* plug = gtk_plug_new (0);
    gtk_window_set_default_size (GTK_WINDOW (plug), arguments.width / panel.deviceScale, arguments.height / panel.deviceScale);
    g_signal_connect (plug, "destroy", G_CALLBACK (gtk_main_quit), NULL);

    panel.view = createView();
    applyScale (&panel, arguments.scale);
    g_signal_connect (panel.view, "decide-policy", G_CALLBACK (decidePolicy), &panel);
    g_signal_connect (panel.view, "context-menu", G_CALLBACK (suppressContextMenu), NULL);
    g_signal_connect (panel.view, "web-process-terminated", G_CALLBACK (webProcessTerminated), NULL);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (panel.view));
    gtk_widget_show_all (plug);

    printf ("%lu\n", (unsigned long) gtk_plug_get_id (GTK_PLUG (plug)));
    fflush (stdout);

    /* WebKit's own processes inherit standard output: the editor's pipe must end with this
       process, not with them. */
    const int nowhere = open ("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0)
    {
        dup2 (nowhere, STDOUT_FILENO);
        close (nowhere);
    }

    g_unix_fd_add (STDIN_FILENO, G_IO_IN | G_IO_HUP | G_IO_ERR, readCommands, &panel);
    webkit_web_view_load_uri (panel.view, arguments.url);

    gtk_main();
    return 0;
}
