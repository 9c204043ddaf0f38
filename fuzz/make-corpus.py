#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/ from the golden bytes of the tests.

Run it again after changing a target's input layout; each seed stays small.
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes(data))


def fletcher(data):
    s1 = s2 = 0
    for b in data:
        s1 = (s1 + b) % 255
        s2 = (s2 + s1) % 255
    return s1, s2


def frame(payload):
    s1, s2 = fletcher(payload)
    c0 = 0xFF ^ ((s1 + s2) % 255)
    c1 = 0xFF ^ ((s1 + c0) % 255)
    return [len(payload) >> 8, len(payload) & 0xFF] + list(payload) + [c0, c1]


# ---- identity codes
for name, text in [("canonical", b"VL-1A2B3C4"), ("lower", b"vl-1a2b3c4"), ("rnv", b"RNV-0000001"),
                   ("all-bits", b"VL2-ZZZZZZZ"), ("eight-with-zero", b"VL-01A2B3C4"), ("refused-u", b"VL-UUUUUUU"),
                   ("twelve-with-nul", b"DN-7KM9PQR\0\0"), ("letters-as-digits", b"VL-IlOo123")]:
    put("serial_number", name, text)

# ---- firmware header
def fw(version, kind, payload, image, editor=0):
    h = b"DFW\0" + struct.pack("<III", version, kind, len(payload))
    if version == 2:
        h += struct.pack("<I", editor)
    return h + payload + image

put("firmware_header", "v1", fw(1, 1, b"pay", b"image bytes"))
put("firmware_header", "v2", fw(2, 1, b"pay", b"image", 0x011002))
put("firmware_header", "no-image", fw(2, 1, b"payload", b""))
put("firmware_header", "version-3", fw(3, 1, b"p", b"image"))
put("firmware_header", "kind-7", fw(1, 7, b"p", b"image bytes go here"))

# ---- frames: mode, capacity (16 bits), read seed, stream
abc = frame(b"abc")
put("frame_stream", "strict-two", [0, 0x03, 0xFF, 7] + abc + frame(b"\x03\x01\x00\x2a"))
put("frame_stream", "strict-empty-and-bad", [0, 0x03, 0xFF, 3] + [0, 0, 0, 0] + abc[:-1] + [abc[-1] ^ 1] + abc)
put("frame_stream", "strict-length-ffff", [0, 0x03, 0xFF, 9, 0xFF, 0xFF, 1, 2] + abc)
put("frame_stream", "hunt-zeros", [1, 0x03, 0xFF, 5] + [0] * 40 + abc + frame(b"") + [0, 0] + abc)
put("frame_stream", "hunt-noise", [1, 0x00, 0x10, 11, 0x13, 0x37, 0xFF] + abc + frame(bytes(range(20))))

# ---- DevCom, the editor's side: 0x00 sends a request (kind, a u32, b u64, c u64, ...);
# 0x41 reads a message in step with the counter (length, bytes)
def req(kind, a=0, b=0, c=0, extra=b""):
    return [0x00, kind] + list(struct.pack(">IQQ", a, b, c)) + list(extra)

def msg(data, step=0x41):
    return [step, len(data)] + list(data)

put("devcom_host", "get-value", req(1, 42) + msg([0x83, 0, 0, 42, 0, 0, 1, 0xF4]))
put("devcom_host", "get-pipe", req(3, 5) + msg([0x85, 0, 5] + list(range(1, 13))))
put("devcom_host", "string", req(14, 2) + msg([0x8B, 0, 0, 2, 10] + list(b"VL-1A2B3C4")))
put("devcom_host", "long-read", req(17, 7, 0x10) + msg([0x9A, 0, 0, 7, 0, 0x10, 3, 1, 2, 3]))
put("devcom_host", "ping-and-error", msg([0x81, 9, 0x40], 0x01) + req(2, 1, 5) + msg([0x80, 0x41, 4, 0], 0x01) +
    msg([0x83, 0x33, 0, 1, 0, 0, 0, 0], 0x01))
put("devcom_host", "mapping-tuning", req(11, 3) + msg([0x93, 0, 0, 3, 0x80, 1, 2, 3, 4, 5, 6, 7]) +
    req(26, 1, 2) + msg([0x99, 0, 1, 2] + list(range(16))))
put("devcom_host", "writes", req(15, 2, 0, 0, bytes([5]) + b"hello") + req(18, 1, 2, 0, bytes([3]) + b"abc") +
    req(16, 9, 0, 0, bytes([0, 4]) + b"bulk"))

# ---- DevCom, the device's side: step byte (0x41: in step), length, request; the
# handler then takes one byte (bit 0 refuses, bit 1 answers) and its answer's bytes
put("devcom_device", "get-value", msg([0x03, 0, 0, 42]) + [2] + [0, 0, 1, 0xF4])
put("devcom_device", "set-pipe", msg([0x06, 0, 5] + list(range(1, 13))) + [0])
put("devcom_device", "get-string", msg([0x0B, 0, 0, 2]) + [2, 10] + list(b"VL-1A2B3C4"))
put("devcom_device", "refused-and-ping", msg([0x04, 0, 0, 12, 0, 0, 0, 1]) + [1] + msg([0x01, 7], 0x01) +
    msg([0x83, 9, 0, 1], 0x01))
put("devcom_device", "writes", msg([0x0C, 0, 0, 3, 2, 0x41, 0x42]) + [0] + msg([0x1B, 0, 0, 1, 0, 2, 1, 9]) + [0] +
    msg([0x1C, 0, 0, 1, 0, 3, 7, 8, 9]) + [0])
put("devcom_device", "long-read", msg([0x1A, 0, 0, 1, 0, 0x20]) + [2, 102] + list(range(102)))

# ---- USB-MIDI: cable, then a byte stream
put("usb_midi", "running-status", [2, 0x90, 0x3C, 0x64, 0x3E, 0x00])
put("usb_midi", "clock-inside", [2, 0x90, 0x3C, 0xF8, 0x64])
put("usb_midi", "sysex", [0, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0xF0, 0xF7, 0xF7])
put("usb_midi", "flush", [5, 0xF0, 0x01, 0x90, 0x3C, 0x40, 0xC0, 0x05, 0x06, 0xF2, 0x01, 0x02, 0xF1, 0x09, 0xF6])

# ---- SysEx: a message, also read as a frame
put("sysex", "zero", [0x00])
put("sysex", "frame-of-zero", [0xF0, 0x00, 0x3F, 0x7F, 0x70, 0xF7])
put("sysex", "message", list(b"\x03\x01\x00\x2a\x00\x00\x01\xf4"))

# ---- probe stream: read seed, then the stream
for name, s in [
        ("event", [0xFF, 0x81, 0x00, 0x10, 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00]),
        ("param-change", [0xFF, 0x84, 0x00, 0x01, 0x00, 0x00, 0x01, 0xF4, 0x07, 0xFF, 0x84, 0x00, 0x01] + [0xFF] * 5),
        ("raw-words", [0xFF, 0x83, 0x00, 0x02, 0xFF, 0x87, 0x0B, 0xB1, 0x07, 0x64, 0xFF, 0x87, 0xFF, 0xFF, 0, 0]),
        ("mixed", [0xFF, 0x81, 0x00, 0x10, 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00, 0xFF, 0x84, 0x00, 0x20, 0x00, 0x00,
                   0x00, 0x09, 0x02, 0xFF, 0x82, 0x00, 0x30, 0xF8, 0xFF, 0xFF, 0xFF, 0x8F, 0x7F, 0xF0]),
        ("switch-and-stamp", [0xFF, 0x81, 0x00, 0x04, 0xFF, 0x85, 0xC0, 0x05, 0xFF, 0x82, 0x00, 0x01, 0xFF, 0x00,
                              0x09, 0xF8, 0xFF, 0x80, 0x00, 0x03, 0xB0, 0x01, 0x02, 0xFF, 0x90])]:
    put("probe_stream", name, [len(name)] + s)

# ---- comments blob
put("comments_blob", "three", [0x03, 0xC3, 0xB6, 0xFF, 0x00, 0x01, 0x41, 0x42, 0xFF, 0x00, 0xC8, 0x62, 0xFF, 0x02, 0x00])
put("comments_blob", "cut-short", [0x02, 0x41, 0xFF, 0x00, 0x01])
put("comments_blob", "repeated-key", [0x02, 0x41, 0xFF, 0x00, 0x01, 0x42, 0xFF, 0x00, 0x01])
put("comments_blob", "high-key", [0x01, 0xFF, 0xFF, 0xFF])

# ---- images: flags, count - 1, 17 heads, 12 bytes a record (10 parameter bytes, type, next)
def rec(type_, params=(), next_=0):
    p = list(params) + [0] * (10 - len(params))
    return p + [type_, next_]

def image(count, heads, records, flags=0):
    h = [0] * 17
    for chain, first in heads.items():
        h[chain] = first
    body = []
    for i in range(count):
        body += records.get(i, rec(0))
    return [flags, count - 1] + h + body

INPUT, OUTPUT, TRANSPOSE, DELAY, LFO = 1, 2, 5, 31, 14
def inp(port, link=0, next_=0, order=0):
    return rec(INPUT, [port, order, link], next_)

plain = image(8, {0: 1}, {1: inp(0, 0, 2), 2: rec(TRANSPOSE, [3], 3), 3: rec(OUTPUT, [4])})
loop = image(5, {8: 1, 9: 3}, {1: inp(8, 0, 2), 2: rec(OUTPUT, [9]), 3: inp(9, 0, 4, 1), 4: rec(OUTPUT, [8])})
timed = image(6, {16: 2}, {1: rec(LFO, [0x83, 0, 0]), 2: rec(LFO, [0x83, 1, 3]), 3: rec(DELAY, [0x10, 0, 0])})
cycle = image(5, {0: 1}, {1: inp(0, 0, 2), 2: rec(TRANSPOSE, [], 3), 3: rec(TRANSPOSE, [], 1)})
put("image_validation", "plain", plain)
put("image_validation", "virtual-loop", loop)
put("image_validation", "timed-chain", timed)
put("image_validation", "next-cycle", cycle)
put("image_validation", "folded", [1, 40] + list(range(17)) + [(i * 37 + 11) & 0xFF for i in range(12 * 41)])

# ---- editing layer: mode (bit 0: any image), then a size or an image, then operations
# built image: size, then (op, k, v[, more]) triples
put("pipes_builder", "build", [0, 30] + [0, 8, 0, 0, 9, 1, 4, 0, 9, 2, 0, 3, 2, 1, 25, 7, 0, 8, 4, 1, 2, 5, 1, 0,
                                          9, 0, 0, 6, 0, 0, 0, 3, 2, 2, 2, 31, 8, 1, 7, 0x40, 0, 0, 0])
put("pipes_builder", "feedback", [0, 20] + [0, 8, 0, 0, 9, 1, 4, 0, 9, 4, 1, 8, 7, 0, 9, 7, 1, 8, 9, 0, 0])
put("pipes_builder", "full", [0, 2] + [0, 1, 0, 0, 2, 0, 2, 0, 5, 5, 0, 0, 9, 0, 0])
put("pipes_builder", "any-image", [1] + plain + [0] + [0, 2, 0, 1, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     2, 0, 3, 3, 1, 0, 8, 1, 9, 9, 1, 9, 12, 3, 3, 7, 2, 1, 0, 0, 0, 0])
put("pipes_builder", "any-broken", [1] + cycle + [1] + [5, 3, 0, 9, 1, 8, 3, 1, 0, 13, 2, 0, 14, 0, 0, 4, 2, 0, 1,
                                                        0x81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0])

# ---- runner: an image, the watched id, mappings (a count, then pipe, number,
# port, channel, parameter, kind | mode << 2, drop), then operations (0-4 a raw
# word, 5 a tick, 6 a parameter, 7 a message to one of the image's Input ports)
def mappings(*entries):
    out = [len(entries)]
    for e in entries:
        out += list(e)
    return out
def note(k, on=True, ch=0, n=60, v=100):
    return [7, k, (0x90 if on else 0x80) | ch, n, v if on else 0]
def word(b0, b1, b2, b3):
    return [0, b0, b1, b2, b3]
def tick(dt):
    return [5, dt]
def param(id_, index, value):
    return [6, id_, index, (value >> 8) & 0xFF, value & 0xFF]
play = note(0) + note(0, ch=3, n=64) + [7, 0, 0xB0, 7, 90] + tick(40) + note(0, False) + note(0, False, 3, 64)
mixed = image(12, {0: 1, 16: 9}, {
    1: inp(0, 5, 2), 2: rec(TRANSPOSE, [7], 3), 3: rec(6, [0x80, 1], 4), 4: rec(OUTPUT, [1]),
    5: inp(0, 0, 6, 1), 6: rec(10, [4, 7], 7), 7: rec(22, [64], 8), 8: rec(OUTPUT, [2]),
    9: rec(LFO, [0x83, 0, 0], 10), 10: rec(20, [14], 11), 11: rec(DELAY, [0x10])})
put("runner", "plain", plain + [2] + mappings() + play + param(2, 1, -5) + play)
via = image(5, {0: 1, 8: 3}, {1: inp(0, 0, 2), 2: rec(OUTPUT, [8]), 3: inp(8, 0, 4), 4: rec(OUTPUT, [1])})
put("runner", "virtual-port", via + [3] + mappings((2, 7, 0, 0, 1, 0, 0)) + play + word(0x89, 0x90, 60, 100) + word(0x09, 0x80, 60, 0) + tick(10))
put("runner", "timed-chain", timed + [2] + mappings((1, 7, 0, 0, 3, 0, 0)) + tick(50) + word(0x0F, 0xF8, 0, 0) + tick(200) + tick(200))
put("runner", "mixed", mixed + [6] + mappings((2, 7, 0, 0, 1, 0, 0), (7, 7, 0, 0, 1, 0, 1), (6, 64, 0, 3, 0, 1, 0)) + play + param(7, 1, 30) + tick(90) + play + param(3, 0, 1) + play)

# ---- pipelines files: one per format version, each with the fields of its layout
def qstr(text):
    if text is None:
        return b"\xff\xff\xff\xff"
    u = text.encode("utf-16-be")
    return struct.pack(">I", len(u)) + u


def le(data, a, b):
    return int.from_bytes(bytes(data[a:b]), "little")


def vlp_record(version, type_id, data):
    d = list(data) + [0] * (10 - len(data))
    if version >= 260:
        return struct.pack(">BIIH", type_id, le(d, 0, 4), le(d, 4, 8), le(d, 8, 10))
    return struct.pack(">HII", type_id, le(d, 0, 4), le(d, 4, 8))


def vlp(version):
    out = struct.pack(">IH", 0x44525656, version) + qstr("v%d" % version)
    if version >= 264:
        out += b"".join(qstr("port %d" % i if i < 2 else "") for i in range(64))
    if version >= 276:
        blob = bytes([1]) + b"hi" + bytes([0xFF, 0, 0])
        out += struct.pack(">I", len(blob)) + blob
    # Input 2, a type filter (channel bits where the layout had them), a
    # Transform, Output 4; then an LFO source.
    mask = 0x00050041 if version <= 258 else (0x28041 if version == 259 else 0xF81)
    out += struct.pack(">i", 2) + struct.pack(">bh", 2, 4)
    out += vlp_record(version, 1, [2]) + vlp_record(version, 4, mask.to_bytes(4, "little"))
    out += vlp_record(version, 20, [1, 3, 1, 5]) + vlp_record(version, 2, [4])
    out += struct.pack(">bh", 16, 1) + vlp_record(version, 14, [0x83, 0, 0, 0, 0x00, 0x84, 0x40, 0x28, 0x18, 0x24])
    if version >= 258:
        out += struct.pack(">iBBQ", 1, 3, 7, le([0x10, 0, 5, 0x7F, 0, 1, 0, 0], 0, 8))
    return out


for v in range(256, 277):
    put("pipelines_file", "v%d" % v, vlp(v))

# ---- data files: the whole memory, one per layout the reader tells apart
def qbytes(data):
    if data is None:
        return b"\xff\xff\xff\xff"
    return struct.pack(">I", len(data)) + bytes(data)


def vld_block(version):
    out = struct.pack(">i", 1) + struct.pack(">bh", 2, 3)
    out += vlp_record(version, 1, [2]) + vlp_record(version, 20, [1, 3, 1, 5]) + vlp_record(version, 2, [4])
    return out + struct.pack(">iBBQ", 1, 2, 7, le([0x10, 0, 5, 0x7F, 0, 1, 0, 0], 0, 8))


def vld(version, presets=2, tunings=("2\n0.000000\n100.000000\n", "0\n")):
    out = struct.pack(">IHBB", 0x44525644, version, 1, 0x0F) + qbytes(b"\xb0\x07\x64") + bytes([3, 1])
    if version >= 263:
        out += bytes([4, 1])
    if version >= 272:
        out += struct.pack(">HH", 0x1209, 0x7E1A)
    if version >= 264:
        out += qstr("Velmora") + b"".join(qstr("d%d" % i if i % 5 == 0 else "") for i in range(32))
    out += struct.pack(">i", presets)
    for p in range(presets):
        out += qstr("preset %d" % p)
        if version >= 264:
            out += b"".join(qstr("p%d" % i if i == p else None) for i in range(32))
        if version >= 276:
            out += qbytes(bytes([1]) + b"hi" + bytes([0xFF, 0, p]))
        out += vld_block(version) if p == 0 else struct.pack(">ii", 0, 0)
    out += struct.pack(">i", len(tunings))
    for i, t in enumerate(tunings):
        out += qstr("tuning %d" % i) + qstr(t)
    s1, s2 = fletcher(out)
    return out + bytes([s2, s1])


for v in (0, 259, 262, 263, 264, 272, 275, 276):
    put("data_file", "v%d" % v, vld(v))
put("data_file", "bad-tuning-text", vld(276, 1, ("3\n1\nx\n",)))
put("data_file", "eight-presets", vld(276, 8))

# ---- clipboard and drag payloads
def pipes_payload(column, row, records):
    return struct.pack(">ii", column, row) + b"".join(vlp_record(276, t, d) for t, d in records)


put("clipboard_pipes", "pipeline", pipes_payload(0, 0, [(1, [3]), (5, [2]), (2, [1])]))
put("clipboard_pipes", "palette-lfo", pipes_payload(-1, -1, [(14, [0x83, 0, 0, 0, 0x00, 0x84, 0x40, 0x28, 0x18, 0x24])]))
put("clipboard_pipes", "modifiers", pipes_payload(-1, -1, [(5, [7]), (0x85, [1]), (2, [12])]))


def qt_mappings(entries):
    out = struct.pack(">i", len(entries))
    for key in sorted(entries, reverse=True):
        out += struct.pack(">iI", key, len(entries[key]))
        for number, node in entries[key]:
            out += struct.pack(">bq", number, int.from_bytes(bytes(node), "little", signed=True))
    return out


put("clipboard_mappings", "one", [1] + list(qt_mappings({1: [(7, [0x10, 0, 0, 0x7F, 0, 1, 0, 0])]})))
put("clipboard_mappings", "two-pipes", [2] + list(qt_mappings({0: [(3, [0, 0, 0, 0x7F, 0x41, 1, 0, 0])],
                                                                2: [(9, [0x21, 0, 5, 0x70, 0, 1, 0, 0]),
                                                                    (9, [0x21, 0, 5, 0x70, 0, 0, 0, 0])]})))
put("clipboard_comment", "hello", struct.pack(">i", 0) + qstr("hello"))
put("clipboard_comment", "umlaut", struct.pack(">i", 3) + qstr("Über"))
put("clipboard_comment", "empty", struct.pack(">i", 1) + qstr(""))
put("clipboard_owner", "other-document", [8] + list(range(1, 9)) + [1] + list(pipes_payload(1, 1, [(5, [3])])))
put("clipboard_owner", "whole-row", [8] + [0] * 8 + [1] + list(pipes_payload(0, 1, [(1, [3]), (5, [2])])))

# ---- pipe records: 12 record bytes, tool-tip byte, tuning slot count, unnamed
# slot mask, then a note value (value, kind, style)
def record(type_id, body=b"", flags=0):
    body = bytes(body)[:10].ljust(10, b"\0")
    return body + bytes([type_id | flags, 0])

for type_id in range(0, 40):
    put("pipe_records", "type-%02d" % type_id, record(type_id, bytes(range(1, 11))) + bytes([0, 8, 0x02, 30, 1, 0]))
put("pipe_records", "all-ones-filter", record(4, b"\xff" * 10, 0xC0) + bytes([0, 16, 0xFF, 0x7F, 1, 2]))
put("pipe_records", "high-notes", record(26, bytes([0x80 | 120, 127, 5, 0xFF, 0x81, 3, 0, 0, 0, 0x89])) + bytes([0, 0, 0, 60, 1, 2]))
put("pipe_records", "micro-missing-slot", record(12, bytes([0xFF, 0xFF, 7, 2, 0, 0, 0x83, 0x43, 60, 0])) + bytes([0, 6, 0, 200, 2, 4]))
put("pipe_records", "tips-off", record(30, bytes([12, 0, 0, 0, 128, 0, 12, 0x80, 13, 0xE0])) + bytes([0x80, 8, 0, 1, 0, 0]))
# After the note value: live values and random edits of every row.
for type_id in (1, 12, 20, 26, 31, 37):
    tail = bytes((i * 37 + type_id * 11) & 0xFF for i in range(400))
    put("pipe_records", "edits-%02d" % type_id,
        record(type_id, bytes(range(3, 13))) + bytes([0, 16, 0x05, 60, 1, 2]) + tail)

# ---- range texts: capacity, min, max, note-names flag, note style, note kind, text
for name, head, text in [
        ("channels", [9, 1, 16, 0, 2, 1], "1-4, 7, 10-16"),
        ("notes-c4", [9, 0, 127, 1, 2, 1], "C4-E4, 72"),
        ("notes-c5-high", [9, 0, 127, 1, 1, 1], "C10-G10, C-1"),
        ("over-capacity", [3, 0, 127, 0, 2, 1], "1-3, 5-7, 9"),
        ("reversed-and-junk", [9, 0, 127, 0, 0, 1], "9-1,x,,3,3 , 200"),
        ("degrees", [2, 0, 12, 0, 3, 2], "I^"),
        ("lower-case", [9, 0, 127, 1, 3, 0], "c#4-d5,g"),
        ("unicode", [9, 0, 127, 1, 2, 1], "C\u00df4-\u0149"),
]:
    put("range_text", name, bytes(head) + text.encode("utf-8"))
# ---- news documents and telemetry batches
NEWS_BODY = ('"version": 1, "wversion": 3, "entries": {"2026.01.13": {"messages": [{"text": "Fixes.", '
             '"tags": [{"name": "editor", "version": "1.17.0"}, {"name": "firmware", "version": "1.16.4"}], '
             '"discussion_url": "https://example.invalid/d"}]}}, "latest": {"editor": {"version": "1.17.0", '
             '"important": false, "platforms": {"Windows": {"url": "w", "sha256": "s"}, "macOS": {"url": "m", '
             '"sha256": "s"}, "Linux x64": {"url": "l", "sha256": "s"}, "Linux ARM": {"url": "a", "sha256": "s"}}}, '
             '"firmware": {"version": "1.16.4", "important": true, "url": "f", "sha256": "s"}}, "message": '
             '{"version": 2, "start": "2020-01-01T00:00:00Z", "end": "2999-01-01T00:00:00Z", "title": "T", '
             '"contents": "<p>hello</p>"}}')
put("news_document", "schema-valid", NEWS_BODY.encode())
put("news_document", "firmware-only", b'"version": 1, "wversion": 4294967295, "entries": {}, '
    b'"latest": {"firmware": {"version": "1.16.4", "important": false, "url": "f", "sha256": "s"}}}')
put("news_document", "version-2", b'"version": 2, "entries": {}}')
put("news_json", "document", ("{" + NEWS_BODY).encode())
put("news_json", "bad-date-name", b'{"signature": "", "version": 1, "entries": {"2024.1.5": {"messages": []}}}')
put("news_json", "markers", b"<div>_BOTH_</div>\n<h1>d</h1><div>_EDITOR_</div>e<div>_END_</div><div>_FIRMWARE_</div>"
    b"\nf<div>_END_</div>\n<div>_END_</div>")


def batch_record(data, key=False):
    return struct.pack(">I", len(data) | (0x80000000 if key else 0)) + data


put("telemetry_batch", "two-keys", [1] + list(batch_record(b"K" * 256, True) + batch_record(b"e" * 32) +
                                          batch_record(b"e" * 48) + batch_record(b"L" * 256, True) +
                                          batch_record(b"f" * 32)))
put("telemetry_batch", "event-first", [1] + list(batch_record(b"e" * 32) + batch_record(b"K" * 256, True)))
put("telemetry_batch", "rows", [0, 1, 0, 0x4B, 0, 0, 0x4C, 0, 0, 0x4D, 6, 0, 0, 32, 1, 0, 48, 0, 0x7F, 0xFF, 2, 0, 16,
                                0, 0, 0])
# ---- monitor: cap byte, in masks (u32, u16), out masks, then operations; an
# event is u16 time, type, outgoing flag, two u32 payload words (big-endian)
def mon_event(time, type_, outgoing, word, second=0):
    return list(struct.pack(">HBBII", time, type_, outgoing, word, second))
def mon_masks(in_m=0, in_c=0, out_m=0, out_c=0):
    return list(struct.pack(">IHIH", in_m, in_c, out_m, out_c))
def mon_batch(*events):
    return [len(events)] + [b for e in events for b in e]
NOTE_ON = 0x643C9009      # channel 1, note 60, velocity 100
NOTE_UP = 0x643E9009
SYSEX_END = 0x00F70106
CLOCK = 0x0000F80F
put("monitor", "note-with-harmony", [8] + mon_masks() +
    mon_batch(mon_event(1, 0, 0, NOTE_ON), mon_event(1, 0, 1, NOTE_UP), mon_event(1, 0, 1, NOTE_ON)))
put("monitor", "timed-overflow-param", [16] + mon_masks(1 << 12) +
    mon_batch(mon_event(2, 1, 1, CLOCK), mon_event(3, 4, 1, 0), mon_event(4, 3, 0, 5, 9), mon_event(4, 0, 1, NOTE_UP)))
put("monitor", "cap-and-clear", [0] + mon_masks(0, 1, 1 << 7, 0) +
    [b for t in range(12) for b in mon_batch(mon_event(t, 0, 0, NOTE_ON), mon_event(t, 0, 1, SYSEX_END))] +
    [15] + mon_batch(mon_event(5, 0, 1, NOTE_ON)))
put("monitor", "one-long-group", [2] + mon_masks() + mon_batch(mon_event(1, 0, 0, NOTE_ON)) +
    [b for t in range(20) for b in mon_batch(mon_event(t, 0, 1, NOTE_UP), mon_event(t, 2, 1, NOTE_ON))] +
    [14] + mon_masks(0xFFFFFFFF, 0xFFFF, 0, 0))
