/* Drops one URI onto an X window the way a file manager does (XDND version 5:
   enter, position at the window's centre, drop, and the data on request).
   Prints "status <accepted>" for the target's first answer to the position and
   "finished <accepted>" for its answer to the drop, then exits; exit code 1
   when the target gives no such answers within ten seconds.
   Usage: drop_file <window id> <uri> */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

static Display* display;
static Window source;

static Atom atom(const char* name)
{
    return XInternAtom(display, name, False);
}

static void send_to(Window target, const char* message, long l1, long l2, long l3, long l4)
{
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* A server time stamp: that of a property change on our own window. */
static Time server_time(void)
{
    XEvent event;
    unsigned char nothing = 0;
    XChangeProperty(display, source, atom("DROP_FILE_TIME"), XA_STRING, 8, PropModeAppend, &nothing, 0);
    XWindowEvent(display, source, PropertyChangeMask, &event);
    return event.xproperty.time;
}

static void give_data(const XSelectionRequestEvent* request, const char* uri_list)
{
    XEvent reply = {0};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.time = request->time;
    reply.xselection.property = None;
    if (request->target == atom("text/uri-list") && request->property != None) {
        XChangeProperty(display, request->requestor, request->property, request->target, 8, PropModeReplace,
                        (const unsigned char*)uri_list, (int)strlen(uri_list));
        reply.xselection.property = request->property;
    }
    XSendEvent(display, request->requestor, False, NoEventMask, &reply);
    XFlush(display);
}

/* Waits for the next XDND answer of that name, serving data requests meanwhile;
   gives its "accepted" bit, or -1 after the deadline. */
static int answer(const char* message, const char* uri_list, int seconds)
{
    const Atom wanted = atom(message);
    for (int waited = 0; waited < seconds * 20;) {
        if (!XPending(display)) {
            struct timeval pause = {0, 50000};
            select(0, NULL, NULL, NULL, &pause);
            ++waited;
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest)
            give_data(&event.xselectionrequest, uri_list);
        else if (event.type == ClientMessage && event.xclient.message_type == wanted)
            return (int)(event.xclient.data.l[1] & 1);
    }
    return -1;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    display = XOpenDisplay(NULL);
    if (!display)
        return 2;
    const Window target = (Window)strtoul(argv[1], NULL, 0);
    char uri_list[4096];
    snprintf(uri_list, sizeof uri_list, "%s\r\n", argv[2]);
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, source, PropertyChangeMask);
    const Time time = server_time();
    XSetSelectionOwner(display, atom("XdndSelection"), source, time);

    XWindowAttributes attributes;
    Window child;
    int x = 0;
    int y = 0;
    XGetWindowAttributes(display, target, &attributes);
    XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2, &x,
                          &y, &child);

    send_to(target, "XdndEnter", 5L << 24, (long)atom("text/uri-list"), None, None);
    send_to(target, "XdndPosition", 0, (long)x << 16 | y, (long)time, (long)atom("XdndActionCopy"));
    const int status = answer("XdndStatus", uri_list, 10);
    printf("status %d\n", status);
    if (status < 0)
        return 1;
    send_to(target, "XdndDrop", 0, (long)time, 0, 0);
    const int finished = answer("XdndFinished", uri_list, 10);
    printf("finished %d\n", finished);
    XCloseDisplay(display);
    return finished < 0 ? 1 : 0;
}
