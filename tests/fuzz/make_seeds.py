#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz corpus (tests/fuzz/corpus/*/seed-*).

Each seed is a short script of operations in the harness's encoding, so that the fuzzer starts
from inputs that already reach every operation and the deep states of the chain. Run it by hand
after a change of the encoding; the corpus files are checked in. Inputs that the fuzzer found
are kept beside the seeds as they were found (regression-*), once the fault is mended.
Usage: tests/fuzz/make_seeds.py
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def packer(fmt):
    return lambda v: struct.pack(fmt, v)


# Little-endian, as the harnesses read their input on x86-64.
u8, u16, u32, f32, f64 = (packer(fmt) for fmt in ("<B", "<H", "<I", "<f", "<d"))
f32bits = u32  # a float given by its bit pattern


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


# ---- editor (EditorFuzzer.cpp): a scale-factor byte first, then events, an event byte modulo 8 ----

SCALE_1 = u8(6)          # 6 % 4 != 0: the table's entry 6 % 6, a scale factor of 1


def scale_raw(value):    # 0: any double follows
    return u8(0) + f64(value)


def at_row(x):           # position mode 3: along the button row, canvas x, y at the row's middle
    return u8(3) + u16(round(x / 960.0 * 65535)) + u8(19)


def at_knob(k, dx=0, dy=0):  # position mode 2: knob k, offset in steps of 0.75 canvas units
    return u8(2) + u8(k) + struct.pack("<b", dx) + struct.pack("<b", dy)


def at_raw(x, y):        # position mode 0: any doubles
    return u8(0) + f64(x) + f64(y)


def e_mouse(button, press, where):
    return u8(0) + u8(button) + u8(1 if press else 0) + where


def e_click(button, where):
    return e_mouse(button, True, where) + e_mouse(button, False, where)


def e_motion(where):
    return u8(2) + where


def e_scroll(where, notches_times_8):
    return u8(4) + where + struct.pack("<b", notches_times_8 & ~1)  # even: a small delta


def e_scroll_raw(where, delta):
    return u8(4) + where + u8(1) + f64(delta)


def e_value(index, value_bytes):
    head = u8(0xFF) + u32(index) if index > 0xFE else u8(index)
    return u8(5) + head + value_bytes


def e_program(index):
    head = u8(0xFF) + u32(index) if index > 0xFE else u8(index)
    return u8(6) + head


def e_resize(width, height):
    return u8(7) + u16(width) + u16(height)


def drag(k, steps):
    return e_mouse(1, True, at_knob(k)) + b"".join(e_motion(at_knob(k, 0, -d)) for d in steps) \
        + e_mouse(1, False, at_knob(k))


def editor_seeds():
    seeds = {}
    seeds["seed-program-and-bypass"] = SCALE_1 + b"".join(
        [e_click(1, at_row(300)) for _ in range(6)]
        + [e_click(1, at_row(800)) for _ in range(3)]
        + [e_click(2, at_row(300)), e_click(1, at_row(720))])
    seeds["seed-drag-wheel-reset"] = SCALE_1 + b"".join(
        [drag(k, [10, 40, 127, -127, 0]) for k in range(9)]
        + [e_scroll(at_knob(k), 8) + e_scroll(at_knob(k), -8) for k in range(9)]
        + [e_click(2, at_knob(k)) + e_click(3, at_knob(k)) for k in range(9)])
    seeds["seed-host-values"] = SCALE_1 + b"".join(
        [e_value(i, f32bits(NAN)) for i in range(14)]
        + [drag(k, [20]) for k in range(9)]
        + [e_value(i, f32bits(INF)) + e_value(i, f32(-1e30)) for i in range(14)]
        + [e_scroll(at_knob(k), 8) for k in range(9)]
        + [e_value(0xFFFFFFFF, f32(1.0)), e_value(9, f32bits(NAN)), e_click(1, at_row(800))]
        + [e_mouse(1, True, at_knob(0)), e_program(3), e_motion(at_knob(0, 0, -40)),
           e_program(5), e_program(0xFFFFFFFF), e_mouse(1, False, at_knob(0))])
    seeds["seed-window-sizes"] = SCALE_1 + b"".join([
        e_resize(0, 0), e_click(1, at_row(300)), drag(0, [30]), e_scroll(at_knob(0), 8),
        e_resize(600, 400), drag(0, [30]), e_click(1, at_row(300)),
        e_resize(4095, 1), drag(7, [30]), e_scroll(at_knob(8), 8),
        e_mouse(1, True, at_knob(1)), e_resize(1, 4095), e_motion(at_raw(1e300, -1e300)),
        e_motion(at_raw(0.0, float("nan"))), e_mouse(3, False, at_raw(0.0, 0.0)),
        e_scroll_raw(at_knob(2), 1e300), e_scroll_raw(at_knob(2), float("nan")),
    ])
    return seeds


def write(folder, seeds):
    out = HERE / "corpus" / folder
    out.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    write("processor", processor_seeds())
    write("editor", editor_seeds())
