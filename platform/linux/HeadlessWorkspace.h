#pragma once

#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace verrin::linux_platform {

// Where there is no desktop: the requests are kept and nothing is opened.
class HeadlessWorkspace final : public Workspace {
public:
    void openURL(const std::string& url) override { openedURLs.push_back(url); }
    void activateFileViewerSelecting(const std::vector<std::string>& paths) override {
        revealed.push_back(paths);
    }

    std::vector<std::string> openedURLs;
    std::vector<std::vector<std::string>> revealed;
};

}  // namespace verrin::linux_platform
