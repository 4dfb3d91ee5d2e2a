#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/mainqueue/main_queue.h"
#include "platform/reveal/file_revealer.h"

namespace fs = std::filesystem;

namespace {

class RecordingOpener final : public platform::UrlOpener {
  public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

// A stand-in file manager on the session bus, on a connection of its own.
class StubFileManager {
  public:
    explicit StubFileManager(bool answerWithError) : answerWithError_(answerWithError) {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='URIs' direction='in'/>"
            "<arg type='s' name='StartupId' direction='in'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
        registration_ =
            g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* owned = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        EXPECT_NE(owned, nullptr);
        if (owned != nullptr) {
            g_variant_unref(owned);
        }
    }
    ~StubFileManager() {
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    std::vector<std::string> shown;
    std::string startupId;

  private:
    static void onCall(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StubFileManager*>(data);
        GVariantIter* uris = nullptr;
        const char* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        for (const char* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) {
            self->shown.emplace_back(uri);
        }
        g_variant_iter_free(uris);
        self->startupId = startup;
        if (self->answerWithError_) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Failed", "no");
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    bool answerWithError_;
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
};

class FileRevealerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        }
    }
    // Runs the main loop until `done` or `limit` seconds.
    void runUntil(const std::function<bool()>& done, double limit = 5.0) {
        auto check = queue_.repeatEvery(0.02, [&] {
            if (done()) {
                queue_.quit();
            }
        });
        auto guard = queue_.postAfter(limit, [&] { queue_.quit(); });
        queue_.run();
        check->cancel();
        guard->cancel();
    }

    platform::GLibMainQueue queue_;
    RecordingOpener opener_;
    platform::FileManagerRevealer revealer_{opener_};
};

TEST_F(FileRevealerTest, TheFileManagerShowsTheItemSelected) {
    StubFileManager fileManager(false);
    revealer_.reveal("/tmp/a folder/clip #1.mov");
    runUntil([&] { return !fileManager.shown.empty(); });
    EXPECT_EQ(fileManager.shown,
              std::vector<std::string>{"file:///tmp/a%20folder/clip%20%231.mov"});
    EXPECT_EQ(fileManager.startupId, "");
    runUntil([] { return false; }, 0.3);  // the answer arrives; nothing falls back
    EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(FileRevealerTest, WithoutAFileManagerTheItemsFolderOpens) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "a file manager that fails" : "no file manager on the bus");
        opener_.opened.clear();
        std::optional<StubFileManager> fileManager;
        if (present) {
            fileManager.emplace(true);
        }
        revealer_.reveal("/tmp/projects/cut/");
        runUntil([&] { return !opener_.opened.empty(); });
        EXPECT_EQ(opener_.opened, std::vector<std::string>{"file:///tmp/projects"});
    }
}

}  // namespace
