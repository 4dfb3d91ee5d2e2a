# Quillery's connector for DaVinci Resolve. Resolve lists it under Workspace > Scripts > Utility;
# the helper installs it and keeps it identical to its own copy, reading the version below.
#
# Started inside Resolve it removes the helper's auto-connect mark, listens on loopback for the
# local server's calls, registers with the server (its pid, its port, and whether the helper
# started it), sends a heartbeat every few seconds and says goodbye when it ends: "user" when
# the user disconnects, "updated" when a newer connector took its place. The calls it carries
# out are those of Resolve's scripting API the panels need: the project, the timecode, markers,
# the timeline's media and subtitles.
CONNECTOR_VERSION = '1.0.0'

import hmac
import json
import os
import sys
import threading
import time
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# What the connector agrees on with the local server and the helper. The copy the helper
# installs carries it here, written by the build, since Resolve's scripts folder holds this one
# file; the source tree's copy reads the contract file.
CONTRACT_TEXT = None


def read_contract():
    if CONTRACT_TEXT is not None:
        return json.loads(CONTRACT_TEXT)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "contracts", "local-server.json"), encoding="utf-8") as file:
        return json.load(file)


CONTRACT = read_contract()
SERVER = os.environ.get("QUILLERY_SERVER", "http://127.0.0.1:%d" % CONTRACT["serverPort"])
HEARTBEAT_SECONDS = CONTRACT["heartbeatSeconds"]
MAX_BODY_BYTES = CONTRACT["maxBodyBytes"]
MAX_JSON_DEPTH = CONTRACT["maxJsonDepth"]
SUBTITLE_SUFFIXES = (".srt", ".vtt")


def home_folder(variable, fallback):
    value = os.environ.get(variable, "")
    return value if os.path.isabs(value) else os.path.join(os.path.expanduser("~"), fallback)


def token_file():
    return os.path.join(home_folder("XDG_STATE_HOME", os.path.join(".local", "state")),
                        *CONTRACT["tokenFileInStateFolder"].split("/"))


def mark_file():
    return os.path.join(os.path.expanduser("~"), *CONTRACT["autoConnectMarkInHome"].split("/"))


def read_token():
    """The server's token, from the file only this user can read; empty when there is none."""
    try:
        with open(token_file(), "r", encoding="utf-8") as file:
            return file.read(4096).strip()
    except OSError:
        return ""


def nesting_depth(text, limit=MAX_JSON_DEPTH):
    """The deepest nesting of arrays and objects, brackets in strings not counted."""
    depth = deepest = 0
    in_string = escaped = False
    for c in text:
        if in_string:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c in "[{":
            depth += 1
            if depth > deepest:
                deepest = depth
                if deepest > limit:
                    return limit + 1
        elif c in "]}" and depth > 0:
            depth -= 1
    return deepest


class CallError(Exception):
    """A call that cannot be carried out: one of the contract's error codes, which gives its
    status, and the words the panel shows."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.status = CONTRACT["errorStatuses"][code]


def find_resolve():
    """Resolve's scripting object: the one Resolve hands its scripts, else the module's."""
    main = sys.modules.get("__main__")
    for name in ("resolve",):
        candidate = getattr(main, name, None)
        if candidate is not None:
            return candidate
    app = getattr(main, "app", None)
    if app is not None and hasattr(app, "GetResolve"):
        return app.GetResolve()
    try:
        import DaVinciResolveScript  # noqa: PLC0415 (only inside Resolve)
    except ImportError:
        return None
    return DaVinciResolveScript.scriptapp("Resolve")


class ResolveOperations:
    """The panel's requests, carried out with Resolve's scripting API."""

    def __init__(self, resolve):
        self.resolve = resolve

    def project(self):
        if self.resolve is None:
            raise CallError("resolveUnavailable",
                            "DaVinci Resolve's scripting is not available to the connector")
        project = self.resolve.GetProjectManager().GetCurrentProject()
        if not project:
            raise CallError("resolveRefused", "no project is open in DaVinci Resolve")
        return project

    def timeline(self):
        timeline = self.project().GetCurrentTimeline()
        if not timeline:
            raise CallError("resolveRefused", "the project has no current timeline")
        return timeline

    def describe(self, _args):
        project = self.project()
        timeline = project.GetCurrentTimeline()
        answer = {"project": project.GetName(), "timeline": None}
        if timeline:
            answer.update({
                "timeline": timeline.GetName(),
                "frameRate": float(timeline.GetSetting("timelineFrameRate") or 0),
                "startTimecode": timeline.GetStartTimecode(),
                "startFrame": timeline.GetStartFrame(),
            })
        return answer

    def timecode(self, _args):
        return {"timecode": self.timeline().GetCurrentTimecode()}

    def set_timecode(self, args):
        timecode = args.get("timecode")
        if not isinstance(timecode, str) or len(timecode) > 32:
            raise CallError("badArgument", '"timecode" must be a timecode such as 01:00:05:12')
        if not self.timeline().SetCurrentTimecode(timecode):
            raise CallError("resolveRefused", "Resolve did not move the playhead to " + timecode)
        return {"timecode": timecode}

    def add_marker(self, args):
        frame = args.get("frame")
        if not isinstance(frame, int) or isinstance(frame, bool) or frame < 0:
            raise CallError("badArgument", '"frame" must be a frame number')
        name = str(args.get("name", "Quillery"))[:200]
        note = str(args.get("note", ""))[:2000]
        color = str(args.get("color", "Blue"))[:32]
        if not self.timeline().AddMarker(frame, color, name, note, 1):
            raise CallError("resolveRefused",
                            "Resolve did not add the marker (is one there already?)")
        return {"frame": frame}

    def timeline_media(self, _args):
        timeline = self.timeline()
        for track in range(1, int(timeline.GetTrackCount("video") or 0) + 1):
            for item in timeline.GetItemListInTrack("video", track) or []:
                media = item.GetMediaPoolItem()
                path = media.GetClipProperty("File Path") if media else ""
                if path:
                    return {"path": path, "timeline": timeline.GetName()}
        raise CallError("resolveRefused", "the current timeline has no clip with a media file")

    def import_subtitles(self, args):
        path = args.get("path")
        if (not isinstance(path, str) or not os.path.isabs(path)
                or not path.lower().endswith(SUBTITLE_SUFFIXES) or not os.path.isfile(path)):
            raise CallError("badArgument", '"path" must be an existing SubRip or WebVTT file')
        project = self.project()
        timeline = self.timeline()
        items = project.GetMediaPool().ImportMedia([path])
        if not items:
            raise CallError("resolveRefused", "Resolve did not import " + os.path.basename(path))
        if int(timeline.GetTrackCount("subtitle") or 0) == 0 and not timeline.AddTrack("subtitle"):
            raise CallError("resolveRefused", "Resolve did not add a subtitle track")
        placed = project.GetMediaPool().AppendToTimeline([{
            "mediaPoolItem": items[0],
            "trackIndex": 1,
            "mediaType": 3,
            "recordFrame": timeline.GetStartFrame(),
        }])
        if not placed:
            raise CallError("resolveRefused",
                            "Resolve imported the subtitles but did not place them")
        return {"imported": os.path.basename(path)}

    def operations(self):
        return {
            "project": self.describe,
            "timecode": self.timecode,
            "setTimecode": self.set_timecode,
            "addMarker": self.add_marker,
            "timelineMedia": self.timeline_media,
            "importSubtitles": self.import_subtitles,
        }

    def call(self, operation, args):
        operations = self.operations()
        if operation not in operations:
            raise CallError("unknownOperation",
                            '"%s" is not an operation of the connector' % operation)
        return operations[operation](args)


def call_handler(operations, link, resolve_lock):
    class CallHandler(BaseHTTPRequestHandler):
        def log_message(self, *_args):
            pass

        def answer(self, status, value):
            body = json.dumps(value).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):  # noqa: N802 (the handler's own name)
            try:
                self.answer(200, self.carry_out())
            except CallError as error:
                self.answer(error.status, {"error": str(error), "code": error.code})
            except Exception as error:  # noqa: BLE001 (Resolve's API raises anything)
                self.answer(CONTRACT["errorStatuses"]["internal"],
                            {"error": "Resolve's scripting failed: %s" % error, "code": "internal"})

        def carry_out(self):
            if self.path != "/call":
                raise CallError("noSuchEndpoint", "no such endpoint")
            if self.headers.get("Origin"):
                raise CallError("webOrigin", "requests from pages are refused")
            presented = self.headers.get("Authorization", "")
            if not link.token or not hmac.compare_digest(presented, "Bearer " + link.token):
                raise CallError("badToken", "a valid token is required")
            length = int(self.headers.get("Content-Length") or 0)
            if length < 0 or length > MAX_BODY_BYTES:
                raise CallError("tooLarge", "the call is too large")
            text = self.rfile.read(length).decode("utf-8", "replace")
            if nesting_depth(text) > MAX_JSON_DEPTH:
                raise CallError("tooDeep", "the call nests too deep")
            try:
                body = json.loads(text)
            except ValueError:
                raise CallError("notJson", "the call is not JSON") from None
            args = body.get("args", {}) if isinstance(body, dict) else None
            if not isinstance(args, dict):
                raise CallError("badArgument",
                                "the call must be an object with an object of arguments")
            # Resolve's scripting object is not made for several threads at once.
            with resolve_lock:
                return operations.call(body.get("operation"), args)

    return CallHandler


class ServerLink:
    """The connector's side of the local server: registration, heartbeat, goodbye."""

    def __init__(self, server=SERVER):
        self.token = read_token()
        self.server = server

    def post(self, path, body):
        status, answer = self.post_once(path, body)
        if status == 401:
            # The helper started a new server with a new token since this connector started.
            self.token = read_token()
            status, answer = self.post_once(path, body)
        return status, answer

    def post_once(self, path, body):
        request = urllib.request.Request(
            self.server + path, data=json.dumps(body).encode("utf-8"), method="POST",
            headers={"Content-Type": "application/json", "Authorization": "Bearer " + self.token})
        try:
            with urllib.request.urlopen(request, timeout=3) as reply:
                return reply.status, json.loads(reply.read(MAX_BODY_BYTES).decode("utf-8"))
        except urllib.error.HTTPError as error:
            return error.code, None

    def registry(self):
        with urllib.request.urlopen(self.server + "/api/resolve/bridge", timeout=3) as reply:
            return json.loads(reply.read(MAX_BODY_BYTES).decode("utf-8"))


class Connector:
    def __init__(self, resolve, link, started_by_helper):
        self.operations = ResolveOperations(resolve)
        self.link = link
        self.bridge = {"pid": os.getpid(), "port": 0}
        if started_by_helper:
            self.bridge["auto"] = True
        self.stopping = threading.Lock()
        self.stopped = threading.Event()  # set once the goodbye is said
        self.beat_trouble = None  # the heartbeat's last failure, said once
        self.listener = ThreadingHTTPServer(
            ("127.0.0.1", 0), call_handler(self.operations, link, threading.Lock()))
        self.listener.daemon_threads = True
        self.bridge["port"] = self.listener.server_address[1]

    def start(self):
        threading.Thread(target=self.listener.serve_forever, daemon=True).start()
        self.register()
        threading.Thread(target=self.beat, daemon=True).start()

    def register(self):
        try:
            status, _ = self.link.post("/api/resolve/bridge", self.bridge)
            say("registered" if status == 200 else "registration refused (%d)" % status)
        except OSError as error:
            say("the local server is not reachable (%s); trying again" % error)

    def beat(self):
        while not self.stopped.wait(HEARTBEAT_SECONDS):
            self.beat_once()

    def beat_once(self):
        """One heartbeat; no failure ends the beating, or the server would drop this connector.
        The server being away passes quietly; anything else is said once, until a beat goes
        through again."""
        try:
            status, _ = self.link.post("/api/resolve/heartbeat", {"pid": self.bridge["pid"]})
            if status == 404:
                self.registered_elsewhere_or_again()
        except OSError:
            return  # the server is away; the next beat tries again
        except Exception as error:  # noqa: BLE001 (an odd answer, whatever it raises)
            trouble = "%s: %s" % (type(error).__name__, error)
            if trouble != self.beat_trouble:
                say("the heartbeat failed (%s); trying again" % trouble)
            self.beat_trouble = trouble
            return
        self.beat_trouble = None

    def registered_elsewhere_or_again(self):
        bridge = self.link.registry().get("bridge")
        if isinstance(bridge, dict) and bridge.get("pid") != self.bridge["pid"]:
            self.stop("updated")  # a newer connector took this one's place
        else:
            self.register()  # the server restarted or dropped this one

    def stop(self, reason):
        if not self.stopping.acquire(blocking=False):
            return
        try:
            self.link.post("/api/resolve/bye", {"pid": self.bridge["pid"], "reason": reason})
        except OSError:
            pass
        self.listener.shutdown()
        say("disconnected (%s)" % reason)
        self.stopped.set()


def say(text):
    print("Quillery connector %s: %s" % (CONNECTOR_VERSION, text), flush=True)


def show_disconnect_window(connector, resolve):
    """A small window with Disconnect while Resolve offers its UI manager; else wait until stopped."""
    fusion = resolve.Fusion() if resolve is not None and hasattr(resolve, "Fusion") else None
    ui = getattr(fusion, "UIManager", None) if fusion else None
    bmd = getattr(sys.modules.get("__main__"), "bmd", None)
    if ui is None or bmd is None:
        connector.stopped.wait()
        return
    dispatcher = bmd.UIDispatcher(ui)
    window = dispatcher.AddWindow(
        {"ID": "QuilleryConnector", "WindowTitle": "Quillery", "Geometry": [100, 100, 280, 90]},
        ui.VGroup([ui.Label({"Text": "Quillery is connected to this Resolve."}),
                   ui.Button({"ID": "Disconnect", "Text": "Disconnect"})]))

    def disconnect(_event):
        connector.stop("user")
        dispatcher.ExitLoop()

    window.On.Disconnect.Clicked = disconnect
    window.On.QuilleryConnector.Close = disconnect
    window.Show()
    dispatcher.RunLoop()
    window.Hide()


def main():
    mark = mark_file()
    started_by_helper = os.path.exists(mark)
    try:
        os.remove(mark)
    except OSError:
        pass
    resolve = find_resolve()
    connector = Connector(resolve, ServerLink(), started_by_helper)
    connector.start()
    try:
        show_disconnect_window(connector, resolve)
    except KeyboardInterrupt:
        connector.stop("user")


if __name__ == "__main__":
    main()
