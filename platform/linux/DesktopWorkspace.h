#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Journal.h"
#include "platform/Workspace.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/Handles.h"
#include "platform/linux/SessionBus.h"

namespace verrin::linux_platform {

// The desktop's URL opener and file viewer, reached over the session bus.
//
// openURL asks the desktop portal (org.freedesktop.portal.OpenURI); the file
// viewer is the desktop's file manager (org.freedesktop.FileManager1), given
// file:// URIs. Where the service does not answer (an error reply: no portal,
// no file manager) or there is no bus at all, `xdg-open` is started with the
// URL, or with the folder that holds the first path, as its one argument.
//
// Nothing here blocks: the calls are asynchronous and xdg-open is started
// with posix_spawnp (no shell, stdin /dev/null, no descriptor but 0, 1 and 2,
// signal mask and dispositions as they were before the loop)
// and reaped by the loop through a pidfd. A request that finds neither the
// service nor the opener gets one journal entry naming both and why each
// failed; what an opener that did start makes of its argument is its own affair.
//
// Each of the two commands has at most one request in flight: its bus call
// until the reply, then the xdg-open that stands in for a failed call until it
// has been reaped. A request that comes meanwhile is dropped, so a flood of
// clicks costs one call or one process, never a descriptor each.
class DesktopWorkspace final : public Workspace {
public:
    // `opener` is the program looked up in PATH where a service does not answer.
    DesktopWorkspace(EventLoop& loop, SessionBus& bus, Journal& journal, std::string opener = "xdg-open");
    ~DesktopWorkspace() override = default;
    DesktopWorkspace(const DesktopWorkspace&) = delete;
    DesktopWorkspace& operator=(const DesktopWorkspace&) = delete;

    void openURL(const std::string& url) override;
    void activateFileViewerSelecting(const std::vector<std::string>& paths) override;

private:
    // What one command has in flight.
    struct Request {
        DesktopWorkspace* owner = nullptr;
        const char* purpose = "";  // for the journal: what the request was for
        const char* service = "";  // the bus service it asks first
        std::string fallback;  // what xdg-open is given if the call fails
        std::string serviceFailure;  // why the service did not serve it
        BusSlotHandle call;
        FileDescriptor pidfd;  // released after the source that watches it
        EventSourceHandle opener;
        bool inFlight() const { return call || opener; }
    };

    void callOrOpen(Request& request, sd_bus_message* call);
    void startOpener(Request& request);
    void recordFailure(const Request& request, int openerError);

    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int onOpenerExit(sd_event_source* source, const siginfo_t* info, void* userdata);

    EventLoop& loop_;
    SessionBus& bus_;
    Journal& journal_;
    const std::string opener_;
    Request urlOpening_;
    Request folderShowing_;
};

}  // namespace verrin::linux_platform
