#include "platform/webview/webkit_panel_scheme.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/files/bounded_read.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// "quillery-panel://panel/" + the file's path under the folder. One host: every panel page of a
// view shares one origin, as the files of one folder did.
constexpr const char* kPanelRoot = "quillery-panel://panel/";
constexpr const char* kSiteKey = "quillery-panel-site";
// A panel's largest asset; the file is read whole into memory to be served.
constexpr std::size_t kMaxPanelFileBytes = std::size_t{64} << 20;
// A frame inside the page runs its scripts with an origin of its own: it reaches neither the
// page's objects nor, through them, the bridge.
constexpr const char* kFramePolicy = "sandbox allow-scripts allow-forms allow-modals";

using GString = std::unique_ptr<char, decltype(&g_free)>;

std::string withoutFragment(const std::string& uri) {
    return uri.substr(0, uri.find('#'));
}

bool isUnder(const fs::path& file, const fs::path& folder) {
    auto relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

const char* contentType(const fs::path& file) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html"},        {".htm", "text/html"},    {".js", "text/javascript"},
        {".mjs", "text/javascript"},   {".css", "text/css"},     {".json", "application/json"},
        {".svg", "image/svg+xml"},     {".png", "image/png"},    {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},    {".webp", "image/webp"},
        {".woff", "font/woff"},        {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
        {".wasm", "application/wasm"}, {".txt", "text/plain"},   {".map", "application/json"},
        {".ico", "image/x-icon"},      {".otf", "font/otf"},     {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},         {".mp4", "video/mp4"},    {".webm", "video/webm"},
    };
    const std::string extension = file.extension().string();
    for (const auto& [suffix, type] : kTypes) {
        if (g_ascii_strcasecmp(extension.c_str(), suffix) == 0) {
            return type;
        }
    }
    return "application/octet-stream";
}

void refuse(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* site = view != nullptr
                     ? static_cast<PanelSite*>(g_object_get_data(G_OBJECT(view), kSiteKey))
                     : nullptr;
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    auto file = site != nullptr ? panelFile(uri, site->folder) : std::nullopt;
    if (!file) {
        return refuse(request);
    }
    BoundedRead read = readRegularFile(*file, kMaxPanelFileBytes);
    if (!read.ok()) {
        return refuse(request);
    }
    const bool mainDocument = site->expectedMainDocument &&
                              withoutFragment(*site->expectedMainDocument) == withoutFragment(uri);
    if (mainDocument) {
        site->expectedMainDocument.reset();
    }
    const auto size = static_cast<gint64>(read.contents.size());
    auto* contents = new std::string(std::move(read.contents));
    GBytes* bytes = g_bytes_new_with_free_func(
        contents->data(), contents->size(),
        [](gpointer data) { delete static_cast<std::string*>(data); }, contents);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    const char* type = contentType(*file);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Any other response may become a frame's document (HTML, SVG, anything the engine shows);
    // scripts are left out, since a worker would take the policy as its own.
    if (!mainDocument && std::strcmp(type, "text/javascript") != 0) {
        soup_message_headers_append(headers, "Content-Security-Policy", kFramePolicy);
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void registerScheme() {
    static const bool registered = [] {
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, kPanelScheme, serve, nullptr, nullptr);
        // As trusted as the local files it replaces: a secure context, whose pages may still
        // reach the local server on the loopback interface.
        webkit_security_manager_register_uri_scheme_as_secure(
            webkit_web_context_get_security_manager(context), kPanelScheme);
        return true;
    }();
    (void)registered;
}

}  // namespace

std::optional<std::string> panelUri(const fs::path& file, const fs::path& folder) {
    const fs::path normalFile = file.lexically_normal();
    const fs::path normalFolder = folder.lexically_normal();
    if (!isUnder(normalFile, normalFolder)) {
        return std::nullopt;
    }
    const std::string relative = normalFile.lexically_relative(normalFolder).generic_string();
    GString escaped(g_uri_escape_string(relative.c_str(), "/", FALSE), g_free);
    return kPanelRoot + std::string(escaped.get());
}

std::optional<fs::path> panelFile(const std::string& uri, const fs::path& folder) {
    const std::size_t rootLength = std::strlen(kPanelRoot);
    if (uri.compare(0, rootLength, kPanelRoot) != 0) {
        return std::nullopt;
    }
    std::string path = uri.substr(rootLength);
    path = path.substr(0, path.find_first_of("?#"));
    // An escaped slash would smuggle a separator past the check of each step.
    GString unescaped(g_uri_unescape_string(path.c_str(), "/"), g_free);
    if (unescaped == nullptr || std::strlen(unescaped.get()) == 0) {
        return std::nullopt;
    }
    const fs::path relative(unescaped.get());
    if (relative.is_absolute()) {
        return std::nullopt;
    }
    for (const fs::path& step : relative) {
        if (step.empty() || step == "." || step == "..") {
            return std::nullopt;
        }
    }
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) {
        return std::nullopt;
    }
    // Every link followed: a link inside the folder to a file outside it is outside.
    const fs::path file = fs::canonical(root / relative, error);
    if (error || !isUnder(file, root)) {
        return std::nullopt;
    }
    return file;
}

void attachPanelSite(WebKitWebView* view, PanelSite* site) {
    registerScheme();
    g_object_set_data(G_OBJECT(view), kSiteKey, site);
}

}  // namespace platform
