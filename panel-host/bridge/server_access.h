#pragma once

#include <filesystem>
#include <string>

#include "contracts/local_server.h"
#include "foundation/json.h"

namespace quillery::panel {

// The local server's port, the one the helper starts it on.
inline constexpr int kLocalServerPort = contract::kServerPort;
// A token file larger than this is no token.
inline constexpr std::size_t kMaxTokenBytes = 4096;

// Where the local server writes its token: $XDG_STATE_HOME/Quillery/server-token.
std::filesystem::path serverTokenFile();

// The token file's first line; empty without a readable token file.
std::string serverTokenFromFile();

// The token the helper's panel presents to the local server: $QUILLERY_SERVER_TOKEN when set
// (the helper's own), else the token file's.
std::string serverToken();

// The environment's "serverToken" and "serverPort" members, for the page to reach the server.
void addServerAccess(foundation::Json& env, const std::string& token, int port = kLocalServerPort);

}  // namespace quillery::panel
