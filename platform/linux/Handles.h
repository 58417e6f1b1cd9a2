#pragma once

#include <memory>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "platform/posix/FileDescriptor.h"

namespace verrin::linux_platform {

// Move-only owners of the bus and event loop handles, each with its exact release call;
// descriptors have theirs in platform/posix/FileDescriptor.h.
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

}  // namespace verrin::linux_platform
