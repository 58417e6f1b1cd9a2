#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace verrin {

using Environment = std::map<std::string, std::string>;

// What a worker is started with. Standard input is the null device; standard
// output and error are the launcher's own.
struct ProcessSpec {
    std::string executable;              // an absolute path
    std::vector<std::string> arguments;  // after the program name
    std::string workingDirectory;
    Environment environment;             // the whole environment
};

// A started process. isRunning is true exactly until the process has exited.
class Process {
public:
    virtual ~Process() = default;
    virtual bool isRunning() const = 0;
    virtual std::int32_t processIdentifier() const = 0;
    // Asks the process to end (SIGTERM); does nothing once it has exited.
    virtual void terminate() = 0;
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts the process, or gives nullptr when it cannot be started. For a
    // started process, onExit is called exactly once, after it has exited.
    virtual std::unique_ptr<Process> launch(const ProcessSpec& spec,
                                            std::function<void()> onExit) = 0;
};

}  // namespace verrin
