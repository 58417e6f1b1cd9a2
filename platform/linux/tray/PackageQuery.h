#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Outcome.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"
#include "platform/linux/tray/PanelPrograms.h"

namespace verrin::linux_platform {

// The version of the Debian package behind a panel's program, asked of dpkg-query
// without waiting for it: the loop reads its output as it comes and hears its exit.
// The answer is the version (packagedVersion), or "" when the query failed. Destroying
// the query before then ends the child (the loop kills and reaps it) and nothing is heard.
class PackageQuery {
public:
    using Answer = std::function<void(std::string version)>;

    // Why not, when dpkg-query cannot be started or watched.
    static Outcome<std::unique_ptr<PackageQuery>> start(EventLoop& loop, const PanelProcess& process, Answer answer);
    PackageQuery(const PackageQuery&) = delete;
    PackageQuery& operator=(const PackageQuery&) = delete;

private:
    PackageQuery(Journal& journal, std::string executable, Answer answer)
        : journal_(journal), executable_(std::move(executable)), answer_(std::move(answer)) {}
    void drain();

    static int onOutput(sd_event_source* source, int fd, uint32_t events, void* userdata);
    static int onExit(sd_event_source* source, const siginfo_t* info, void* userdata);

    Journal& journal_;
    const std::string executable_;
    Answer answer_;
    std::string output_;
    FileDescriptor reading_;
    FileDescriptor pidfd_;  // released after the source that watches it
    EventSourceHandle readable_;
    EventSourceHandle exited_;
};

}  // namespace verrin::linux_platform
