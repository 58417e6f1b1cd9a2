#pragma once

#include <optional>
#include <string>

#include "platform/Process.h"

namespace verrin {

// What the process knows of itself: its environment and its application bundle.
class Host {
public:
    virtual ~Host() = default;
    // The environment as it is at the moment of the call.
    virtual Environment environment() const = 0;
    // The application bundle's folder, an absolute path without a trailing slash.
    virtual std::string bundlePath() const = 0;
    // A resource in the bundle's Contents/Resources, when a regular file is there.
    virtual std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const = 0;
    virtual void writeStandardError(const std::string& bytes) = 0;
};

}  // namespace verrin
