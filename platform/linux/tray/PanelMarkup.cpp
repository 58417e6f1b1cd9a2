/*
 * Finds the tooltip markup to serve by tracing bus names to programs, one question at a time.
 * watcherChanged starts a round with ListNames, onNames fills toAsk_, and askNextOwner takes names
 * off it. onProcess passes each program it can identify to found, and either way the round returns
 * to askNextOwner until the list is empty and learnt settles the result. query_ and packageQuery_
 * hold the step in flight, so resetting both abandons a round.
 */
#include "platform/linux/tray/PanelMarkup.h"

#include <algorithm>
#include <cerrno>

#include "platform/linux/Guarded.h"

namespace verrin::linux_platform {
namespace {

constexpr std::string_view statusNotifierHostPrefix = "org.kde.StatusNotifierHost-";

// A null name sends the call without arguments, as ListNames needs. The slot is stored only on
// success; owning it is what lets a later reset cancel the reply.
int callBusDaemon(sd_bus* bus, BusSlotHandle& slot, const char* member, sd_bus_message_handler_t handler,
                  void* userdata, const char* name) {
    sd_bus_slot* raw = nullptr;
    const int r = name ? sd_bus_call_method_async(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", member, handler, userdata, "s", name)
                       : sd_bus_call_method_async(bus, &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", member, handler, userdata, "");
    if (r >= 0) slot.reset(raw);
    return r;
}

}  // namespace

PanelMarkup::PanelMarkup(sd_bus* bus, EventLoop& loop, std::function<void()> changed, ProcessOf processOf)
    : bus_(bus),
      loop_(loop),
      changed_(std::move(changed)),
      processOf_(std::move(processOf)),
      markup_(markupForPanels({})) {}

void PanelMarkup::watcherChanged(std::string_view owner) {
    // An answer still on its way concerns the old watcher; were its step kept, it could add a
    // program to the new round's lists.
    query_.reset();
    packageQuery_.reset();
    toAsk_.clear();
    drawers_.clear();
    watcher_ = owner;
    if (watcher_.empty()) return;
    if (const int r = callBusDaemon(bus_, query_, "ListNames", &PanelMarkup::onNames, this, nullptr); r < 0)
        journalFailure(loop_.journal(), {"cannot ask the bus which panel draws the status item", -r});
}

void PanelMarkup::askNextOwner() {
    while (!toAsk_.empty()) {
        const std::string name = std::move(toAsk_.front());
        toAsk_.erase(toAsk_.begin());
        // A name whose call cannot be sent is dropped and the loop tries the next; once one is
        // sent, onProcess carries the round on.
        if (callBusDaemon(bus_, query_, "GetConnectionUnixProcessID", &PanelMarkup::onProcess, this, name.c_str()) >= 0)
            return;
    }
    learnt();
}

// A program whose markup depends on its version waits for the package database; one
// whose version cannot be told counts as its newest.
void PanelMarkup::found(PanelProcess process) {
    if (!process.package.empty()) {
        packageQuery_ = PackageQuery::start(loop_, process, [this, name = process.program.name](std::string version) {
                            packageQuery_.reset();
                            drawers_.push_back({name, std::move(version)});
                            askNextOwner();
                        }).valueOr(nullptr);
        if (packageQuery_) return;
    }
    drawers_.push_back(std::move(process.program));
    askNextOwner();
}

void PanelMarkup::learnt() {
    // From the initial Pango, a lone waybar 0.9.17 gives Pango again and nobody is told; 0.12.0
    // gives plain text, and changed_ runs.
    const Markup markup = markupForPanels(drawers_);
    if (markup == markup_) return;
    markup_ = markup;
    changed_();
}

int PanelMarkup::onNames(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PanelMarkup*>(userdata);
    // Released before the round goes on: askNextOwner puts the next call in this same handle, and
    // a later reset would cancel it.
    self->query_.reset();
    return callGuarded(self->loop_.journal(), "the bus's list of names", [self, reply] {
        if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
            const char* name = nullptr;
            while (sd_bus_message_read(reply, "s", &name) > 0)
                if (std::string_view(name).starts_with(statusNotifierHostPrefix)) self->toAsk_.emplace_back(name);
            // Several registered StatusNotifierHost names: the same order every time.
            std::sort(self->toAsk_.begin(), self->toAsk_.end());
        }
        // Added after the sort to stay last: a unique name such as :1.42 would sort before the
        // org.kde names, and markupForPanels takes the first program it knows. If ListNames
        // failed, this is the one name asked about.
        self->toAsk_.push_back(self->watcher_);
        self->askNextOwner();
        return 0;
    });
}

int PanelMarkup::onProcess(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<PanelMarkup*>(userdata);
    self->query_.reset();
    return callGuarded(self->loop_.journal(), "the bus's answer on a name's process", [self, reply] {
        uint32_t pid = 0;
        // A name that went meanwhile, or a process of another namespace, tells nothing.
        std::optional<PanelProcess> process;
        if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "u", &pid) > 0 && pid > 0)
            process = self->processOf_(static_cast<pid_t>(pid));
        if (process) self->found(std::move(*process));
        else self->askNextOwner();
        return 0;
    });
}

}  // namespace verrin::linux_platform
