#!/usr/bin/python3
"""Stage 4: trains the aligner on utterances made on the fly from the training voices (whole
spoken sentences, 85 % by default, and sentences assembled from word clips), with a per-frame
cross-entropy against labels that put word edges where the words start and end. One process per
core (ALIGNER_JOBS), each with one thread; after every step the processes sum their gradients.
Each utterance of a batch is drawn from its own seed and the batch is shared out among the
processes, so a seed gives the same batches, the same initial weights and the same updates
whatever the number of processes; only the order in which floating-point gradient sums are added
changes with it, so two runs on different process counts agree to rounding, not bit for bit.

    tools/train-aligner/train.py [--steps N] [--batch-utterances N]

Writes WORK/checkpoint.pt every 100 steps and at the end, and resumes from it when present.
"""
import os

# One thread per process: BLAS threads on top of the processes only slow the small products.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse
import socket
import time

import numpy as np
import torch
import torch.distributed as dist
import torch.multiprocessing as mp
import torch.nn.functional as F

import common
import data
from model import Aligner, DepthwiseConv, Pointwise, reference_depthwise, reference_pointwise


def check_gradients() -> None:
    """The convolution and the dense layer must give the gradients of their plain definitions,
    computed in float64, also for a non-contiguous input."""
    torch.manual_seed(0)
    conv = DepthwiseConv(16, 7, 4)
    dense = Pointwise(16, 24)
    x = torch.randn(3, 90, 16).transpose(1, 2)
    probe = torch.randn(3, 24, 90)
    def reference(v):
        return reference_pointwise(reference_depthwise(v, conv), dense)

    for threads in sorted({1, torch.get_num_threads()}):
        torch.set_num_threads(threads)
        results = []
        for f, dtype in ((lambda v: dense(conv(v)), torch.float32), (reference, torch.float64)):
            conv.zero_grad()
            dense.zero_grad()
            (f(x.to(dtype)) * probe.to(dtype)).sum().backward()
            results.append([p.grad.clone() for p in (conv.weight, dense.weight, dense.bias)])
        for got, want in zip(*results):
            if not torch.allclose(got.double(), want.double(), rtol=1e-3, atol=1e-3):
                raise SystemExit("this torch build computes wrong gradients for the aligner's "
                                 "layers")


def my_utterances(voices, weights, sentences, spoken, args, step, rank, world):
    """This process's share of the step's batch. Utterance k of a step is drawn from its own
    seed (seed, step, k) and goes to process k mod world, so every worker count trains on the
    same batches."""
    batch = []
    for k in range(rank, args.batch_utterances, world):
        rng = np.random.default_rng([args.seed, step, k])
        audio, frame_labels, _, _ = data.make_utterance(voices, weights, sentences, rng, spoken,
                                                        args.spoken_share)
        batch.append((torch.from_numpy(audio[None, :]), torch.from_numpy(frame_labels)))
    return batch


def accumulate_gradients(model, batch):
    """Runs each utterance alone (no padding) and sums the gradients of the summed frame loss.
    Returns the loss sum, the frame count and the count of frames labelled right."""
    loss_sum, correct, frames = 0.0, 0, 0
    for audio, labels in batch:
        logprobs = model(audio)[0]
        loss = F.cross_entropy(logprobs, labels, label_smoothing=0.05, reduction="sum")
        loss.backward()
        loss_sum += loss.item()
        correct += (logprobs.argmax(1) == labels).sum().item()
        frames += len(labels)
    return loss_sum, frames, correct


def mean_gradients(parameters, counts) -> torch.Tensor:
    """Sums every process's gradients and counts, and divides the gradients by the batch's
    frame count (counts[0]): the mean frame loss's gradient over the whole batch. Returns the
    summed counts."""
    flat = torch.cat([torch.tensor(counts, dtype=torch.float32)] +
                     [p.grad.reshape(-1) for p in parameters])
    dist.all_reduce(flat)
    totals = flat[: len(counts)].clone()
    flat = flat[len(counts):] / totals[0]
    offset = 0
    for p in parameters:
        p.grad.copy_(flat[offset: offset + p.numel()].view_as(p.grad))
        offset += p.numel()
    return totals


def learning_rate(step, steps, peak=2e-3, warmup=150):
    if step < warmup:
        return peak * (step + 1) / warmup
    return peak * 0.5 * (1 + np.cos(np.pi * (step - warmup) / max(1, steps - warmup)))


def train(rank, world, port, args):
    torch.set_num_threads(1)
    dist.init_process_group("gloo", init_method=f"tcp://127.0.0.1:{port}", rank=rank,
                            world_size=world)
    common.seed_everything(args.seed)
    model = Aligner()
    parameters = list(model.parameters())
    optimiser = torch.optim.AdamW(model.parameters(), lr=1e-3, weight_decay=0.01)
    checkpoint = common.WORK / "checkpoint.pt"
    start = 0
    if checkpoint.exists():
        state = torch.load(checkpoint)
        model.load_state_dict(state["model"])
        optimiser.load_state_dict(state["optimiser"])
        start = state["step"]
    for p in parameters:
        dist.broadcast(p.data, 0)
    names = [name for name, _, _ in common.training_voices(32)]
    voices = data.load_voices(names)
    spoken = data.load_sentences(names)
    weights = data.voice_weights(voices)
    sentences = (common.WORK / "text" / "train.txt").read_text().split("\n")[:-1]
    began = time.time()
    smoothed = None
    skipped = 0
    for step in range(start, args.steps):
        batch = my_utterances(voices, weights, sentences, spoken, args, step, rank, world)
        for group in optimiser.param_groups:
            group["lr"] = learning_rate(step, args.steps)
        model.train()
        optimiser.zero_grad()
        for p in parameters:
            p.grad = torch.zeros_like(p)
        loss, frames, correct = accumulate_gradients(model, batch)
        frames, loss, correct = mean_gradients(parameters, [frames, loss, correct]).tolist()
        loss, accuracy = loss / frames, correct / frames
        norm = torch.nn.utils.clip_grad_norm_(parameters, 5.0)
        if torch.isfinite(norm):
            optimiser.step()
        else:
            # Every process sees the same averaged gradients, so all of them skip together.
            skipped += 1
            if rank == 0:
                print(f"step {step + 1}: gradients not finite, skipped", flush=True)
        if rank != 0:
            continue
        smoothed = loss if smoothed is None else 0.97 * smoothed + 0.03 * loss
        if (step + 1) % args.log_every == 0:
            print(f"step {step + 1} loss {smoothed:.3f} frame accuracy {accuracy:.3f} "
                  f"{(time.time() - began) / 60:.1f} min", flush=True)
        if (step + 1) % 100 == 0 or step + 1 == args.steps:
            tmp = checkpoint.with_suffix(".tmp")
            torch.save({"model": model.state_dict(), "optimiser": optimiser.state_dict(),
                        "step": step + 1}, tmp)
            tmp.rename(checkpoint)
    dist.destroy_process_group()


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--steps", type=int, default=3000)
    parser.add_argument("--batch-utterances", type=int, default=18,
                        help="utterances per step (about 60 s of audio)")
    parser.add_argument("--spoken-share", type=float, default=0.85,
                        help="share of whole spoken sentences among the utterances")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--log-every", type=int, default=20)
    args = parser.parse_args()
    check_gradients()
    world = common.workers()
    print(f"training {args.steps} steps of {args.batch_utterances} utterances on {world} "
          "processes", flush=True)
    mp.spawn(train, args=(world, free_port(), args), nprocs=world, join=True)


if __name__ == "__main__":
    main()
