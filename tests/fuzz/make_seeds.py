#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz corpus (tests/fuzz/corpus/*/seed-*).

Each seed is a short script of operations in the harness's encoding, so that the fuzzer starts
from inputs that already reach every operation and the deep states of the chain. Run it by hand
after a change of the encoding; the corpus files are checked in. Inputs that the fuzzer found
are kept beside the seeds as they were found (crash-*, regression-*).
Usage: tests/fuzz/make_seeds.py
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def f32(v):
    return struct.pack("<f", v)


def f32bits(bits):
    return struct.pack("<I", bits)


def f64(v):
    return struct.pack("<d", v)


NAN = 0x7FC00000
INF = 0x7F800000
NEG_INF = 0xFF800000


# ---- processor (ProcessorFuzzer.cpp): an operation byte, modulo 10, then its arguments ----

def p_set(index, value_bytes):          # 0: a write through DPF, index modulo 14
    return u8(0) + u8(index) + value_bytes


def p_set_raw(index, value_bytes):      # 1: a write with any index (0xff: a 32-bit index follows)
    head = u8(0xFF) + u32(index) if index > 0xFE else u8(index)
    return u8(1) + head + value_bytes


def p_load(program):                    # 2: a program load through DPF
    return u8(2) + u8(program)


def p_load_raw(program):                # 3: a program load with any index
    head = u8(0xFF) + u32(program) if program > 0xFE else u8(program)
    return u8(3) + head


def p_rate(rate):                       # 4: a sample-rate change
    return u8(4) + f64(rate)


def p_toggle():                         # 5: activate or deactivate
    return u8(5)


def p_io(inputs, outputs):              # 6: a channel count
    return u8(6) + u16(inputs) + u16(outputs)


def p_run(frames, in_place, fill):      # 7: a block; fill is the fill mode byte and its arguments
    return u8(7) + u16(frames) + u8(1 if in_place else 0) + fill


def tone(amplitude_byte, step_byte, impulse_every):
    return u8(1) + u8(amplitude_byte) + u8(step_byte) + u8(impulse_every)


def constant(left_bits, right_bits):
    return u8(2) + f32bits(left_bits) + f32bits(right_bits)


def pattern(values):
    return u8(3) + u8(len(values) - 1) + b"".join(f32(v) for v in values)


def processor_seeds():
    loud = tone(64, 20, 200)  # 4.0 peak, with impulses of 16
    seeds = {}
    seeds["seed-default-blocks"] = b"".join(p_run(512, i % 2 == 1, loud) for i in range(6))
    seeds["seed-rate-changes"] = b"".join([
        p_rate(8000.0), p_run(300, False, loud),
        p_rate(384000.0), p_run(300, True, loud),
        p_rate(float("nan")), p_run(64, False, loud),
        p_rate(-1.0), p_toggle(), p_toggle(), p_run(64, False, loud),
        p_rate(1e300), p_run(0, False, loud),
        p_rate(7999.999), p_toggle(), p_run(33, False, loud),
    ])
    seeds["seed-parameter-edges"] = b"".join(
        [p_set_raw(i, f32bits(NAN)) + p_set_raw(i, f32bits(INF)) + p_set_raw(i, f32(-1e30)) for i in range(16)]
        + [p_set_raw(0xFFFFFFFF, f32(1.0)), p_set(9, f32(0.5)), p_set(12, f32(5.0))]
        + [p_load(p) + p_run(128, False, loud) for p in range(5)]
        + [p_load_raw(5), p_load_raw(0xFFFFFFFF), p_run(128, True, loud)]
    )
    hot = b"".join(p_set(i, f32(1e9)) for i in range(9))  # every control at its maximum
    seeds["seed-nonfinite-input"] = hot + b"".join([
        p_run(256, True, constant(INF, NEG_INF)),
        p_run(256, False, constant(NAN, 0x7F7FFFFF)),
        p_run(256, True, constant(0x00000001, 0x80000001)),  # subnormals
        p_run(256, False, pattern([20.0, -20.0, 1e30, -1e30])),
        p_run(256, False, loud),
    ])
    seeds["seed-channel-counts"] = b"".join([
        p_io(1, 1), p_run(100, False, loud), p_run(100, True, loud),
        p_io(0, 0), p_run(100, False, loud),
        p_io(65535, 2), p_run(100, False, loud),
        p_io(2, 2), p_run(0, True, loud),
    ])
    sibilant = pattern([0.9, -0.9, 0.8, -0.95, 0.1, -0.85])
    seeds["seed-sibilance"] = p_set(5, f32(100.0)) + p_set(4, f32(100.0)) + b"".join(
        p_run(1024, i % 2 == 0, sibilant) for i in range(8))
    return seeds


def write(folder, seeds):
    out = HERE / "corpus" / folder
    out.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    write("processor", processor_seeds())
