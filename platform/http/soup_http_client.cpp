/*
 * Runs GET requests as chains of asynchronous libsoup and GIO callbacks. get() allocates a Request
 * that owns itself: onSent takes the status, readMore and onRead alternate over the body, and the
 * chain ends in finish(), directly or through fail(), which deletes the Request. A timer does not
 * end a request itself; it cancels the pending call, which then comes back as an error. The
 * Session is shared by the client and its requests, so it lasts until the last of them is done.
 */
#include <libsoup/soup.h>

#include <set>

#include "platform/http/http_client.h"

namespace platform {
namespace {

constexpr gsize kReadChunk = gsize{16} * 1024;

struct Request;

// Sources run on the context the session's callbacks use: the caller's thread-default one.
void attachToCallersContext(GSource* source) {
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(source, context);
    g_main_context_unref(context);
}

// What the client and its requests in flight share; it outlives the client while requests finish.
struct Session {
    SoupSession* soup = nullptr;
    // Cleared when the client is destroyed; finish() then skips the completion.
    bool alive = true;
    // Not owning: a request takes itself out in finish() before it is deleted.
    std::set<Request*> inFlight;
    ~Session() { g_object_unref(soup); }
};

// Must be made with new, since finish() deletes it. The callbacks carry it as a raw pointer, so it
// has to live until the pending one has run.
struct Request {
    std::shared_ptr<Session> session;
    HttpClient::Completion completion;
    HttpTimeouts timeouts;
    size_t maxBodyBytes = 0;
    GCancellable* cancellable = g_cancellable_new();
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    GSource* resourceTimer = nullptr;
    GSource* idleTimer = nullptr;
    bool timedOut = false;
    HttpResponse response;

    ~Request() {
        // Both timers point at this request and must not fire once it is gone.
        stopTimer(resourceTimer);
        stopTimer(idleTimer);
        if (stream != nullptr) {
            g_object_unref(stream);
        }
        if (message != nullptr) {
            g_object_unref(message);
        }
        g_object_unref(cancellable);
    }

    // Clears the caller's pointer through the reference, so a second call does nothing. Our own
    // reference keeps a source that has already fired valid until here.
    static void stopTimer(GSource*& timer) {
        if (timer != nullptr) {
            g_source_destroy(timer);
            g_source_unref(timer);
            timer = nullptr;
        }
    }

    static gboolean expire(gpointer data) {
        auto* self = static_cast<Request*>(data);
        self->timedOut = true;
        // Only cancels: the pending send or read still reports back, and that callback frees the
        // request.
        g_cancellable_cancel(self->cancellable);
        return G_SOURCE_REMOVE;
    }

    void startTimer(GSource*& timer, double seconds) {
        stopTimer(timer);
        // Whole milliseconds: the default 1.5 seconds becomes 1500.
        timer = g_timeout_source_new(static_cast<guint>(seconds * 1000));
        g_source_set_callback(timer, expire, this, nullptr);
        attachToCallersContext(timer);
    }

    // Takes ownership of `error`, which may be null. Status and body are wiped because a failure
    // can come halfway through an answer, and a caller must not take the part for the whole.
    void fail(GError* error) {
        response.status.reset();
        response.body.clear();
        // After a timeout the error would only say that the call was cancelled, so the flag goes
        // first.
        response.error = timedOut ? "timed out" : (error != nullptr ? error->message : "failed");
        if (error != nullptr) {
            g_error_free(error);
        }
        finish();
    }

    void finish() {
        // Taken out before the completion runs, so a completion that destroys the client does not
        // have this request cancelled. The request's own share keeps the session alive until the
        // delete below, after which nothing may touch the object.
        session->inFlight.erase(this);
        if (session->alive && completion) {
            completion(std::move(response));
        }
        delete this;
    }

    void readMore() {
        // Restarted for each piece, so a slow but steady body is bounded only by the resource
        // timer.
        startTimer(idleTimer, timeouts.request);
        g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, cancellable, onRead,
                                        this);
    }

    static void onSent(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Request*>(data);
        GError* error = nullptr;
        self->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (self->stream == nullptr) {
            self->fail(error);
            return;
        }
        // Any HTTP status counts as an answer: a 404 is delivered with its body, not as a failure.
        self->response.status = static_cast<int>(soup_message_get_status(self->message));
        self->readMore();
    }

    static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Request*>(data);
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (bytes == nullptr) {
            self->fail(error);
            return;
        }
        gsize size = 0;
        const auto* piece = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // An empty piece may come with a null pointer, which must not reach append.
        self->response.body.append(piece != nullptr ? piece : "", size);
        g_bytes_unref(bytes);
        // An empty piece marks the end of the body, and only then is the response complete.
        if (size == 0) {
            self->finish();
        } else if (self->response.body.size() > self->maxBodyBytes) {
            // Checked after appending, so the body passes the limit by one chunk at most; a body
            // of exactly the limit is accepted.
            self->fail(
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE, "body too large"));
        } else {
            self->readMore();
        }
    }

    static gboolean reportInvalid(gpointer data) {
        static_cast<Request*>(data)->fail(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "invalid address"));
        return G_SOURCE_REMOVE;
    }
};

class SoupHttpClient final : public HttpClient {
  public:
    SoupHttpClient(HttpTimeouts timeouts, size_t maxBodyBytes)
        : session_(std::make_shared<Session>()), timeouts_(timeouts), maxBodyBytes_(maxBodyBytes) {
        // A new session keeps no cookie jar and no cache; drop the credential store too, and
        // the system proxy: these requests never leave the machine.
        session_->soup = soup_session_new();
        soup_session_remove_feature_by_type(session_->soup, SOUP_TYPE_AUTH_MANAGER);
        soup_session_set_proxy_resolver(session_->soup, nullptr);
    }

    ~SoupHttpClient() override {
        // Must come before the cancels, so that no completion runs for a client that is gone. The
        // requests free themselves later, when their callbacks run.
        session_->alive = false;
        for (Request* request : session_->inFlight) {
            g_cancellable_cancel(request->cancellable);
        }
    }

    void get(const std::string& url, Completion completion) override {
        auto* request = new Request{};
        request->session = session_;
        request->completion = std::move(completion);
        request->timeouts = timeouts_;
        request->maxBodyBytes = maxBodyBytes_;
        session_->inFlight.insert(request);
        request->message = soup_message_new("GET", url.c_str());
        if (request->message == nullptr) {
            // Reported from the loop rather than here, so that the completion never runs inside
            // get().
            GSource* idle = g_idle_source_new();
            g_source_set_callback(idle, Request::reportInvalid, request, nullptr);
            attachToCallersContext(idle);
            g_source_unref(idle);
            return;
        }
        // A redirect is an answer like any other: following it would take a loopback request to
        // whatever port or host the answer names.
        soup_message_add_flags(request->message, SOUP_MESSAGE_NO_REDIRECT);
        // The resource timer starts once and covers the whole exchange. The idle timer first
        // covers the wait for the response headers, then each read.
        request->startTimer(request->resourceTimer, timeouts_.resource);
        request->startTimer(request->idleTimer, timeouts_.request);
        soup_session_send_async(session_->soup, request->message, G_PRIORITY_DEFAULT,
                                request->cancellable, Request::onSent, request);
    }

  private:
    std::shared_ptr<Session> session_;
    HttpTimeouts timeouts_;
    size_t maxBodyBytes_;
};

}  // namespace

std::unique_ptr<HttpClient> makeSoupHttpClient(HttpTimeouts timeouts, size_t maxBodyBytes) {
    return std::make_unique<SoupHttpClient>(timeouts, maxBodyBytes);
}

}  // namespace platform
