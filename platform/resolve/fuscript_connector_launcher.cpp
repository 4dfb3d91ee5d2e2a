/*
 * Runs the Lua program with the first runner found executable and turns the way it ended into an
 * outcome text, with a hint when the runner was refused. launch only reads the members and keeps
 * its working data in locals. Apart from an attempt, isAllowed looks the permission up in the
 * preferences file through externalScriptingMode, and askForPermission passes the request to the
 * notify callback.
 */
#include "platform/resolve/fuscript_connector_launcher.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <system_error>

#include "foundation/utf8.h"
#include "platform/files/bounded_read.h"
#include "platform/process/run_process.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunnerName = "fuscript";

// The first `count` characters (not bytes) of UTF-8 text.
std::string firstCharacters(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t characters = 0; end < text.size() && characters < count; ++characters) {
        // Continuation bytes have the form 10xxxxxx and belong to the character before them. For
        // "éa" (C3 A9 61) and a count of 1, the end moves to 2, not into the middle of the é.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return text.substr(0, end);
}

bool isExecutable(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// Looks at the first occurrence of the key only, and takes one digit after a '=' or ':', with
// blanks and quotes allowed around the sign. So `System.Scripting.Mode = "1"` gives 1, while a key
// followed by other text, as in "System.Scripting.ModeX = 1", gives -1.
int externalScriptingMode(const std::string& configuration) {
    static const std::string kKey = "System.Scripting.Mode";
    const auto at = configuration.find(kKey);
    if (at == std::string::npos) {
        return -1;
    }
    size_t position = at + kKey.size();
    auto skip = [&](const std::string& characters) {
        while (position < configuration.size() &&
               characters.find(configuration[position]) != std::string::npos) {
            ++position;
        }
    };
    skip(" \t\"'");
    if (position >= configuration.size() ||
        (configuration[position] != '=' && configuration[position] != ':')) {
        return -1;
    }
    ++position;
    skip(" \t\"'");
    if (position >= configuration.size() ||
        !std::isdigit(static_cast<unsigned char>(configuration[position]))) {
        return -1;
    }
    return configuration[position] - '0';
}

FuscriptConnectorLauncher::FuscriptConnectorLauncher(Places places, Notify notify,
                                                     double timeoutSeconds)
    : places_(std::move(places)), notify_(std::move(notify)), timeoutSeconds_(timeoutSeconds) {}

ConnectorLaunch FuscriptConnectorLauncher::launch() {
    const fs::path* runner = nullptr;
    for (const auto& candidate : places_.runners) {
        if (isExecutable(candidate)) {
            runner = &candidate;
            break;
        }
    }
    const std::string cannotRun = std::string("could not run ") + kRunnerName + ": ";
    if (runner == nullptr) {
        // The message names the preferred place only, even when several were tried.
        const auto expected = places_.runners.empty() ? fs::path() : places_.runners.front();
        return {cannotRun + "not found at " + expected.string(), ""};
    }
    platform::ProcessOptions options;
    options.timeoutSeconds = timeoutSeconds_;
    options.outputTailBytes = kMaxOutputBytes;
    const auto result =
        platform::runProcess(runner->string(), {"-l", "lua", places_.program.string()}, options);
    if (result.status == -1) {
        return {cannotRun + runner->string() + " could not be started", ""};
    }
    // This has to come before the status check: a child killed at the deadline usually ends with
    // 137 and would be reported as a failed run.
    if (result.timedOut) {
        char seconds[32];
        // %g drops trailing zeros, so 30.0 reads "30" and 2.5 stays "2.5".
        std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds_);
        return {std::string(kRunnerName) + " gave no answer within " + seconds + " s", ""};
    }
    // The kept tail is cut by bytes and may begin inside a character, so the decoding has to cope
    // with broken UTF-8.
    const auto out = foundation::trimmed(foundation::decodeUTF8Lossy(result.standardOutput));
    const auto err = foundation::trimmed(foundation::decodeUTF8Lossy(result.standardError));
    if (result.status != 0) {
        ConnectorLaunch failed{std::string(kRunnerName) + " " + std::to_string(result.status) +
                                   ": " + firstCharacters(err, kMaxErrorCharacters),
                               ""};
        // The whole error text is searched, not the shortened one in the outcome, since the
        // telling word may come after the first kMaxErrorCharacters characters.
        if (isRefusal(err)) {
            failed.hint =
                " \u2014 " + places_.permissionName + " is off (" + places_.permissionPlace + ")";
        }
        return failed;
    }
    return {out, ""};
}

// Only a mode of 0 counts as forbidden. A file that does not state the mode gives -1 and lets the
// attempt go ahead, like 1 and 2.
bool FuscriptConnectorLauncher::isAllowed() {
    // Never waits: a FIFO or a device in the file's place is refused at once.
    const auto preferences = readRegularFile(places_.preferences, kMaxPreferencesBytes);
    // Unreadable: let the attempt's outcome tell.
    return !preferences.ok() || externalScriptingMode(preferences.contents) != 0;
}

void FuscriptConnectorLauncher::askForPermission() {
    if (notify_) {
        notify_("Quillery can't start its connector in DaVinci Resolve",
                "Turn on " + places_.permissionName + ": " + places_.permissionPlace +
                    ", then restart Resolve.");
    }
}

bool FuscriptConnectorLauncher::isRefusal(const std::string& outcome) const {
    return outcome.find("refused") != std::string::npos;
}

std::string FuscriptConnectorLauncher::permissionPlace() const {
    return places_.permissionPlace;
}

}  // namespace platform
