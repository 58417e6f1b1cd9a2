#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace verrin {

// Why a call failed: what failed, in a few words, and the system's error
// number. Either may be missing: the words when the number says it all (a
// failed system call), the number when the system gave none.
struct Failure {
    std::string what;
    int error = 0;
};

// "what: reason", or the one of the two there is.
std::string describe(const Failure& failure);

// Stop the program, saying that the value of a failed call was asked for and
// why the call failed: a caller that skipped the check is a fault to find,
// never a value to make up.
[[noreturn]] void stopAtMissingValue(const Failure& failure);
// Stop the program, saying that the failure of a call that worked was asked for.
[[noreturn]] void stopAtMissingFailure();

// The value of a call that can fail, or why it failed. The call that failed
// makes it, so what it tells is always about that call.
template <typename T>
class [[nodiscard]] Outcome {
public:
    // Not explicit: a call returns its value or a Failure as it is.
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only for an Outcome that holds what is asked for: asked of the other
    // kind, they stop the program with a message (they never throw).
    T& operator*() & { return *value(); }
    const T& operator*() const& { return *value(); }
    T&& operator*() && { return std::move(*value()); }
    T* operator->() { return value(); }
    const T* operator->() const { return value(); }

    const Failure& failure() const {
        const Failure* failure = std::get_if<1>(&state_);
        if (failure == nullptr) [[unlikely]]
            stopAtMissingFailure();
        return *failure;
    }

    // The value, or `fallback` for a caller that needs no reason.
    T valueOr(T fallback) && { return ok() ? std::move(**this) : std::move(fallback); }

    // Equal to a value when it holds an equal one, as std::optional is.
    friend bool operator==(const Outcome& outcome, const T& value) { return outcome.ok() && *outcome == value; }

private:
    T* value() { return const_cast<T*>(std::as_const(*this).value()); }
    const T* value() const {
        const T* value = std::get_if<0>(&state_);
        if (value == nullptr) [[unlikely]]
            stopAtMissingValue(*std::get_if<1>(&state_));
        return value;
    }

    std::variant<T, Failure> state_;
};

// A call that gives nothing back but can fail.
template <>
class [[nodiscard]] Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const {
        if (!failure_) [[unlikely]]
            stopAtMissingFailure();
        return *failure_;
    }

private:
    std::optional<Failure> failure_;
};

}  // namespace verrin

// Passing a failure on. In a function that returns an Outcome (of any type),
//     VERRIN_TRY(name, call());
// returns call()'s failure when it failed, and otherwise declares `name`
// holding its value (moved out), and
//     VERRIN_TRY_VOID(call());
// returns call()'s failure when it failed, for a call whose value is not
// needed. Both are plain statements, standard C++ with no extension.
#define VERRIN_TRY(name, call)                      \
    auto VERRIN_TRY_HELD(__LINE__) = (call);        \
    if (!VERRIN_TRY_HELD(__LINE__)) [[unlikely]]    \
        return VERRIN_TRY_HELD(__LINE__).failure(); \
    auto name = *std::move(VERRIN_TRY_HELD(__LINE__))  // NOLINT(bugprone-macro-parentheses): a name to declare
#define VERRIN_TRY_VOID(call)                                                      \
    do {                                                                           \
        if (auto verrinTried = (call); !verrinTried) return verrinTried.failure(); \
    } while (false)
#define VERRIN_TRY_HELD(line) VERRIN_TRY_JOIN(verrinTried, line)
#define VERRIN_TRY_JOIN(stem, line) VERRIN_TRY_JOIN_(stem, line)
#define VERRIN_TRY_JOIN_(stem, line) stem##line
