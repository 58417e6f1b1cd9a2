/*
 * Turns events in the launcher's life into journal entries: a priority, a readable sentence and,
 * for nearly all of them, named fields that repeat its values for searching. The functions keep no
 * state and decide nothing about supervision. VerrinApp calls them as it acts, and where an event
 * could recur on every pass it is VerrinApp that remembers what was already told. Some claim
 * outcomes are normal and deliberately produce no entry.
 */
#include "app/Diagnostics.h"

#include <csignal>
#include <cstdio>

#include "app/Version.h"

namespace verrin::diagnostics {
namespace {

using Priority = Journal::Priority;

// Rounds to whole seconds, so the 15.0 back-off reads "15" where std::to_string would give
// "15.000000". Callers append the unit.
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// Fixed notation with three decimals keeps milliseconds and avoids an exponent: 1000.5 becomes
// "1000.500".
std::string wallTime(double instant) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", instant);
    return text;
}

}  // namespace

// An empty note.problem is what marks the configuration as accepted; the key count is told only in
// that case.
void launcherStarted(Journal& journal, const ConfigurationNote& note, const Configuration& configuration) {
    const std::string started = std::string("Messages Verrin ") + version + " started: ";
    if (!note.problem.empty()) {
        journal.record(
            Priority::warning,
            started + "configuration from " + note.source + " refused: " + note.problem + "; nothing is configured",
            {{"VERRIN_VERSION", version},
             {"VERRIN_CONFIGURATION_SOURCE", note.source},
             {"VERRIN_CONFIGURATION_PROBLEM", note.problem}});
        // Without this return a refused configuration would also be logged as a loaded one.
        return;
    }
    journal.record(
        Priority::info,
        started + "configuration from " + note.source + " (" + std::to_string(configuration.size()) + " keys)",
        {{"VERRIN_VERSION", version}, {"VERRIN_CONFIGURATION_SOURCE", note.source}});
}

void noInterpreter(Journal& journal, const ConfigurationNote& note) {
    journal.record(Priority::warning,
                   "No worker starts: the configuration from " + note.source +
                       " names no \"python\" interpreter; the menu says it needs repair",
                   {{"VERRIN_CONFIGURATION_SOURCE", note.source}});
}

// VerrinApp::claimDataFolder calls this before it acts on the same claim, so the reason is logged
// ahead of any abort or termination. A full claim, one with no reason attached, writes nothing.
void folderClaim(Journal& journal, const Claim& claim, const std::string& folder) {
    // The holder's number is recorded even when it is 0, where the sentence says "another process"
    // instead.
    const Journal::Fields fields{{"VERRIN_HOLDER_PID", std::to_string(claim.holder)}, {"VERRIN_DATA_FOLDER", folder}};
    switch (claim.kind) {
    case Claim::Kind::heldElsewhere: {
        const std::string holder = claim.holder > 0 ? "pid " + std::to_string(claim.holder) : "another process";
        const std::string why = claim.reason.empty() ? "" : " (" + claim.reason + ")";
        journal.record(Priority::notice, "Not started: the launcher with " + holder + " already serves " + folder + why,
                       fields);
        return;
    }
    case Claim::Kind::unavailable:
        journal.record(Priority::error, "Not started: no claim on " + folder + " can be had: " + claim.reason, fields);
        return;
    case Claim::Kind::claimed:
        // A reason on a successful claim means that only part of it was obtained, and the launcher
        // still goes on.
        if (!claim.reason.empty())
            journal.record(Priority::warning, "Serving " + folder + " on part of its claim: " + claim.reason, fields);
        return;
    }
}

// Runs on nearly every pass, so a folder that is still claimed must stay silent. A repeated
// refusal is held back by the caller's followRefused_, and a folder held elsewhere ends the
// launcher, so neither floods the journal.
void folderFollowed(Journal& journal, const Claim& claim, const std::string& folder) {
    if (claim.kind == Claim::Kind::heldElsewhere) {
        const std::string holder = claim.holder > 0 ? "pid " + std::to_string(claim.holder) : "another process";
        journal.record(Priority::warning,
                       folder + " is another folder now, which the launcher with " + holder +
                           " serves: this one ends and leaves it to that one",
                       {{"VERRIN_HOLDER_PID", std::to_string(claim.holder)}, {"VERRIN_DATA_FOLDER", folder}});
    } else if (claim.kind == Claim::Kind::unavailable) {
        journal.record(Priority::warning, folder + " is another folder now, which cannot be claimed: " + claim.reason,
                       {{"VERRIN_DATA_FOLDER", folder}});
    }
}

// The caller reports only a change of pid. From 0 to 812 logs the wait for 812, and from 812 to 0
// logs that 812 has ended. Were 812 replaced by 900, only the wait for 900 would be told.
void earlierWorker(Journal& journal, std::int32_t now, std::int32_t before, const std::string& folder) {
    if (now != 0)
        journal.record(Priority::notice,
                       "Waiting for worker " + std::to_string(now) + ", left on " + folder +
                           " by an earlier launcher, to end before starting one",
                       {{"VERRIN_PID", std::to_string(now)}, {"VERRIN_DATA_FOLDER", folder}});
    else
        journal.record(Priority::notice, "The earlier launcher's worker " + std::to_string(before) + " has ended",
                       {{"VERRIN_PID", std::to_string(before)}, {"VERRIN_DATA_FOLDER", folder}});
}

// The presence of INVOCATION_ID decides the wording, whatever its value. It changes only the text:
// the launcher does the same in both cases.
void workerLeftRunning(Journal& journal, std::int32_t pid, double grace, const Environment& environment) {
    // The service manager names each service run it starts.
    const bool underUnit = environment.count("INVOCATION_ID") != 0;
    const std::string fate = underUnit ? "the service manager kills it as the unit stops" : "left to end on its own";
    journal.record(Priority::warning,
                   "worker " + std::to_string(pid) + " still running after " + seconds(grace) + " s; " + fate,
                   {{"VERRIN_PID", std::to_string(pid)}});
}

// Two folders are involved: VERRIN_FOLDER is where the worker runs, VERRIN_DATA_FOLDER the one
// that was claimed. The sentence names only the first.
void workerStarted(Journal& journal, std::int32_t pid, const ProcessSpec& spec, const std::string& folder) {
    journal.record(Priority::info,
                   "Worker started: pid " + std::to_string(pid) + ", interpreter " + spec.executable + ", folder " +
                       spec.workingDirectory,
                   {{"VERRIN_PID", std::to_string(pid)},
                    {"VERRIN_INTERPRETER", spec.executable},
                    {"VERRIN_FOLDER", spec.workingDirectory},
                    {"VERRIN_DATA_FOLDER", folder}});
}

// The sentence carries the failure in words and ERRNO its bare number. The delay is the fixed
// back-off, since the caller sets the new deadline only after this call.
void workerNotStarted(Journal& journal, const Failure& failure, const ProcessSpec& spec, double backoff) {
    journal.record(Priority::error,
                   "Worker could not be started: " + describe(failure) + " (interpreter " + spec.executable +
                       ", folder " + spec.workingDirectory + "); next try in " + seconds(backoff) + " s",
                   {{"ERRNO", std::to_string(failure.error)},
                    {"VERRIN_INTERPRETER", spec.executable},
                    {"VERRIN_FOLDER", spec.workingDirectory}});
}

// Called after the schedule has moved, so nextStart is already the new deadline. It is recorded
// while paused too, although the sentence then promises no start.
void workerExited(Journal& journal, std::int32_t pid, const ProcessExit& exit, double backoff, double nextStart,
                  bool paused) {
    // The code is a signal number or an exit status depending on exit.signaled, which also picks
    // the field name below.
    const std::string how = exit.signaled ? "was ended by signal " + std::to_string(exit.code)
                                          : "exited with status " + std::to_string(exit.code);
    const std::string next =
        paused ? "paused: no start until Start / Restart" : "next start in " + seconds(backoff) + " s";
    // Signal SIGTERM or status 0 gives a notice; status 1 or signal 9 gives a warning. Whether a
    // stop was asked for is not considered, so an unasked exit with status 0 is a notice here
    // while the menu shows trouble.
    const bool expected = exit.signaled ? exit.code == SIGTERM : exit.code == 0;
    journal.record(expected ? Priority::notice : Priority::warning,
                   "Worker " + std::to_string(pid) + " " + how + "; " + next,
                   {{"VERRIN_PID", std::to_string(pid)},
                    {exit.signaled ? "VERRIN_SIGNAL" : "VERRIN_EXIT_STATUS", std::to_string(exit.code)},
                    {"VERRIN_NEXT_START", wallTime(nextStart)}});
}

void sessionBusLost(Journal& journal) {
    journal.record(Priority::warning, "Session bus connection lost: no status item from now on; supervision goes on");
}

// Written before the application is told to terminate, and skipped by the caller once the launcher
// is already quitting.
void sessionEnded(Journal& journal, const std::string& what, bool displayGone) {
    journal.record(Priority::notice, "The session is over (" + what + (displayGone ? " ended" : " closed") +
                                         "): the worker is asked to stop and the launcher ends");
}

}  // namespace verrin::diagnostics
