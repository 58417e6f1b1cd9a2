#include "platform/linux/tray/PackageQuery.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/Guarded.h"
#include "platform/linux/Spawn.h"

namespace verrin::linux_platform {

Outcome<std::unique_ptr<PackageQuery>> PackageQuery::start(EventLoop& loop, const PanelProcess& process,
                                                           Answer answer) {
    std::unique_ptr<PackageQuery> query(new PackageQuery(loop.journal(), process.executable, std::move(answer)));
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return Failure{"cannot make a pipe for dpkg-query", errno};
    query->reading_.reset(ends[0]);
    const FileDescriptor writing(ends[1]);
    // What it says on standard error (a package not installed) is nobody's business.
    const FileDescriptor nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    SpawnRequest request = packageQuery(process.root, process.package);
    request.standardOutput = writing.get();
    request.standardError = nowhere.get();
    VERRIN_TRY(child, spawnClean(request));
    query->pidfd_.reset(pidfdOpen(child));
    // Not reaped before the loop ends when it cannot be watched, but ended with it.
    VERRIN_TRY(exited, watchChildExit(loop.event(), child, query->pidfd_, &PackageQuery::onExit, query.get()));
    query->exited_ = std::move(exited);
    sd_event_source_set_child_process_own(query->exited_.get(), 1);
    sd_event_source* source = nullptr;
    if (const int r = sd_event_add_io(loop.event(), &source, query->reading_.get(), EPOLLIN, &PackageQuery::onOutput,
                                      query.get());
        r < 0)
        return Failure{"cannot read what dpkg-query answers", -r};
    query->readable_.reset(source);
    return query;
}

void PackageQuery::drain() {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(reading_.get(), buffer, sizeof buffer)) > 0)
        output_.append(buffer, static_cast<std::size_t>(got));
    // At the end of the output nothing more will come.
    if (got == 0) readable_.reset();
}

int PackageQuery::onOutput(sd_event_source*, int, uint32_t, void* userdata) {
    auto* self = static_cast<PackageQuery*>(userdata);
    return callGuarded(self->journal_, "the package query's output", [self] {
        self->drain();
        return 0;
    });
}

// The child has ended, so all it wrote is in the pipe.
int PackageQuery::onExit(sd_event_source*, const siginfo_t* info, void* userdata) {
    auto* self = static_cast<PackageQuery*>(userdata);
    // Held apart: whoever hears the answer may end the query.
    Journal& journal = self->journal_;
    return callGuarded(journal, "the package query's exit", [self, info] {
        self->drain();
        const bool answered = info->si_code == CLD_EXITED && info->si_status == 0;
        const std::string version = answered ? packagedVersion(self->output_, self->executable_) : std::string();
        // Last: whoever hears it may end the query.
        const Answer answer = std::move(self->answer_);
        answer(version);
        return 0;
    });
}

}  // namespace verrin::linux_platform
