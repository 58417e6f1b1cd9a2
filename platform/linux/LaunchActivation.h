#pragma once

#include <cstdint>
#include <string>

#include "platform/Process.h"

namespace verrin::linux_platform {

// What the panel last told the launcher about the user's click in its item,
// kept for the next program a menu command starts, so that the window it opens
// may come to the front: the token the panel hands the item
// (StatusNotifierItem.ProvideXdgActivationToken: Plasma 6 on Wayland an
// activation token before it opens the menu, GNOME's AppIndicator a startup id
// of the shell's before each click), and on X11 the X server time of the menu's
// "clicked" event, from which a startup id is made where there is no token.
// Each is handed on once; the next click replaces what is left.
class LaunchActivation {
public:
    // What a started program is given; empty strings where there is nothing.
    struct Startup {
        std::string activationToken;  // XDG_ACTIVATION_TOKEN, the Wayland token
        std::string startupId;  // DESKTOP_STARTUP_ID and the file manager's startup id
    };

    // The session is X11 when the environment names an X display and no Wayland one:
    // only there is a menu event's time an X server time.
    explicit LaunchActivation(const Environment& environment);

    // An empty token means the panel has none (Plasma on X11 sends one).
    void tokenProvided(std::string token);
    // A time of 0 means the panel has none (lxqt sends it).
    void menuClicked(std::uint32_t timestamp);
    // What came since the last take, and nothing the next time. A token is
    // both the activation token and the startup id, which toolkits treat alike.
    Startup take();

private:
    const bool x11_;
    std::string token_;
    std::uint32_t timestamp_ = 0;
    unsigned sequence_ = 0;
};

}  // namespace verrin::linux_platform
