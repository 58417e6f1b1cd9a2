/*
 * Claims a folder by listening on an abstract socket named after the user and the folder, and
 * finds out who holds a name that is taken. claim() binds each name in turn; when one is in use,
 * the answer from askHolder() decides whether to stop, try the same name again or go on to the
 * next. holderOf() walks the same names without binding. The socket that wins stays in listener_,
 * and the loop clears its callers through source_.
 */
#include "platform/linux/SocketFolderLock.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "portable/Paths.h"

namespace verrin::linux_platform {
namespace {

// Names of the sequence a launcher walks past squatters before it gives up.
constexpr int namesToTry = 4;
// A holder that has bound but not yet listened, or has just ended, is asked again.
constexpr int attemptsPerName = 5;
// The pauses add up to about 5 x 10 ms for one name, so 200 ms when all four names use up their
// attempts.
constexpr auto pauseBetweenAttempts = std::chrono::milliseconds(10);
// Our own holder takes a connection at once unless its backlog is full.
constexpr timeval connectTimeout{0, 100'000};
constexpr int backlog = 16;

// Every launcher must compute the same hash for a folder, which std::hash does not promise. If two
// builds hashed differently, both could claim one folder. The unsigned char keeps bytes from 0x80
// up from being sign-extended before the xor.
std::uint64_t fnv1a64(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

struct AbstractAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

AbstractAddress abstractAddress(const std::string& name) {
    AbstractAddress result;
    result.address.sun_family = AF_UNIX;
    // sun_path[0] stays NUL: the abstract namespace. The name is far shorter than the room.
    const std::size_t room = sizeof result.address.sun_path - 1;
    const std::size_t length = name.size() < room ? name.size() : room;
    std::memcpy(result.address.sun_path + 1, name.data(), length);
    // An abstract name is delimited by this length, not by a NUL, so passing the whole structure
    // would make the trailing zeros part of the name. With uid 1000 the first name has 37 bytes,
    // giving 2 + 1 + 37 = 40.
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    return result;
}

const sockaddr* asSocketAddress(const AbstractAddress& address) {
    return reinterpret_cast<const sockaddr*>(&address.address);
}

struct Holder {
    enum class Kind { ours, foreign, gone, silent };
    // The default makes each "return {}" in askHolder() mean a holder that does not answer, which
    // sends claim() to the next name.
    Kind kind = Kind::silent;
    std::int32_t pid = 0;
};

Holder askHolder(const AbstractAddress& address) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return {};
    // On a blocking AF_UNIX connect the send timeout limits the wait for room in the holder's
    // backlog; without it a full backlog could block the start for good.
    setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &connectTimeout, sizeof connectTimeout);
    if (::connect(socket.get(), asSocketAddress(address), address.length) != 0)
        return {errno == ECONNREFUSED ? Holder::Kind::gone : Holder::Kind::silent, 0};
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return {};
    if (credentials.uid != geteuid()) return {Holder::Kind::foreign, 0};
    return {Holder::Kind::ours, credentials.pid};
}

FolderClaim unguarded(const char* step, int error) {
    return {FolderClaim::Outcome::unguarded, 0, std::string(step) + ": " + std::strerror(error)};
}

}  // namespace

SocketFolderLock::SocketFolderLock(EventLoop& loop) : loop_(loop) {}

std::string SocketFolderLock::nameFor(const std::string& folder, unsigned uid, int place) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(fnv1a64(withoutEmptyOrDotComponents(folder))));
    std::string name = "messages-verrin/" + std::to_string(uid) + "/" + hash;
    // Place 0 has no suffix; places 1 to 3 end in "/1", "/2" and "/3".
    if (place > 0) name += "/" + std::to_string(place);
    return name;
}

FolderClaim SocketFolderLock::claim(const std::string& folder) {
    if (listener_) return {};
    const unsigned uid = geteuid();
    for (int place = 0; place < namesToTry; ++place) {
        const AbstractAddress address = abstractAddress(nameFor(folder, uid, place));
        for (int attempt = 0; attempt < attemptsPerName; ++attempt) {
            // Non-blocking for the sake of onConnection(): its loop runs until accept4 fails, and
            // on a blocking listener it would wait there and stall the event loop.
            FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (!socket) return unguarded("socket", errno);
            if (::bind(socket.get(), asSocketAddress(address), address.length) == 0) {
                if (::listen(socket.get(), backlog) != 0) return unguarded("listen", errno);
                sd_event_source* raw = nullptr;
                // Without the source the claim still holds; only callers would queue up unanswered.
                if (sd_event_add_io(loop_.event(), &raw, socket.get(), EPOLLIN, &SocketFolderLock::onConnection,
                                    nullptr) >= 0)
                    source_.reset(raw);
                listener_ = std::move(socket);
                return {};
            }
            if (errno != EADDRINUSE) return unguarded("bind", errno);
            const Holder holder = askHolder(address);
            if (holder.kind == Holder::Kind::ours) return {FolderClaim::Outcome::heldElsewhere, holder.pid, {}};
            // Only a refused connection is worth another try at the same name. Moving on at once
            // would split two launchers that start together: the second could meet the first
            // between bind and listen, take place 1 and run beside it.
            if (holder.kind != Holder::Kind::gone) break;
            std::this_thread::sleep_for(pauseBetweenAttempts);
        }
    }
    return {FolderClaim::Outcome::unguarded, 0,
            "every name for this folder is held by another user or by a holder that does not answer"};
}

std::optional<std::int32_t> SocketFolderLock::holderOf(const std::string& folder) {
    const unsigned uid = geteuid();
    for (int place = 0; place < namesToTry; ++place) {
        // Foreign and silent holders lead on to the next place, as in claim(), because a launcher
        // that met them would have moved on too.
        const Holder holder = askHolder(abstractAddress(nameFor(folder, uid, place)));
        if (holder.kind == Holder::Kind::ours) return holder.pid;
        // A free name ends the walk: a launcher would have taken it.
        if (holder.kind == Holder::Kind::gone) return std::nullopt;
    }
    return std::nullopt;
}

int SocketFolderLock::onConnection(sd_event_source*, int fd, std::uint32_t, void*) {
    // The caller has read our credentials already; there is nothing to say.
    for (int connection; (connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(connection);
    // A negative result would make sd-event disable the source, and later callers would stay in
    // the backlog.
    return 0;
}

}  // namespace verrin::linux_platform
