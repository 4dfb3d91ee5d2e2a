"""The connector against a stand-in of Resolve's scripting module, and with the real local
server: registration, the auto-connect mark, calls carried out in Resolve, goodbyes, a heartbeat
that outlives odd answers, and the contract inlined into the copy the helper installs."""

import importlib.machinery
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import types
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
CONNECTOR = os.path.join(HERE, "..", "Quillery.py")
FAKE = os.path.join(HERE, "fake")
SERVER = os.path.join(HERE, "..", "..", "ai-server", "server.js")
CONTRACT = os.path.join(HERE, "..", "..", "contracts", "local-server.json")
INLINE = os.path.join(HERE, "..", "..", "contracts", "inline_in_connector.cmake")
TOKEN = "connector-test-token"
sys.path.insert(0, FAKE)

import DaVinciResolveScript as fake_resolve  # noqa: E402

def load_module(name, path):
    """The Python file at path, run as a module of that name: the connector is a script, not a
    package."""
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = types.ModuleType(name)
    module.__file__ = path
    loader.exec_module(module)
    return module


connector = load_module("quillery_connector", CONNECTOR)


class OperationsTest(unittest.TestCase):
    def setUp(self):
        fake_resolve.calls.clear()
        self.folder = tempfile.mkdtemp(prefix="connector-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.operations = connector.ResolveOperations(fake_resolve.Resolve(media="/media/a.mov"))

    def test_each_operation_makes_its_calls_and_answers(self):
        captions = os.path.join(self.folder, "a.srt")
        with open(captions, "w", encoding="utf-8") as file:
            file.write("1\n00:00:00,000 --> 00:00:01,000\nHello\n")
        cases = [
            ("project", {}, {"project": "Documentary", "timeline": "Interview cut", "frameRate": 25.0,
                             "startTimecode": "01:00:00:00", "startFrame": 90000}, []),
            ("timecode", {}, {"timecode": "01:00:00:00"}, []),
            ("setTimecode", {"timecode": "01:00:05:12"}, {"timecode": "01:00:05:12"},
             [["SetCurrentTimecode", ["01:00:05:12"]]]),
            ("addMarker", {"frame": 137, "name": "cut here"}, {"frame": 137},
             [["AddMarker", [137, "Blue", "cut here", "", 1]]]),
            ("timelineMedia", {}, {"path": "/media/a.mov", "timeline": "Interview cut"},
             [["GetClipProperty", ["File Path"]]]),
            ("importSubtitles", {"path": captions}, {"imported": "a.srt"},
             [["ImportMedia", [[captions]]], ["AddTrack", ["subtitle"]],
              ["AppendToTimeline", [[{"mediaPoolItem": captions, "trackIndex": 1, "mediaType": 3,
                                      "recordFrame": 90000}]]]]),
        ]
        for operation, args, answer, calls in cases:
            with self.subTest(operation):
                fake_resolve.calls.clear()
                self.assertEqual(self.operations.call(operation, args), answer)
                self.assertEqual(fake_resolve.calls, calls)

    def test_refusals_say_what_is_wrong_and_touch_nothing(self):
        no_project = connector.ResolveOperations(fake_resolve.Resolve(project=False))
        gone = os.path.join(self.folder, "gone.srt")
        cases = [
            (self.operations, "quit", {}, 400, "unknownOperation"),
            (self.operations, "setTimecode", {"timecode": 5}, 400, "badArgument"),
            (self.operations, "addMarker", {"frame": -1}, 400, "badArgument"),
            (self.operations, "addMarker", {"frame": True}, 400, "badArgument"),
            (self.operations, "importSubtitles", {"path": "relative.srt"}, 400, "badArgument"),
            (self.operations, "importSubtitles", {"path": "/etc/passwd"}, 400, "badArgument"),
            (self.operations, "importSubtitles", {"path": gone}, 400, "badArgument"),
            (no_project, "timecode", {}, 409, "resolveRefused"),
            (connector.ResolveOperations(None), "project", {}, 503, "resolveUnavailable"),
        ]
        for operations, operation, args, status, code in cases:
            with self.subTest(operation=operation, args=args):
                fake_resolve.calls.clear()
                with self.assertRaises(connector.CallError) as raised:
                    operations.call(operation, args)
                self.assertEqual((raised.exception.status, raised.exception.code), (status, code))
                self.assertEqual(fake_resolve.calls, [])

    def test_carries_out_the_contracts_operations_and_no_other(self):
        with open(CONTRACT, encoding="utf-8") as file:
            operations = json.load(file)["connectorOperations"]
        self.assertEqual(sorted(self.operations.operations()), sorted(operations))


class FlakyLink:
    """A server link whose heartbeats fail as `failures` say, then go through."""

    def __init__(self, failures):
        self.failures = list(failures)
        self.beats = 0

    def post(self, _path, _body):
        self.beats += 1
        if self.failures:
            raise self.failures.pop(0)
        return 200, {"ok": True}


class HeartbeatTest(unittest.TestCase):
    def test_odd_answers_are_said_once_and_the_beating_goes_on(self):
        said = []
        original, connector.say = connector.say, said.append
        self.addCleanup(setattr, connector, "say", original)
        not_json = json.JSONDecodeError("Expecting value", "<html>", 0)
        link = FlakyLink([not_json, not_json, ConnectionRefusedError(111, "refused")])
        beating = connector.Connector(None, link, False)
        self.addCleanup(beating.listener.server_close)
        for _ in range(4):
            beating.beat_once()
        self.assertEqual(link.beats, 4)
        self.assertEqual(said, ["the heartbeat failed (JSONDecodeError: Expecting value: line 1 "
                                "column 1 (char 0)); trying again"])


class InlinedContractTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("cmake"), "needs cmake, which writes the installed copy")
    def test_the_installed_copy_carries_the_contract_on_its_own(self):
        folder = tempfile.mkdtemp(prefix="connector-inlined-")
        self.addCleanup(shutil.rmtree, folder)
        copy = os.path.join(folder, "Quillery.py")
        subprocess.run(["cmake", "-DCONNECTOR=" + CONNECTOR, "-DCONTRACT=" + CONTRACT,
                        "-DOUTPUT=" + copy, "-P", INLINE], check=True)
        # Alone in its folder, as in Resolve's scripts folder: no contract file to read.
        installed = load_module("quillery_installed", copy)
        with open(CONTRACT, encoding="utf-8") as file:
            self.assertEqual(installed.CONTRACT, json.load(file))
        with open(copy, encoding="utf-8") as file:
            self.assertIn("\nCONNECTOR_VERSION = '%s'\n" % connector.CONNECTOR_VERSION, file.read())


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@unittest.skipUnless(shutil.which("node"), "needs node for the local server")
class WithTheServerTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="connector-home-")
        self.addCleanup(shutil.rmtree, self.home)
        self.port = free_port()
        self.calls = os.path.join(self.home, "calls")
        self.media = os.path.join(self.home, "clip.wav")
        with open(self.media, "wb") as file:
            file.write(b"RIFF")
        self.env = dict(os.environ, HOME=self.home, PORT=str(self.port), QUILLERY_SERVER_TOKEN=TOKEN,
                        XDG_STATE_HOME=os.path.join(self.home, "state"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        QUILLERY_SERVER="http://127.0.0.1:%d" % self.port, PYTHONPATH=FAKE,
                        FAKE_RESOLVE_CALLS=self.calls, FAKE_MEDIA=self.media)
        self.server = subprocess.Popen(["node", SERVER], env=self.env, stdout=subprocess.PIPE)
        self.addCleanup(self.end, self.server)
        self.assertIn(b"listening", self.server.stdout.readline())

    def end(self, process):
        if process.poll() is None:
            process.kill()
        process.wait()

    def request(self, method, path, body=None):
        request = urllib.request.Request(
            "http://127.0.0.1:%d%s" % (self.port, path), method=method,
            data=None if body is None else json.dumps(body).encode("utf-8"),
            headers={"Authorization": "Bearer " + TOKEN, "Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                return reply.status, json.loads(reply.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())

    def registry(self):
        return self.request("GET", "/api/resolve/bridge")[1]

    def start_connector(self):
        process = subprocess.Popen([sys.executable, CONNECTOR], env=self.env, stdout=subprocess.PIPE)
        self.addCleanup(self.end, process)
        return process

    def wait_for(self, check, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = check()
            if value:
                return value
            time.sleep(0.05)
        self.fail("waited %d s in vain" % seconds)

    def test_registers_carries_out_calls_and_says_goodbye(self):
        mark = os.path.join(self.home, ".quillery", "resolve-connector", "auto-connect.json")
        os.makedirs(os.path.dirname(mark))
        with open(mark, "w", encoding="utf-8") as file:
            file.write("{}")
        process = self.start_connector()
        bridge = self.wait_for(lambda: self.registry()["bridge"])
        self.assertEqual((bridge["pid"], bridge["auto"]), (process.pid, True))
        self.assertFalse(os.path.exists(mark), "the connector removes the mark")

        status, answer = self.request("POST", "/api/resolve/call",
                                      {"operation": "setTimecode", "args": {"timecode": "01:00:02:00"}})
        self.assertEqual((status, answer), (200, {"timecode": "01:00:02:00"}))
        with open(self.calls, encoding="utf-8") as file:
            self.assertIn('["SetCurrentTimecode", ["01:00:02:00"]]', file.read())
        status, answer = self.request("POST", "/api/resolve/call", {"operation": "addMarker", "args": {"frame": -3}})
        self.assertEqual((status, answer["code"]), (502, "connectorRefused"))
        self.assertIn("frame", answer["error"])
        # A job of the timeline's media, found through the connector.
        status, job = self.request("POST", "/api/jobs", {"source": "resolve-timeline"})
        self.assertEqual((status, job["media"]), (200, self.media))

        process.send_signal(signal.SIGINT)
        process.wait(10)
        registry = self.registry()
        self.assertIsNone(registry["bridge"])
        self.assertEqual(registry["lastBye"]["reason"], "user")

    def test_a_call_without_the_token_is_refused_by_the_connector(self):
        self.start_connector()
        bridge = self.wait_for(lambda: self.registry()["bridge"])
        request = urllib.request.Request("http://127.0.0.1:%d/call" % bridge["port"], method="POST",
                                         data=b'{"operation": "timecode"}')
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(request, timeout=5)
        self.assertEqual(refused.exception.code, 401)
        self.assertEqual(json.loads(refused.exception.read())["code"], "badToken")
        self.assertEqual(open(self.calls, encoding="utf-8").read() if os.path.exists(self.calls) else "", "")

    def test_a_replaced_connector_says_updated_and_ends(self):
        first = self.start_connector()
        self.wait_for(lambda: self.registry()["bridge"])
        second = self.start_connector()
        self.wait_for(lambda: (self.registry()["bridge"] or {}).get("pid") == second.pid)
        first.wait(connector.HEARTBEAT_SECONDS + 5)
        registry = self.registry()
        self.assertEqual(registry["bridge"]["pid"], second.pid)
        self.assertEqual(registry["lastBye"]["reason"], "updated")


if __name__ == "__main__":
    unittest.main()
