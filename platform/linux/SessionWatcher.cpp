#include "platform/linux/SessionWatcher.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "platform/linux/Guarded.h"
#include "platform/linux/Spawn.h"

namespace verrin::linux_platform {
namespace {

struct FreeDeleter {
    void operator()(char* text) const noexcept { std::free(text); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

const std::string* variable(const Environment& environment, const char* name) {
    auto found = environment.find(name);
    return found == environment.end() || found->second.empty() ? nullptr : &found->second;
}

std::optional<DisplaySocket> waylandSocket(const Environment& environment) {
    const std::string* name = variable(environment, "WAYLAND_DISPLAY");
    if (!name) return std::nullopt;
    if (name->front() == '/') return DisplaySocket{*name, *name, false};
    const std::string* runtime = variable(environment, "XDG_RUNTIME_DIR");
    if (!runtime) return std::nullopt;
    return DisplaySocket{*name, *runtime + "/" + *name, false};
}

// "[host]:number[.screen]", local only: no host, or "unix".
std::optional<DisplaySocket> xSocket(const Environment& environment) {
    const std::string* name = variable(environment, "DISPLAY");
    if (!name) return std::nullopt;
    const std::string_view display(*name);
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return std::nullopt;
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return DisplaySocket{*name, "/tmp/.X11-unix/X" + std::string(number), true};
}

std::optional<pid_t> listenerAt(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    // Non-blocking: a server whose backlog is full refuses at once instead of holding up the start.
    FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!client) return std::nullopt;
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return std::nullopt;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    // A server in another pid namespace shows no pid of ours.
    if (credentials.pid <= 0) return std::nullopt;
    return credentials.pid;
}

bool graphicalType(const char* type) {
    return type &&
           (std::strcmp(type, "x11") == 0 || std::strcmp(type, "wayland") == 0 || std::strcmp(type, "mir") == 0);
}

// Still there and not closing: "online" or "active".
bool sessionLives(const std::string& session) {
    char* raw = nullptr;
    if (sd_session_get_state(session.c_str(), &raw) < 0) return false;
    const CString state(raw);
    return std::strcmp(state.get(), "closing") != 0;
}

}  // namespace

std::vector<DisplaySocket> displaySocketsFor(const Environment& environment) {
    std::vector<DisplaySocket> sockets;
    if (auto wayland = waylandSocket(environment)) sockets.push_back(std::move(*wayland));
    if (auto x = xSocket(environment)) sockets.push_back(std::move(*x));
    return sockets;
}

std::optional<pid_t> socketListener(const DisplaySocket& socket) {
    if (auto pid = listenerAt(socket.path, false)) return pid;
    if (socket.abstractTwin) return listenerAt(socket.path, true);
    return std::nullopt;
}

SessionWatcher::SessionWatcher(EventLoop& loop, SessionBus& bus, Environment environment)
    : loop_(loop), bus_(bus), environment_(std::move(environment)), self_(std::make_shared<SessionWatcher*>(this)) {}

SessionWatcher::~SessionWatcher() {
    loginSource_.reset();
    displaySource_.reset();
}

void SessionWatcher::watch(std::function<void(SessionSignal, const std::string&)> heard) {
    heard_ = std::move(heard);
    bus_.addDisconnectListener([self = std::weak_ptr<SessionWatcher*>(self_)] {
        if (auto watcher = self.lock()) (*watcher)->tell(SessionSignal::busLost, "the session bus");
    });
    watchDisplay();
    watchLoginSession();
}

void SessionWatcher::watchDisplay() {
    for (const DisplaySocket& socket : displaySocketsFor(environment_)) {
        const std::optional<pid_t> server = socketListener(socket);
        if (!server) continue;
        FileDescriptor pidfd(pidfdOpen(*server));
        if (!pidfd) return;
        sd_event_source* raw = nullptr;
        if (sd_event_add_io(loop_.event(), &raw, pidfd.get(), EPOLLIN, &SessionWatcher::onDisplayServerEnded, this) < 0)
            return;
        displaySource_.reset(raw);
        displayServer_ = std::move(pidfd);
        display_ = "display " + socket.name + " (server pid " + std::to_string(*server) + ")";
        return;
    }
}

void SessionWatcher::watchLoginSession() {
    char* raw = nullptr;
    // A launcher outside any login session (a user unit, a machine without logind) has nothing to watch here.
    if (sd_pid_get_session(0, &raw) < 0) return;
    const CString session(raw);
    char* rawType = nullptr;
    if (sd_session_get_type(session.get(), &rawType) < 0) return;
    const CString type(rawType);
    // A terminal's session (ssh, a console) is no desktop: the launcher keeps running after it.
    if (!graphicalType(type.get()) || !sessionLives(session.get())) return;
    sd_login_monitor* monitor = nullptr;
    if (sd_login_monitor_new("session", &monitor) < 0) return;
    LoginMonitorHandle owned(monitor);
    const int fd = sd_login_monitor_get_fd(monitor);
    const int events = sd_login_monitor_get_events(monitor);
    if (fd < 0 || events < 0) return;
    sd_event_source* source = nullptr;
    if (sd_event_add_io(loop_.event(), &source, fd, static_cast<uint32_t>(events), &SessionWatcher::onLoginChange,
                        this) < 0)
        return;
    loginSource_.reset(source);
    loginMonitor_ = std::move(owned);
    loginSession_ = session.get();
}

int SessionWatcher::onDisplayServerEnded(sd_event_source* source, int, uint32_t, void* userdata) {
    auto* self = static_cast<SessionWatcher*>(userdata);
    sd_event_source_set_enabled(source, SD_EVENT_OFF);
    callGuarded(self->loop_.journal(), "the display's end",
                [self] { self->tell(SessionSignal::displayGone, self->display_); });
    return 0;
}

int SessionWatcher::onLoginChange(sd_event_source* source, int, uint32_t, void* userdata) {
    auto* self = static_cast<SessionWatcher*>(userdata);
    sd_login_monitor_flush(self->loginMonitor_.get());
    if (sessionLives(self->loginSession_)) return 0;
    sd_event_source_set_enabled(source, SD_EVENT_OFF);
    callGuarded(self->loop_.journal(), "the login session's end",
                [self] { self->tell(SessionSignal::loginSessionClosed, "login session " + self->loginSession_); });
    return 0;
}

void SessionWatcher::tell(SessionSignal signal, const std::string& what) {
    if (heard_) heard_(signal, what);
}

}  // namespace verrin::linux_platform
