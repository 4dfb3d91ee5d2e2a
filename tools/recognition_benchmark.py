"""Shared by eval-recognition and tune-recognition: the benchmark's utterances, the split into
tuning and report sets, word error rates, and runs spread over a few cores."""
import concurrent.futures
import json
import os
import pathlib
import re
import subprocess

REPO = pathlib.Path(__file__).resolve().parent.parent


def utterances(folder: pathlib.Path):
    """(audio, reference words) for every <id>.json with its audio, sorted by id."""
    found = []
    for reference in sorted(folder.glob("*.json")):
        for suffix in (".flac", ".wav"):
            audio = reference.with_suffix(suffix)
            if audio.exists():
                found.append((audio, words_of(json.loads(reference.read_text())["text"])))
                break
    return found


def select(items, part: str, every: int):
    """part "tune": every `every`-th item (0, every, ...); "report": the others; "all"."""
    if part == "tune":
        return items[::every]
    if part == "report":
        return [item for i, item in enumerate(items) if i % every != 0]
    return items


def words_of(text: str):
    return re.sub(r"[^a-z' ]+", " ", text.lower()).split()


class Normaliser:
    """Words as the aligner reads them (numbers spelled out, punctuation dropped, upper case),
    from the built `label_words` program, so the rules are written once, in C++."""

    def __init__(self, program: pathlib.Path):
        if not program.exists():
            raise SystemExit(f"{program} is missing: build it with "
                             "`cmake --build build --target label_words`")
        self.program = program

    def words(self, texts):
        """One word list for each text."""
        lines = [" ".join(text.split()) for text in texts]
        run = subprocess.run([str(self.program)], input="".join(line + "\n" for line in lines),
                             capture_output=True, text=True, check=True)
        out = run.stdout.split("\n")[:len(lines)]
        if len(out) != len(lines):
            raise SystemExit(f"{self.program} gave {len(out)} lines for {len(lines)}")
        return [line.split() for line in out]


def normaliser_beside(binary: pathlib.Path):
    """The normalising program built beside quillery-transcribe."""
    return binary.resolve().parent / "label_words"


def edit_distance(reference, hypothesis):
    previous = list(range(len(hypothesis) + 1))
    for i, r in enumerate(reference, 1):
        current = [i]
        for j, h in enumerate(hypothesis, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1,
                               previous[j - 1] + (r != h)))
        previous = current
    return previous[-1]


def allowed_cores():
    return sorted(os.sched_getaffinity(0))


def run_spread(commands, jobs: int):
    """Runs the commands, at most `jobs` at once, each pinned to one core of ours; returns the
    completed processes in order."""
    cores = allowed_cores()[:jobs]
    free = list(cores)

    def run(command):
        core = free.pop()
        try:
            return subprocess.run(["taskset", "-c", str(core)] + command, capture_output=True,
                                  text=True)
        finally:
            free.append(core)

    with concurrent.futures.ThreadPoolExecutor(len(cores)) as pool:
        return list(pool.map(run, commands))


def score(pairs):
    """pairs of (reference words, hypothesis words): (word error rate, edits, words)."""
    edits = sum(edit_distance(r, h) for r, h in pairs)
    words = sum(len(r) for r, _ in pairs)
    return edits / max(1, words), edits, words
