/*
 * Asks the file manager over D-Bus to show an item, and opens the item's folder when that fails.
 * reveal puts the request in a heap-allocated Call that passes through two asynchronous steps,
 * onBus and then onShown. Each takes it into a unique_ptr at once, so it is freed wherever the
 * chain ends.
 */
#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/reveal/file_revealer.h"

namespace platform {

namespace {

constexpr int kCallTimeoutMs = 3000;

}  // namespace

std::string fileURI(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri != nullptr ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return text;
}

namespace {

struct Call {
    // Expires with the revealer, which holds the owning pointer; a late answer then neither opens
    // a folder nor calls `done`.
    std::weak_ptr<UrlOpener*> fallback;
    std::string itemURI;
    std::string folderURI;
    FileRevealer::Done done;

    // `why` is what the file manager said: the reason when the folder cannot be opened either.
    void fallBack(const std::string& why) const {
        auto opener = fallback.lock();
        if (!opener) {
            return;
        }
        auto failure = (*opener)->open(folderURI);
        if (done) {
            // An opened folder counts as success, and `why` is dropped. If both ways fail, the two
            // reasons are joined with "; ".
            done(failure ? std::optional<std::string>(why + "; " + *failure) : std::nullopt);
        }
    }
};

// Takes over the error and frees it, so the caller must not use it afterwards.
std::string takeMessage(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

void onShown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        if (call->done && !call->fallback.expired()) {
            call->done(std::nullopt);
        }
        return;
    }
    call->fallBack("no file manager showed it (" + takeMessage(error) + ")");
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
        call->fallBack("no session bus (" + takeMessage(error) + ")");
        return;
    }
    // The "^as" format reads the array up to its null entry and copies the strings, so a local
    // array is enough.
    const char* uris[] = {call->itemURI.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), G_VARIANT_TYPE("()"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, onShown,
                           call.release());
    // The pending call keeps its own reference to the connection.
    g_object_unref(bus);
}

}  // namespace

// Only the opener's address is kept, so the opener must outlive the revealer.
FileManagerRevealer::FileManagerRevealer(UrlOpener& fallback)
    : fallback_(std::make_shared<UrlOpener*>(&fallback)) {}

FileManagerRevealer::~FileManagerRevealer() = default;

void FileManagerRevealer::reveal(const std::filesystem::path& path, Done done) {
    auto item = std::filesystem::absolute(path).lexically_normal();
    // For "/media/clips/" the item becomes "/media/clips" and its folder "/media"; without this
    // step parent_path would give the clips folder itself.
    if (item.filename().empty()) {
        item = item.parent_path();  // "folder/" is the folder itself
    }
    auto* call = new Call{fallback_, fileURI(item), fileURI(item.parent_path()), std::move(done)};
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, call);
}

}  // namespace platform
