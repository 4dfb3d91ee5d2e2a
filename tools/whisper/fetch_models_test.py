#!/usr/bin/env python3
"""The model-fetch tool against a local package folder of small wheels made here.

The tool is copied beside a manifest that pins those wheels; pip itself reads PIP_NO_INDEX and
PIP_FIND_LINKS, so the tool runs unchanged on the machine's pip.
"""

import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

TOOL = Path(__file__).resolve().parent.parent / "fetch-models"
PART_A = b"first half of the weights " * 1000
PART_B = b"second half " * 500
CONFIG = b'{"alignment_heads": []}'


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def make_wheel(folder, name, version, members):
    """A minimal wheel pip accepts, holding `members` (path -> bytes)."""
    module = name.replace("-", "_")
    info = f"{module}-{version}.dist-info"
    contents = dict(members)
    contents[f"{info}/METADATA"] = (
        f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n").encode()
    contents[f"{info}/WHEEL"] = b"Wheel-Version: 1.0\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    contents[f"{info}/RECORD"] = "".join(f"{path},,\n" for path in contents).encode()
    path = folder / f"{module}-{version}-py3-none-any.whl"
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as wheel:
        for member, data in contents.items():
            wheel.writestr(member, data)
    path.write_bytes(buffer.getvalue())
    return path


class FetchModelsTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="fetch-models-test-"))
        self.addCleanup(shutil.rmtree, self.root)
        self.index = self.root / "index"
        self.index.mkdir()
        one = make_wheel(self.index, "fake-model-one", "1.0.0",
                         {"fake_model_one/data/model.bin.part1": PART_A})
        two = make_wheel(self.index, "fake-model-two", "2.0.0",
                         {"fake_model_two/data/model.bin.part2": PART_B,
                          "fake_model_two/data/config.json": CONFIG})
        self.manifest = {
            "default": "fake",
            "models": {"fake": {
                "packages": [
                    {"name": "fake-model-one", "version": "1.0.0", "wheel": one.name,
                     "sha256": sha256(one.read_bytes())},
                    {"name": "fake-model-two", "version": "2.0.0", "wheel": two.name,
                     "sha256": sha256(two.read_bytes())},
                ],
                "files": {
                    "model.bin": {"sha256": sha256(PART_A + PART_B), "parts": [
                        {"package": "fake-model-one",
                         "member": "fake_model_one/data/model.bin.part1"},
                        {"package": "fake-model-two",
                         "member": "fake_model_two/data/model.bin.part2"}]},
                    "config.json": {"sha256": sha256(CONFIG), "parts": [
                        {"package": "fake-model-two",
                         "member": "fake_model_two/data/config.json"}]},
                },
            }},
        }
        self.cache = self.root / "cache"
        self.folder = self.cache / "Quillery" / "models" / "fake"

    def run_tool(self, *arguments, offline=False):
        tools = self.root / "tools"
        (tools / "whisper").mkdir(parents=True, exist_ok=True)
        shutil.copy(TOOL, tools / "fetch-models")
        (tools / "whisper" / "pinned-models.json").write_text(json.dumps(self.manifest))
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith("PIP_")}
        environment.update(XDG_CACHE_HOME=str(self.cache), PIP_NO_CACHE_DIR="1",
                           PIP_CONFIG_FILE=os.devnull)
        if offline:
            # An index nobody listens at, as on a machine without the network.
            environment.update(PIP_INDEX_URL="http://127.0.0.1:9/simple", PIP_RETRIES="0",
                               PIP_TIMEOUT="2")
        else:
            environment.update(PIP_NO_INDEX="1", PIP_FIND_LINKS=str(self.index))
        return subprocess.run([sys.executable, str(tools / "fetch-models"), *arguments],
                              env=environment, capture_output=True, text=True, timeout=120,
                              check=False)

    def test_fetches_joins_and_then_skips(self):
        first = self.run_tool()
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual((self.folder / "model.bin").read_bytes(), PART_A + PART_B)
        self.assertEqual((self.folder / "config.json").read_bytes(), CONFIG)
        self.assertEqual(sorted(os.listdir(self.folder.parent)), ["fake"])  # no scratch left

        # Present with matching hashes: nothing is downloaded, even with no index at all.
        second = self.run_tool(offline=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn("already", second.stdout)

        # A damaged file is fetched again.
        (self.folder / "config.json").write_bytes(b"{}")
        third = self.run_tool("--quiet")
        self.assertEqual((third.returncode, third.stdout), (0, ""), third.stderr)
        self.assertEqual((self.folder / "config.json").read_bytes(), CONFIG)

    def test_a_mismatch_is_refused_and_leaves_nothing(self):
        cases = {
            "wheel": lambda model: model["packages"][1].update(sha256="0" * 64),
            "file": lambda model: model["files"]["model.bin"].update(sha256="0" * 64),
        }
        pinned = json.dumps(self.manifest)
        for what, spoil in cases.items():
            with self.subTest(what):
                self.manifest = json.loads(pinned)
                spoil(self.manifest["models"]["fake"])
                result = self.run_tool("--cache", str(self.root / what))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("0" * 64, result.stderr)
                self.assertEqual(os.listdir(self.root / what), [])  # no partial file

    def test_an_unreachable_index_is_one_line_and_status_3(self):
        result = self.run_tool("--model", "fake", offline=True)
        self.assertEqual(result.returncode, 3, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertRegex(lines[0], r"^fetch-models: the Whisper model fake could not be fetched "
                                   r"\(.+\); PocketSphinx stays the default recogniser$")
        self.assertFalse(self.folder.exists())

    def test_an_unknown_model_is_a_usage_error(self):
        result = self.run_tool("--model", "nonesuch")
        self.assertEqual(result.returncode, 2)
        self.assertIn("no pinned model nonesuch", result.stderr)


if __name__ == "__main__":
    unittest.main()
