#!/usr/bin/python3
"""Stage 1: English sentences from Debian's fortunes databases (packages fortunes and
fortunes-min, BSD licence), split into a training list and a held-out list, and their vocabulary.

    tools/train-aligner/text.py
"""
import collections
import pathlib
import random
import re

from common import WORK, seed_everything

FORTUNES = pathlib.Path("/usr/share/games/fortunes")
WORD = re.compile(r"^[a-z]+(?:'[a-z]+)?$")
PUNCT = "\"()[],.;:!?-*_`"
VOCABULARY_SIZE = 3000
HELD_OUT = 300


def sentences_of(text: str):
    text = re.sub(r"\s+", " ", text)
    for piece in re.split(r"(?<=[.!?;:])\s+|\s--\s", text):
        words = [w.strip(PUNCT).lower() for w in piece.split()]
        if 4 <= len(words) <= 20 and all(WORD.match(w) for w in words):
            yield " ".join(words)


def main() -> None:
    seed_everything(11)
    found = set()
    for path in sorted(FORTUNES.iterdir()):
        if path.suffix or not path.is_file() or path.name.startswith("off"):
            continue
        for entry in path.read_text(errors="ignore").split("\n%\n"):
            found.update(sentences_of(entry))
    # Keep the sentences made only of the most common words, so that every voice can speak the
    # whole vocabulary in reasonable time.
    counts = collections.Counter(w for s in found for w in s.split())
    common = {w for w, _ in counts.most_common(VOCABULARY_SIZE)}
    sentences = sorted(s for s in found if all(w in common for w in s.split()))
    random.Random(5).shuffle(sentences)
    held_out = sentences[:HELD_OUT]
    training = sentences[HELD_OUT:]
    out = WORK / "text"
    out.mkdir(parents=True, exist_ok=True)
    (out / "train.txt").write_text("\n".join(training) + "\n")
    (out / "held-out.txt").write_text("\n".join(held_out) + "\n")
    vocabulary = sorted({w for s in sentences for w in s.split()})
    (out / "vocabulary.txt").write_text("\n".join(vocabulary) + "\n")
    print(f"{len(training)} training and {len(held_out)} held-out sentences, "
          f"{len(vocabulary)} words")


if __name__ == "__main__":
    main()
