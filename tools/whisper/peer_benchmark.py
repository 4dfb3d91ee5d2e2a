#!/usr/bin/python3
"""Runs faster-whisper and quillery-transcribe on the same files and cores, and prints one table.

    tools/whisper/peer_benchmark.py [--folder DIR [--part tune|report|all] [--every K]]
        [--repeat N] [--cores 0,1] [--model NAME=DIR ...] [--compute float32,int8] [--beams 1,5]
        [--peer-python PY] [--binary B] [--recognizers whisper,pocketsphinx,default]
        [--ours-args "..."] [--normaliser N] [--save FILE]

Without --folder the file is the bundled sample repeated N times into one longer recording (sox),
a speed test more than an error test: its reference spells "mister" where recognisers write
"Mr.", and copies of one text invite a recogniser that conditions on what it wrote to repeat it.
faster-whisper runs in a child process of --peer-python (a venv with `pip install faster-whisper`);
when that Python cannot import it, its rows are skipped with a line saying so. Each model folder
is in the CTranslate2 layout faster-whisper loads (model.bin, config.json, tokenizer.json); without
--model, the folders named by QUILLERY_WHISPER_TINY_EN and QUILLERY_WHISPER_BASE are used.
Ours runs `quillery-transcribe transcribe --no-align [--recognizer R]` once per file.
Every run is pinned to the same cores (taskset), the peer with as many threads as cores.

Columns: word error rate (both sides' words normalised as the aligner reads them), audio seconds,
wall seconds of recognition (the peer's model load excluded; ours as its statistics report it),
real time (audio / wall), peak resident memory of the process (GNU time), and for ours the speed
over the peer's fastest run with no more errors (with "*": over its run with the fewest errors,
when every run of the peer makes more errors than ours).
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import recognition_benchmark as bench  # noqa: E402

SAMPLE = bench.REPO / "samples" / "sense-and-sensibility.wav"
DEFAULT_BINARY = bench.REPO / "build" / "transcribe-cli" / "quillery-transcribe"
# The model folders the real-model tests read, used when no --model is given.
ENVIRONMENT_MODELS = [("tiny.en", "QUILLERY_WHISPER_TINY_EN"), ("base", "QUILLERY_WHISPER_BASE")]
INSTALL_HINT = ("python3 -m venv VENV && VENV/bin/pip install faster-whisper, "
                "then --peer-python VENV/bin/python")


def peer_worker(model_dir, compute_type, beam, threads, files):
    """Child process: transcribes each file with faster-whisper, one JSON line per file."""
    import time

    from faster_whisper import WhisperModel

    model = WhisperModel(model_dir, device="cpu", compute_type=compute_type,
                         cpu_threads=threads, num_workers=1)
    for audio in files:
        start = time.perf_counter()
        segments, info = model.transcribe(audio, beam_size=beam, language="en")
        text = "".join(segment.text for segment in segments)
        wall = time.perf_counter() - start
        print(json.dumps({"audio": audio, "text": text, "audioSeconds": info.duration,
                          "wallSeconds": wall}), flush=True)


def timed(command, cores):
    """Runs the command pinned to the cores under GNU time: (completed process, peak RSS in kB)."""
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        run = subprocess.run(["taskset", "-c", cores, "/usr/bin/time", "-o", rss.name, "-f", "%M"]
                             + command, capture_output=True, text=True)
        lines = rss.read().split()
        return run, int(lines[-1]) if lines and lines[-1].isdigit() else 0


def peer_available(python):
    return subprocess.run([python, "-c", "import faster_whisper"],
                          capture_output=True).returncode == 0


def run_peer(python, model_dir, compute_type, beam, cores, files):
    threads = len(cores.split(","))
    code = ("import sys, json; sys.path.insert(0, %r); import peer_benchmark as p; "
            "p.peer_worker(%r, %r, %d, %d, json.loads(sys.argv[1]))"
            % (str(pathlib.Path(__file__).resolve().parent), str(model_dir), compute_type, beam,
               threads))
    run, rss = timed([python, "-c", code, json.dumps([str(f) for f in files])], cores)
    if run.returncode != 0:
        sys.exit(f"faster-whisper {model_dir} {compute_type}: {run.stderr.strip()[-2000:]}")
    results = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
    return [r["text"] for r in results], sum(r["audioSeconds"] for r in results), \
        sum(r["wallSeconds"] for r in results), rss


def run_ours(binary, recognizer, extra, cores, files):
    texts, audio_seconds, wall_seconds, peak = [], 0.0, 0.0, 0
    for audio in files:
        command = [str(binary), "transcribe", "--no-align", "--audio", str(audio)]
        if recognizer:
            command += ["--recognizer", recognizer]
        run, rss = timed(command + extra, cores)
        if run.returncode != 0:
            return None, f"{audio.name}: status {run.returncode}: {run.stderr.strip()[-300:]}"
        document = json.loads(run.stdout)
        texts.append(" ".join(s["text"] for s in document["segments"]))
        stats = document["stats"]["recognizer"]
        audio_seconds += stats["audioSeconds"]
        wall_seconds += stats["wallSeconds"]
        peak = max(peak, rss)
        engine = stats.get("engine", recognizer or "default")
    return (texts, audio_seconds, wall_seconds, peak, engine), None


def repeated_sample(count, folder):
    """The bundled sample `count` times in one file, a second's pause after each, with its
    reference text as often."""
    paused = folder / "sample-paused.wav"
    subprocess.run(["sox", str(SAMPLE), str(paused), "pad", "0", "1"], check=True)
    audio = folder / f"sample-x{count}.wav"
    subprocess.run(["sox"] + [str(paused)] * count + [str(audio)], check=True)
    reference = SAMPLE.with_suffix(".txt").read_text().split()
    return [(audio, reference * count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--folder", type=pathlib.Path)
    parser.add_argument("--part", choices=["all", "tune", "report"], default="tune")
    parser.add_argument("--every", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=8)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--model", action="append", default=[],
                        help="NAME=DIR of a faster-whisper model folder (repeatable)")
    parser.add_argument("--compute", default="float32,int8")
    parser.add_argument("--beams", default="1,5")
    parser.add_argument("--peer-python", default=sys.executable)
    parser.add_argument("--binary", type=pathlib.Path, default=DEFAULT_BINARY)
    parser.add_argument("--recognizers", default="whisper,pocketsphinx",
                        help="ours, comma-separated: \"default\" runs the CLI's choice, an "
                        "empty list none of ours")
    parser.add_argument("--ours-args", default="", help="more arguments of ours, split on spaces")
    parser.add_argument("--normaliser", type=pathlib.Path)
    parser.add_argument("--save", type=pathlib.Path, help="writes every hypothesis here (JSON)")
    args = parser.parse_args()

    scratch = tempfile.TemporaryDirectory()
    if args.folder:
        chosen = bench.select(bench.utterances(args.folder), args.part, args.every)
    else:
        chosen = repeated_sample(args.repeat, pathlib.Path(scratch.name))
    files = [audio for audio, _ in chosen]
    references = [reference for _, reference in chosen]
    normalise = bench.Normaliser(args.normaliser or bench.normaliser_beside(args.binary))
    references = normalise.words(" ".join(r) for r in references)

    rows, saved = [], {}

    def add(engine, model, compute, texts, audio_seconds, wall_seconds, rss):
        hypotheses = normalise.words(texts)
        wer, edits, words = bench.score(list(zip(references, hypotheses)))
        rows.append({"engine": engine, "model": model, "compute": compute, "wer": wer,
                     "edits": edits, "words": words, "audio": audio_seconds,
                     "wall": wall_seconds, "speed": audio_seconds / max(wall_seconds, 1e-9),
                     "rss": rss})
        saved[f"{engine} {model} {compute}"] = dict(zip((str(f) for f in files), texts))
        print(f"  done: {engine} {model} {compute}", file=sys.stderr, flush=True)

    skipped = []
    models = [tuple(m.split("=", 1)) for m in args.model] or [
        (name, os.environ[variable]) for name, variable in ENVIRONMENT_MODELS
        if os.environ.get(variable)]
    if not models:
        skipped.append("skip: faster-whisper: no model folder (--model NAME=DIR, or "
                       + " / ".join(variable for _, variable in ENVIRONMENT_MODELS) + ")")
    for name, folder in list(models):
        # Without its tokenizer, faster-whisper would fetch one from its hub.
        if not (pathlib.Path(folder) / "tokenizer.json").exists():
            skipped.append(f"skip: faster-whisper {name}: {folder} has no tokenizer.json")
            models.remove((name, folder))
    if models and not peer_available(args.peer_python):
        skipped.append(f"skip: faster-whisper is not importable by {args.peer_python}; "
                       f"to run it: {INSTALL_HINT}")
        models = []
    for name, folder in models:
        for beam in (int(b) for b in args.beams.split(",")):
            for compute in args.compute.split(","):
                texts, audio_seconds, wall_seconds, rss = run_peer(
                    args.peer_python, folder, compute, beam, args.cores, files)
                add("faster-whisper", name, f"{compute} beam {beam}", texts, audio_seconds,
                    wall_seconds, rss)
    extra = args.ours_args.split()
    for recognizer in (name for name in args.recognizers.split(",") if name):
        if recognizer == "default":
            recognizer = ""
        result, failure = run_ours(args.binary, recognizer, extra, args.cores, files)
        if failure:
            skipped.append(f"skip: ours --recognizer {recognizer}: {failure}")
            continue
        texts, audio_seconds, wall_seconds, rss, engine = result
        options = (["--recognizer", recognizer] if recognizer else ["default"]) + extra
        add("quillery", engine, " ".join(options), texts,
            audio_seconds, wall_seconds, rss)

    print(f"files: {len(files)}" + (f" ({args.part} part of {args.folder})" if args.folder
                                    else f" (the bundled sample x{args.repeat})")
          + f", cores {args.cores}")
    print(f"{'engine':15} {'model':12} {'compute':28} {'WER %':>6} {'audio s':>8} {'wall s':>8} "
          f"{'x real':>7} {'RSS MB':>7} {'vs peer':>8}")
    peers = [r for r in rows if r["engine"] == "faster-whisper"]
    for row in rows:
        ratio = "-"
        if peers and row["engine"] != "faster-whisper":
            # The peer's fastest run that makes no more errors than this row; else its best.
            match = [p for p in peers if p["wer"] <= row["wer"]]
            best = max(match, key=lambda p: p["speed"]) if match else \
                min(peers, key=lambda p: p["wer"])
            ratio = f"{row['speed'] / best['speed']:.2f}" + ("" if match else "*")
        print(f"{row['engine']:15} {row['model']:12} {row['compute']:28} {100 * row['wer']:6.2f} "
              f"{row['audio']:8.1f} {row['wall']:8.1f} {row['speed']:7.2f} "
              f"{row['rss'] / 1024:7.0f} {ratio:>8}")
    for line in skipped:
        print(line)
    if args.save:
        args.save.write_text(json.dumps(saved, indent=1))


if __name__ == "__main__":
    main()
