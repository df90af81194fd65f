// ScriptPlayer: parsing scripts and playing them through the window's message queue.
#include "shell/ScriptPlayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "base/Log.h"
#include "platform/Clock.h"
#include "platform/KitTypes.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "platform/WindowPresenter.h"
#include "shell/WholeNumber.h"

namespace {

constexpr int64_t kMaxTick = 1000000000;  // about eleven days

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// What each command's line looks like, for the message about a line that cannot be read.
std::string ExpectedForm(const std::string& command) {
    if (command == "down" || command == "up" || command == "move" || command == "tap")
        return "TICK " + command + " X Y, X from 0 to 239 and Y from 0 to 319";
    if (command == "key" || command == "press" || command == "release")
        return "TICK " + command + " VK, VK a key code from 1 to 255";
    if (command == "char") return "TICK char CODE, CODE a character's decimal Unicode code";
    if (command == "shot") return "TICK shot FILE.png, a file name without NUL";
    if (command == "close") return "TICK close";
    return "TICK COMMAND, TICK the milliseconds since the start and COMMAND one of down, up, move, tap, key, "
           "press, release, char, shot, close";
}

// Parses one non-blank, non-comment line into one or two events; on failure `*expected` says
// what the line should have looked like.
bool ParseLine(const std::string& line, int32_t lineNumber, std::vector<ScriptEvent>* out,
               std::string* expected) {
    std::istringstream in(line);
    std::string tickText, command;
    in >> tickText >> command;
    ScriptEvent event;
    event.line = lineNumber;
    if (!ReadWholeNumber(tickText, 0, kMaxTick, &event.tick)) {
        *expected = ExpectedForm("");
        return false;
    }
    *expected = ExpectedForm(command);
    std::vector<std::string> args;
    for (std::string arg; in >> arg;) args.push_back(arg);

    auto position = [&]() {
        return args.size() == 2 && ReadWholeNumber(args[0], 0, kDisplayWidth - 1, &event.x) &&
               ReadWholeNumber(args[1], 0, kDisplayHeight - 1, &event.y);
    };
    using Kind = ScriptEvent::Kind;
    if (command == "down" || command == "up" || command == "move") {
        if (!position()) return false;
        event.kind = command == "down" ? Kind::kDown : command == "up" ? Kind::kUp : Kind::kMove;
        out->push_back(event);
    } else if (command == "tap") {
        if (!position()) return false;
        event.kind = Kind::kDown;
        out->push_back(event);
        event.kind = Kind::kUp;
        event.tick += ScriptPlayer::kTapUpDelay;
        out->push_back(event);
    } else if (command == "key") {
        if (args.size() != 1 || !ReadWholeNumber(args[0], 1, 255, &event.value)) return false;
        event.kind = Kind::kKeyDown;
        out->push_back(event);
        event.kind = Kind::kKeyUp;
        out->push_back(event);
    } else if (command == "press" || command == "release") {
        // A key held over later lines (Shift for Shift+Tab), and its release.
        if (args.size() != 1 || !ReadWholeNumber(args[0], 1, 255, &event.value)) return false;
        event.kind = command == "press" ? Kind::kKeyDown : Kind::kKeyUp;
        out->push_back(event);
    } else if (command == "char") {
        if (args.size() != 1 || !ReadWholeNumber(args[0], 1, 0x10FFFF, &event.value)) return false;
        if (event.value >= 0xD800 && event.value < 0xE000) return false;  // not a character
        event.kind = Kind::kChar;
        out->push_back(event);
    } else if (command == "shot") {
        // The file name is the rest of the line, so it may hold spaces; a NUL would cut the name
        // the file gets short of the one written here.
        const size_t at = line.find("shot");
        event.path = Trim(line.substr(at + 4));
        if (event.path.empty() || event.path.find('\0') != std::string::npos) return false;
        event.kind = Kind::kShot;
        out->push_back(event);
    } else if (command == "close") {
        if (!args.empty()) return false;
        event.kind = Kind::kClose;
        out->push_back(event);
    } else {
        return false;
    }
    return true;
}

// Reads a whole regular file of at most kMaxScriptBytes; false with the reason in *why.
bool ReadScriptFile(const std::string& path, std::string* text, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        *why = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        *why = "it is a folder";
        ok = false;
    } else if (!S_ISREG(info.st_mode)) {
        // A device or a pipe may never end (/dev/zero).
        *why = "not a regular file";
        ok = false;
    } else if (info.st_size > ScriptPlayer::kMaxScriptBytes) {
        *why = "larger than " + std::to_string(ScriptPlayer::kMaxScriptBytes / (1024 * 1024)) + " MiB";
        ok = false;
    }
    // The size is checked again while reading: the file may grow after the check.
    char buffer[65536];
    while (ok) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *why = std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else if (text->size() + static_cast<size_t>(got) >
                   static_cast<size_t>(ScriptPlayer::kMaxScriptBytes)) {
            *why = "larger than " + std::to_string(ScriptPlayer::kMaxScriptBytes / (1024 * 1024)) + " MiB";
            ok = false;
        } else {
            text->append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return ok;
}

}  // namespace

ScriptPlayer::~ScriptPlayer() {
    Stop();
}

bool ScriptPlayer::Load(const std::string& path, std::string* error) {
    std::string text, why;
    if (!ReadScriptFile(path, &text, &why)) {
        *error = path + ": cannot read the file (" + why + ")";
        return false;
    }
    return Parse(text, path, error);
}

bool ScriptPlayer::Parse(const std::string& text, const std::string& name, std::string* error) {
    m_name = name;
    m_events.clear();
    // A byte-order mark, as some editors write at the start of a UTF-8 file, is not part of the
    // first line.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream in(text.rfind(kByteOrderMark, 0) == 0 ? text.substr(kByteOrderMark.size()) : text);
    int32_t lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        std::string expected;
        if (!ParseLine(trimmed, lineNumber, &m_events, &expected)) {
            // After a good tick the message quotes the command, which is what went wrong.
            const size_t space = trimmed.find_first_of(" \t");
            int32_t tick = 0;
            std::string shown = trimmed;
            if (space != std::string::npos && ReadWholeNumber(trimmed.substr(0, space), 0, kMaxTick, &tick))
                shown = Trim(trimmed.substr(space));
            *error = name + ":" + std::to_string(lineNumber) + ": cannot read '" + QuoteForLog(shown) +
                     "'; expected: " + expected;
            m_events.clear();
            return false;
        }
    }
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.tick < b.tick; });
    return true;
}

void ScriptPlayer::Start() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running) return;
        m_running = true;
        m_stopped = false;
        m_clockStarted = false;
        m_next = 0;
        m_posted = m_handled = 0;
        if (IsVirtualClock()) m_startTick = kVirtualClockStart;
    }
    // The handlers are set outside the lock: the window thread calls them holding its own.
    SetWindowSyncHandler(&ScriptPlayer::OnSync, this);
    if (IsVirtualClock()) {
        SetClockGate([this](int32_t now, int32_t target) { return Gate(now, target); });
    } else {
        SetWindowCreatedHandler(&ScriptPlayer::OnWindowCreated, this);
        // A window made before the start starts the clock now.
        if (CurrentAppWindow()) OnWindowCreated(this);
        m_thread = std::thread([this] { PlayRealTime(); });
    }
}

void ScriptPlayer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) return;
        m_stopped = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    if (IsVirtualClock())
        SetClockGate(nullptr);
    else
        SetWindowCreatedHandler(nullptr, nullptr);
    SetWindowSyncHandler(nullptr, nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
}

void ScriptPlayer::OnSync(uintptr_t token, void* user) {
    ScriptPlayer* self = static_cast<ScriptPlayer*>(user);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_handled = std::max<uint64_t>(self->m_handled, token);
    }
    self->m_changed.notify_all();
}

// Before the clock moves from `now` towards `target`: the events due at `now` are posted and
// handled first; the clock may then go as far as the next event's tick.
int32_t ScriptPlayer::Gate(int32_t now, int32_t target) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopped || m_next >= m_events.size()) return target;
    const int32_t due = m_startTick + m_events[m_next].tick;
    if (ElapsedTicks(due, now) > 0) return ElapsedTicks(due, target) < 0 ? due : target;

    while (m_next < m_events.size() && ElapsedTicks(m_startTick + m_events[m_next].tick, now) <= 0)
        Execute(m_events[m_next++]);
    const uint64_t token = ++m_posted;
    PostWindowMessage(CurrentAppWindow(), kWindowSyncMessage, static_cast<uintptr_t>(token), 0);
    m_changed.wait(lock, [&] { return m_stopped || m_handled >= token; });
    return now;
}

// Real time, on the window thread: ticks count from the moment there is a window to post to, and
// what is due at once is posted before the frame loop can have drawn a frame.
void ScriptPlayer::OnWindowCreated(void* user) {
    ScriptPlayer* self = static_cast<ScriptPlayer*>(user);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (self->m_stopped || self->m_clockStarted) return;
        self->m_clockStarted = true;
        self->m_startTick = GetTickCount();
        while (self->m_next < self->m_events.size() && self->m_events[self->m_next].tick == 0)
            self->Execute(self->m_events[self->m_next++]);
    }
    self->m_changed.notify_all();
}

void ScriptPlayer::PlayRealTime() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopped || m_clockStarted; });
    while (!m_stopped && m_next < m_events.size()) {
        const int32_t wait = ElapsedTicks(m_startTick + m_events[m_next].tick, GetTickCount());
        if (wait > 0) {
            m_changed.wait_for(lock, std::chrono::milliseconds(wait));
            continue;
        }
        Execute(m_events[m_next++]);
    }
}

void ScriptPlayer::Execute(const ScriptEvent& event) {
    AppWindow* window = CurrentAppWindow();
    int32_t x = event.x, y = event.y;
    MapLogicalToDevice(CurrentDisplayMapping(), &x, &y);
    const intptr_t where = MakeCoordinateWord(x, y);
    using Kind = ScriptEvent::Kind;
    switch (event.kind) {
        case Kind::kDown:
            m_buttonDown = true;
            PostWindowMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
            break;
        case Kind::kUp:
            m_buttonDown = false;
            PostWindowMessage(window, WM_LBUTTONUP, 0, where);
            break;
        case Kind::kMove:
            PostWindowMessage(window, WM_MOUSEMOVE, m_buttonDown ? MK_LBUTTON : 0, where);
            break;
        case Kind::kKeyDown:
            PostWindowMessage(window, WM_KEYDOWN, static_cast<uintptr_t>(event.value), 1);
            break;
        case Kind::kKeyUp:
            PostWindowMessage(window, WM_KEYUP, static_cast<uintptr_t>(event.value), kKeyUpLParam);
            break;
        case Kind::kChar:
            if (event.value >= 0x10000) {
                const int32_t c = event.value - 0x10000;
                PostWindowMessage(window, WM_CHAR, static_cast<uintptr_t>(0xD800 + (c >> 10)), 1);
                PostWindowMessage(window, WM_CHAR, static_cast<uintptr_t>(0xDC00 + (c & 0x3FF)), 1);
            } else {
                PostWindowMessage(window, WM_CHAR, static_cast<uintptr_t>(event.value), 1);
            }
            break;
        case Kind::kShot:
            // Before the first frame there is nothing to save, which is not the file's fault.
            if (WindowPresenter::SubmittedCount() == 0) {
                ++m_failedShots;
                LogMessage(LogLevel::kError, "%s:%d: no frame was shown yet: the shot '%s' is not written",
                           m_name.c_str(), event.line, QuoteForLog(event.path).c_str());
            } else if (!WindowPresenter::SaveLastFramePng(event.path.c_str())) {
                ++m_failedShots;
                LogMessage(LogLevel::kError, "%s:%d: cannot write the shot '%s'", m_name.c_str(), event.line,
                           QuoteForLog(event.path).c_str());
            }
            break;
        case Kind::kClose:
            PostWindowMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
    }
}
