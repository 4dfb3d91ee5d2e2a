/*
 * Finds the local server's token and puts it, with the port, into the environment handed to a
 * page. The environment variable takes precedence, and the file is read only when the variable is
 * absent.
 */
#include "panel-host/bridge/server_access.h"

#include "contracts/local_server.h"
#include "platform/files/bounded_read.h"
#include "platform/files/xdg_base_folders.h"
#include "platform/process/current_process.h"

namespace quillery::panel {

std::filesystem::path serverTokenFile() {
    return platform::XdgBaseFolders::state() / contract::kTokenFileInStateFolder;
}

std::string serverTokenFromFile() {
    const auto read = platform::readRegularFile(serverTokenFile(), kMaxTokenBytes);
    if (!read.ok()) {
        return {};
    }
    // Without a line break, find_first_of gives npos and substr keeps the whole text. "abc \r\nx"
    // becomes "abc " here and "abc" after the trim; a blank first line gives an empty token.
    std::string token = read.contents.substr(0, read.contents.find_first_of("\r\n"));
    const auto end = token.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : token.substr(0, end + 1);
}

std::string serverToken() {
    if (auto token = platform::environmentVariable("QUILLERY_SERVER_TOKEN")) {
        return *token;
    }
    return serverTokenFromFile();
}

void addServerAccess(foundation::Json& env, const std::string& token, int port) {
    if (!env.is_object()) {
        return;
    }
    env["serverToken"] = token;
    env["serverPort"] = port;
}

}  // namespace quillery::panel
