#include "x11_windows.hpp"

#include <functional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// One connection for the whole test run: opening one per query floods the
// server with connections while the programs under test start.
Display* test_display()
{
    static Display* display = [] {
        // Windows come and go between the calls here; a vanished one is no error.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return XOpenDisplay(nullptr);
    }();
    return display;
}

pid_t window_process(Display* display, Window window)
{
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) != Success || !data)
        return -1;
    const pid_t process = count == 1 && format == 32 ? static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) : -1;
    XFree(data);
    return process;
}

// Calls `visit` for every top-level window of the process that is mapped.
int for_each_window(pid_t process, const std::function<void(Display*, Window)>& visit)
{
    Display* display = test_display();
    if (!display)
        return -1;
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return -1;
    int matched = 0;
    for (unsigned int index = 0; index < count; ++index) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[index], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (window_process(display, children[index]) != process)
            continue;
        ++matched;
        visit(display, children[index]);
    }
    if (children)
        XFree(children);
    XFlush(display);
    return matched;
}

}  // namespace

int count_visible_windows(pid_t process)
{
    return for_each_window(process, [](Display*, Window) {});
}

int close_windows(pid_t process)
{
    return for_each_window(process, [](Display* display, Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    });
}
