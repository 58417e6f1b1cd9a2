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

    // Like std::optional's: only for an Outcome that holds what is asked for,
    // and never throwing.
    T& operator*() & { return *std::get_if<0>(&state_); }
    const T& operator*() const& { return *std::get_if<0>(&state_); }
    T&& operator*() && { return std::move(*std::get_if<0>(&state_)); }
    T* operator->() { return std::get_if<0>(&state_); }
    const T* operator->() const { return std::get_if<0>(&state_); }

    const Failure& failure() const { return *std::get_if<1>(&state_); }

    // The value, or `fallback` for a caller that needs no reason.
    T valueOr(T fallback) && { return ok() ? std::move(**this) : std::move(fallback); }

    // Equal to a value when it holds an equal one, as std::optional is.
    friend bool operator==(const Outcome& outcome, const T& value) { return outcome.ok() && *outcome == value; }

private:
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
    const Failure& failure() const { return *failure_; }

private:
    std::optional<Failure> failure_;
};

}  // namespace verrin
