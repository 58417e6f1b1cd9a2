#pragma once

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/FolderClaims.h"
#include "platform/Host.h"
#include "platform/Journal.h"
#include "platform/MainLoop.h"
#include "platform/Process.h"
#include "platform/SessionWatch.h"
#include "platform/StatusBar.h"
#include "platform/Workspace.h"

namespace verrin {

// The services the launcher's logic is given. The real set lives in
// platform/linux; tests hand in a fake one.
struct Platform {
    Application& application;
    Clock& clock;
    MainLoop& mainLoop;
    ProcessLauncher& processes;
    StatusBar& statusBar;
    Workspace& workspace;
    Host& host;
    FolderClaims& folderClaims;
    Journal& journal;
    SessionWatch& session;
};

}  // namespace verrin
