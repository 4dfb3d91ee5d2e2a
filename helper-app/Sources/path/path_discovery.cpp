/*
 * Gets the PATH that the user's login shell sets up, going to the shell only when no fresh answer
 * is on disk. loadOrDiscover ties the steps together: it tries readCache, and on a missing,
 * unusable or stale entry runs discover and hands the result to saveCache. A bad cache is never an
 * error, just a reason to ask the shell again, while a failed discovery is thrown to the caller.
 */
#include "helper-app/Sources/path/path_discovery.h"

#include "foundation/json.h"
#include "foundation/json_limits.h"
#include "foundation/utf8.h"
#include "helper-app/Sources/bundle/helper_folders.h"
#include "platform/files/atomic_file.h"
#include "platform/files/bounded_read.h"
#include "platform/process/current_process.h"
#include "platform/process/run_process.h"

namespace quillery::helper {

using foundation::Json;

namespace {

// Serialising a string makes the JSON library check its encoding: dump() throws type_error on
// bytes that are not UTF-8.
bool isValidUTF8(const std::string& bytes) {
    try {
        (void)Json(bytes).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

}  // namespace

std::filesystem::path PathDiscovery::cacheFile() {
    return HelperFolders::caches() / "env.json";
}

std::optional<PathDiscovery::Cache> PathDiscovery::readCache() {
    const auto file = platform::readRegularFile(cacheFile(), kMaxCacheBytes);
    if (!file.ok()) {
        return std::nullopt;
    }
    const auto parsed = foundation::parseJsonWithin(file.contents);
    if (!parsed) {
        return std::nullopt;
    }
    // at() throws when a key is missing or the document is not an object; the catch below turns
    // that into no cache.
    try {
        const auto& document = *parsed;
        const auto& path = document.at("path");
        const auto& discoveredAt = document.at("discoveredAt");
        if (!path.is_string() || !discoveredAt.is_string()) {
            return std::nullopt;
        }
        auto date = foundation::parseISO8601(discoveredAt.get<std::string>());
        if (!date) {
            return std::nullopt;
        }
        return Cache{path.get<std::string>(), *date};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PathDiscovery::saveCache(const std::string& path) {
    const Json cache = {
        {"path", path},
        {"discoveredAt", foundation::iso8601(std::chrono::system_clock::now(), false)}};
    // The writer returns its error instead of throwing, so a set value here means the write
    // failed.
    if (const auto error =
            platform::writeFileAtomicallyInItsFolder(cacheFile(), cache.dump(2) + "\n")) {
        throw PathDiscoveryError("could not write " + cacheFile().string() + ": " +
                                 error.message());
    }
}

std::string PathDiscovery::discover(double shellTimeoutSeconds) {
    const std::string program = platform::environmentVariable("SHELL").value_or("/bin/zsh");
    platform::ProcessOptions options;
    options.timeoutSeconds = shellTimeoutSeconds;
    options.outputTailBytes = kMaxShellOutputBytes;
    // $PATH is passed on literally and expanded by the shell, after its interactive and login
    // start-up files have run.
    const auto result = platform::runProcess(program, {"-ilc", "echo $PATH"}, options);
    if (result.status == -1) {
        throw PathDiscoveryError("could not launch " + program);
    }
    if (result.timedOut) {
        throw PathDiscoveryError(program + " did not answer within " +
                                 std::to_string(static_cast<int>(shellTimeoutSeconds)) + " s");
    }
    // Checked before the text is returned, since saveCache could not serialise it otherwise.
    if (!isValidUTF8(result.standardOutput)) {
        throw PathDiscoveryError("Non-UTF8 PATH output", 1);
    }
    return foundation::trimmed(result.standardOutput);
}

std::string PathDiscovery::loadOrDiscover(double shellTimeoutSeconds) {
    if (const auto cache = readCache()) {
        const auto age =
            std::chrono::duration<double>(std::chrono::system_clock::now() - cache->discoveredAt)
                .count();
        // Six days is 518,400 s and still fresh; at exactly 604,800 s the shell is asked again.
        if (age < kValiditySeconds) {
            return cache->path;
        }
    }
    auto path = discover(shellTimeoutSeconds);
    try {
        saveCache(path);
    } catch (const std::exception&) {
        // The path is still good; the next start discovers again.
    }
    return path;
}

}  // namespace quillery::helper
