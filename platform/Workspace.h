#pragma once

#include <string>
#include <vector>

namespace verrin {

// The desktop's URL opener and file viewer. Outcomes are not reported.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual void openURL(const std::string& url) = 0;
    // Shows the folders that hold the given paths with those items selected.
    virtual void activateFileViewerSelecting(const std::vector<std::string>& paths) = 0;
};

}  // namespace verrin
