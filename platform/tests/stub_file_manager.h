/*
 * Puts a substitute file manager on the session bus, which records what it is asked to show and
 * replies with success or an error, as chosen at construction. GDBus delivers the calls through
 * the main context that was the thread's default at registration, so that context has to be
 * iterated before the records can be read. The object hands its own address to GDBus and must
 * therefore stay where it is until it is destroyed.
 */
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform::testing {

// A stand-in file manager on the session bus, on a connection of its own.
class StubFileManager {
  public:
    explicit StubFileManager(bool answerWithError) : answerWithError_(answerWithError) {
        GError* error = nullptr;
        // The message-bus flag makes GDBus send the opening Hello, without which the bus would not
        // accept further calls from this connection.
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
        // The registration holds its own reference to the interface description, so the parsed
        // node can go.
        g_dbus_node_info_unref(node);
        // The name is requested after the object is registered, so a caller that finds the name
        // also finds the object behind it.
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
        // Unregistering comes first because the registration still points at this object.
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }

    // The URIs pile up over successive calls, while the startup id is that of the latest call.
    std::vector<std::string> shown;
    std::string startupId;

  private:
    static void onCall(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StubFileManager*>(data);
        GVariantIter* uris = nullptr;
        const char* startup = nullptr;
        // The iterator is ours to free, but the strings are borrowed from the parameters, so both
        // are copied before the reply gives up the invocation.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        for (const char* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) {
            self->shown.emplace_back(uri);
        }
        g_variant_iter_free(uris);
        self->startupId = startup;
        if (self->answerWithError_) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Failed", "no");
        } else {
            // A null value is an empty reply, which suits a method declared without output
            // arguments.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    bool answerWithError_;
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
};

}  // namespace platform::testing
