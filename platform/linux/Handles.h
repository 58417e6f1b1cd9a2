/*
 * Ties systemd objects and file descriptors to C++ scopes, so that leaving a scope, or replacing a
 * handle, releases what it held.
 */
#pragma once

#include <memory>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

namespace verrin::linux_platform {

// Move-only owners of C handles, each with its exact release call.
struct EventDeleter {
    void operator()(sd_event* e) const noexcept { sd_event_unref(e); }
};
// Disabling comes first because the loop may still hold a reference; a plain unref could leave the
// source firing into freed userdata.
struct EventSourceDeleter {
    void operator()(sd_event_source* s) const noexcept { sd_event_source_disable_unref(s); }
};
// Flushing sends queued messages before the close, which would otherwise drop them; it can block.
struct BusDeleter {
    void operator()(sd_bus* b) const noexcept { sd_bus_flush_close_unref(b); }
};
struct BusSlotDeleter {
    void operator()(sd_bus_slot* s) const noexcept { sd_bus_slot_unref(s); }
};

using EventHandle = std::unique_ptr<sd_event, EventDeleter>;
using EventSourceHandle = std::unique_ptr<sd_event_source, EventSourceDeleter>;
using BusHandle = std::unique_ptr<sd_bus, BusDeleter>;
using BusSlotHandle = std::unique_ptr<sd_bus_slot, BusSlotDeleter>;

// Any negative number means empty, so the result of a failed open can be wrapped directly and then
// tested.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the old descriptor before storing `fd`, so never pass the number already held.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace verrin::linux_platform
