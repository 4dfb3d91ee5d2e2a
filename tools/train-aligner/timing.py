"""Word times from log-probabilities, computed here as `quillery-transcribe align` computes them
for a transcript whose one segment spans the whole utterance: CTC forced alignment of the words,
word spans cut from the path, frames turned into seconds by the window's samples per frame. The
export uses it to try many timing corrections on the held-out set in seconds; the shipped model is
then checked through the program itself."""
import numpy as np

from common import BLANK, SAMPLE_RATE, SEPARATOR, label_ids

NEG = -np.inf


def targets_of(words) -> list:
    targets = []
    for word in words:
        ids = label_ids(word)
        if not ids:
            continue
        if targets:
            targets.append(SEPARATOR)
        targets += ids
    return targets


def forced_align(logprobs: np.ndarray, targets) -> np.ndarray:
    """The most probable path (one label per frame) spelling the targets, or None; ties keep
    the state, as the program's alignment does."""
    frames = len(logprobs)
    count = len(targets)
    repeats = sum(a == b for a, b in zip(targets, targets[1:]))
    if count == 0 or frames < count + repeats:
        return None
    states = 2 * count + 1
    label = np.zeros(states, np.int64)
    label[1::2] = targets
    can_skip = np.zeros(states, bool)
    odd = np.arange(3, states, 2)
    can_skip[odd] = label[odd] != label[odd - 2]
    score = np.full(states, NEG, np.float32)
    score[0] = logprobs[0, BLANK]
    score[1] = logprobs[0, targets[0]]
    steps = np.zeros((frames, states), np.uint8)
    lp = logprobs.astype(np.float32)
    for t in range(1, frames):
        stay = score
        advance = np.concatenate([[NEG], score[:-1]]).astype(np.float32)
        skip = np.where(can_skip, np.concatenate([[NEG, NEG], score[:-2]]), NEG).astype(np.float32)
        take_skip = (skip > advance) & (skip > stay)
        take_advance = ~take_skip & (advance > stay) & (advance > skip)
        chosen = np.where(take_skip, skip, np.where(take_advance, advance, stay))
        steps[t] = np.where(take_skip, 2, np.where(take_advance, 1, 0))
        score = np.where(np.isfinite(chosen), chosen + lp[t, label], NEG).astype(np.float32)
    state = states - 2 if score[states - 2] >= score[states - 1] else states - 1
    if not np.isfinite(score[state]):
        return None
    path = np.zeros(frames, np.int64)
    for t in range(frames - 1, 0, -1):
        path[t] = label[state]
        state -= steps[t, state]
    path[0] = label[state]
    return path


def word_spans(path) -> list:
    spans, open_word, start, end = [], False, 0, 0
    t = 0
    while t < len(path):
        run_end = t
        while run_end < len(path) and path[run_end] == path[t]:
            run_end += 1
        if path[t] == SEPARATOR:
            if open_word:
                spans.append((start, end))
            open_word = False
        elif path[t] != BLANK:
            if not open_word:
                start = t
            open_word = True
            end = run_end
        t = run_end
    if open_word:
        spans.append((start, end))
    return spans


def word_times(logprobs: np.ndarray, words, samples: int):
    """(start, end) in seconds per word that has labels, or None when alignment fails."""
    kept = [w for w in words if label_ids(w)]
    path = forced_align(logprobs, targets_of(kept))
    if path is None:
        return None
    spans = word_spans(path)
    if len(spans) != len(kept):
        return None
    seconds = samples / len(logprobs) / SAMPLE_RATE
    return [(round(s * seconds, 3), round(e * seconds, 3)) for s, e in spans]
