/*
 * Keeps one descriptor, or -1 for none, and hands it on through release and reset so that two
 * objects do not close the same one.
 */
#pragma once

#include <unistd.h>

namespace verrin {

// The move-only owner of an open file descriptor: closes it once, when it goes.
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
    // The caller must now close the result; this object is left at -1.
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Passing the descriptor already held would close it and keep its number.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace verrin
