// VirtualDisplay: an Xvfb server of the test process's own, started on first use and stopped at
// exit, with DISPLAY pointing at it; and reading its screen back through Xlib.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern char** environ;

class VirtualDisplay {
public:
    // The display, started at the first call (a 1024 x 768 screen of 24 bits); null when Xvfb
    // cannot be started.
    static VirtualDisplay* Get() {
        static VirtualDisplay display;
        return display.m_x ? &display : nullptr;
    }
    ~VirtualDisplay() {
        if (m_x) XCloseDisplay(m_x);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // The top-level window's place and size on the screen (the one window the test made).
    bool WindowGeometry(int* x, int* y, int* width, int* height) {
        Window root = DefaultRootWindow(m_x), parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_x, root, &root, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned int i = count; i-- > 0 && !found;) {
            XWindowAttributes a;
            if (XGetWindowAttributes(m_x, children[i], &a) && a.map_state == IsViewable) {
                *x = a.x, *y = a.y, *width = a.width, *height = a.height;
                m_window = children[i];
                found = true;
            }
        }
        if (children) XFree(children);
        return found;
    }
    // Moves the top-level window found by the last WindowGeometry to the screen's corner and
    // resizes it, as a user's drag would.
    void ResizeWindow(int width, int height) {
        XMoveResizeWindow(m_x, m_window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(m_x, False);
    }
    // Clears the window found by the last WindowGeometry to black and has the server send it an
    // expose, as uncovering it would.
    void ExposeWindow() {
        XSetWindowBackground(m_x, m_window, BlackPixel(m_x, DefaultScreen(m_x)));
        XClearArea(m_x, m_window, 0, 0, 0, 0, True);
        XSync(m_x, False);
    }
    // The screen's pixels in a rectangle, as 0xRRGGBB, row by row; empty on failure.
    std::basic_string<uint32_t> Capture(int x, int y, int width, int height) {
        XImage* image = XGetImage(m_x, DefaultRootWindow(m_x), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        std::basic_string<uint32_t> pixels;
        if (!image) return pixels;
        pixels.reserve(static_cast<size_t>(width) * height);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

private:
    VirtualDisplay() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        // -displayfd: the server picks a free display number and writes it to the pipe, so
        // tests running side by side never race for one.
        const std::string fd = std::to_string(pipeFds[1]);
        const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                              "1024x768x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawn(&m_pid, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (spawned != 0) {
            m_pid = -1;
            close(pipeFds[0]);
            return;
        }
        std::string number;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipeFds[0]);
        if (number.empty()) return;
        const std::string name = ":" + number;
        setenv("DISPLAY", name.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        m_x = XOpenDisplay(name.c_str());
    }

    pid_t m_pid = -1;
    Display* m_x = nullptr;
    Window m_window = 0;
};
