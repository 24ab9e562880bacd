#!/usr/bin/env python3
"""Writes a few deep seed inputs for the plugMain fuzzer (stress/fuzz_plugmain.cpp).

Random bytes reach an instance with debris running only after a while; these
seeds start there: instances rendering bursts of frames with each debris
material, reduced render scales, the motion reveal, resizes and two instances
in turn. The harness reads every choice from the end of its input backwards
(FuzzedDataProvider's integral reads), one byte per choice here, so a seed is
its list of choices reversed. Keep the op and choice order in step with the
harness.

Usage: stress/make_seeds.py OUTPUT_DIR
"""
import os
import sys

# Step(): slot (0..2), then op (0..11).
INSTANTIATE, DEINSTANTIATE, SET, FRAMES, RESIZE = 0, 1, 2, 4, 6
OWN_HANDLE = 2  # ConsumeHandle: 2..9 is the slot's own handle
# kSpecialFloats indices
F = {0.0: 0, 1.0: 2, 0.5: 4, 1.5: 5, 2.5: 6, 11.0: 9, 3.0: 12, 2.0: 15, 0.35: 31}
P = {"Motion_Mode": 9, "Motion": 10, "Debris": 13, "Material": 16, "Scope": 19, "Render_Scale": 22}


def instantiate(slot, target):
    return [slot, INSTANTIATE, target, 2]  # form 2: the target's own viewport


def set_param(slot, name, value):
    # own handle; index form 2 (a real index); special float; not null
    return [slot, SET, OWN_HANDLE, 2, P[name], 1, F[value], 1]


def frames(slot, count, first_input=0, moving=True):
    # own handle; record form 6 (one real record); input; viewport form 2
    # (whole target); count 1..8; moving; step 1/60
    return [slot, FRAMES, OWN_HANDLE, 6, first_input, 2, count - 1, 1 if moving else 0, 1]


def resize(slot, target):
    # own handle; move to target; the target's viewport
    return [slot, RESIZE, OWN_HANDLE, 1, target, 4]


def deinstantiate(slot):
    return [slot, DEINSTANTIATE, OWN_HANDLE]


def seed(choices):
    return bytes(reversed(choices))


def debris(material, scale, target=0):
    c = instantiate(0, target)
    c += set_param(0, "Debris", 1.0) + set_param(0, "Material", material)
    c += set_param(0, "Render_Scale", scale)
    for _ in range(4):
        c += frames(0, 8)
    return c + deinstantiate(0)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "seed_debris_fragment": debris(2.0, 0.0),
        "seed_debris_solid_half_scale": debris(3.0, 3.0),
        "seed_debris_auto_light": debris(1.0, 2.0, target=4),
        "seed_debris_digital": debris(11.0, 1.0, target=2),
    }
    two = instantiate(0, 0) + instantiate(1, 0)
    two += set_param(0, "Motion_Mode", 1.0) + set_param(1, "Material", 2.0) + set_param(1, "Debris", 1.0)
    for _ in range(3):
        two += frames(0, 4) + frames(1, 4)
    two += resize(1, 1) + frames(1, 4) + frames(0, 4) + deinstantiate(0) + frames(1, 4)
    seeds["seed_two_instances_resize"] = two
    # Slot 2 lives on the host's second context: the same sizes and render
    # scale there must not share the first context's pool targets.
    contexts = instantiate(0, 0) + instantiate(2, 0)
    for slot in (0, 2):
        contexts += set_param(slot, "Render_Scale", 3.0) + set_param(slot, "Debris", 1.0)
    contexts += set_param(2, "Material", 2.0)
    for _ in range(3):
        contexts += frames(0, 4) + frames(2, 4)
    contexts += deinstantiate(0) + frames(2, 4)
    seeds["seed_two_contexts"] = contexts
    for name, choices in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(seed(choices))


if __name__ == "__main__":
    main()
