#pragma once

#include <cerrno>
#include <type_traits>

#include "platform/Journal.h"
#include "platform/Outcome.h"

namespace verrin::linux_platform {

// The body of a callback as the guard runs it: a reference, so nothing is copied or allocated.
class CallbackBody {
public:
    template <typename Body>
    explicit CallbackBody(Body& body)
        : body_(const_cast<void*>(static_cast<const void*>(&body))),
          run_([](void* bound) { (*static_cast<Body*>(bound))(); }) {}
    void operator()() const { run_(body_); }

private:
    void* body_;
    void (*run_)(void*);
};

// Runs `body`: true when it ended normally. An exception that escaped it is one
// error entry in `journal` naming `where`, and nothing escapes the guard, not
// even from a journal that cannot take the entry.
bool runGuarded(Journal& journal, const char* where, CallbackBody body) noexcept;

// The one way a callback of a C library (sd-event, sd-bus) runs its body, since
// no exception may cross the library. A body that answers an errno-style int
// gives that int back, or -ENOMEM when an exception escaped it (most often a
// failed allocation); a void body gives nothing back, and its callback answers
// as though it had ended normally, so the loop carries on.
template <typename Body>
auto callGuarded(Journal& journal, const char* where, Body&& body) noexcept {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        runGuarded(journal, where, CallbackBody(body));
    } else {
        int answer = -ENOMEM;
        auto answered = [&answer, &body] { answer = body(); };
        runGuarded(journal, where, CallbackBody(answered));
        return answer;
    }
}

// One warning entry in `journal` for what nothing above the platform would ever
// hear of (a bus export, match or registration that failed): the failure as
// describe() words it, and its ERRNO. Called where nothing may throw.
void journalFailure(Journal& journal, const Failure& failure) noexcept;

}  // namespace verrin::linux_platform
