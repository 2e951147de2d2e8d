#!/usr/bin/env python3
"""Writes the seed corpus of the load fuzzer into fuzz/corpus/.

The seeds are committed; this script is only needed to change them. Each seed
is a small file (audio of a few frames) that takes the reader down one path:
complete files, case variants of the chunk names, sizes that lie, counts that
lie, labels and document name lines without their terminators.

Usage: python3 fuzz/make_corpus.py [FOLDER]
"""

import os
import struct
import sys

RATE = 48000


def u16(value):
    return struct.pack("<H", value)


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def chunk(ident, data, size=None, pad=True):
    """A chunk: identifier, size field (the true size unless given), data, pad byte."""
    assert len(ident) == 4
    out = ident.encode("latin-1") + u32(len(data) if size is None else size) + data
    if pad and len(data) % 2 == 1:
        out += b"\0"
    return out


def riff(chunks, size=None, ident="RIFF", form="WAVE", trailing=b""):
    body = form.encode("latin-1") + b"".join(chunks)
    return ident.encode("latin-1") + u32(len(body) if size is None else size) + body + trailing


def fmt(channels=2, rate=RATE, bits=16, tag=1, size=16):
    align = channels * bits // 8
    data = u16(tag) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits)
    return chunk("fmt ", (data + b"\0" * size)[:size])


def data(frames=4, channels=2, ident="data"):
    samples = b"".join(u16((f * 997 + c * 3001) & 0xFFFF) for f in range(frames) for c in range(channels))
    return chunk(ident, samples)


def bext(description="KELD seed", size=858, ident="bext"):
    return chunk(ident, (description.encode("cp932") + b"\0" * size)[:size])


# Offset and width of the CM record fields that the seeds fill.
CM_FIELDS = {"ProductionCode": (2, 16), "CMTitle": (748, 128), "CMLength": (876, 6), "ClientName": (108, 64)}


def cmcd(fields=None, version=100, size=2048, ident="cmcd"):
    record = bytearray(2048)
    record[0:2] = u16(version)
    for name, text in (fields or {}).items():
        offset, width = CM_FIELDS[name]
        raw = text.encode("cp932")[:width]
        record[offset:offset + len(raw)] = raw
    return chunk(ident, bytes(record[:size]))


def cue(points, count=None):
    """points: (id, sample offset) pairs."""
    body = b"".join(u32(i) + u32(0) + b"data" + u32(0) + u32(0) + u32(offset) for i, offset in points)
    return chunk("cue ", u32(len(points) if count is None else count) + body)


def plst(entries, count=None):
    """entries: (cue id, length, loops)."""
    body = b"".join(u32(i) + u32(length) + u32(loops) for i, length, loops in entries)
    return chunk("plst", u32(len(entries) if count is None else count) + body)


def labl(ident, text, nul=True, size=None):
    raw = text.encode("cp932") if isinstance(text, str) else text
    return chunk("labl", u32(ident) + raw + (b"\0" if nul else b""), size)


def file_chunk(ident, name, content, line_end=b"\r\n", size=None, media=0):
    raw = name.encode("cp932") if isinstance(name, str) else name
    return chunk("file", u32(ident) + u32(media) + raw + line_end + content, size)


def adtl(subs, list_type="adtl", size=None):
    return chunk("LIST", list_type.encode("latin-1") + b"".join(subs), size)


def note_id(n):
    return struct.unpack("<I", b"NOT" + bytes([0x30 + n]))[0]


# The four marks: standby at 1 s, end 15 s later, as CMLength "15.000" says.
MARKS = [(1, 0), (2, RATE), (3, 16 * RATE), (4, 16 * RATE + 4800)]
MARK_LABELS = [labl(1, "BC$START"), labl(2, "BC$STANDBY"), labl(3, "BC$END"), labl(4, "BC$STOP")]
MARK_PLAY = [(1, RATE, 0), (2, 15 * RATE, 0), (3, 4800, 0), (4, 0, 0)]
PDF = b"%PDF-1.4\n%seed\n"
CSV = "項目,値\r\n長さ,15\r\n".encode("cp932")
CM = {"ProductionCode": "SEED0001", "CMTitle": "シード", "CMLength": "15.000", "ClientName": "KELD"}


def seeds():
    out = {}

    out["keld_full.wav"] = riff([
        fmt(), bext("full seed"), cmcd(CM), data(), cue(MARKS + [(note_id(1), 0)]), plst(MARK_PLAY),
        adtl(MARK_LABELS + [file_chunk(note_id(1), "資料.pdf", PDF), file_chunk(note_id(2), "list.csv", CSV)]),
    ])
    out["keld_upper_case_ids.wav"] = riff([
        fmt(), bext("upper", ident="BEXT"), cmcd(CM, ident="CMCD"), data(ident="DATA"), cue(MARKS),
        adtl(MARK_LABELS),
    ])
    # Both spellings: the lower-case one wins even when it comes second.
    out["keld_both_cases.wav"] = riff([
        fmt(), bext("upper", size=64, ident="BEXT"), bext("lower", size=64), cmcd(CM, size=900, ident="CMCD"),
        cmcd(CM, version=0, size=900), data(), cue(MARKS), adtl(MARK_LABELS),
    ])
    out["keld_no_cm_record.wav"] = riff([fmt(), bext("no cm"), data(), cue(MARKS), plst(MARK_PLAY), adtl(MARK_LABELS)])
    out["keld_no_cue_chunk.wav"] = riff([fmt(), bext("no cue", size=300), data(), adtl(MARK_LABELS)])
    out["plain.wav"] = riff([fmt(), data()])
    out["mono_44100.wav"] = riff([fmt(channels=1, rate=44100), data(channels=1), cue(MARKS), adtl(MARK_LABELS)])
    out["rate_zero.wav"] = riff([fmt(rate=0), bext(size=32), cue(MARKS), adtl(MARK_LABELS), data()])
    out["format_float.wav"] = riff([fmt(tag=3, bits=32), data()])
    out["fmt_short.wav"] = riff([fmt(size=6), data()])
    out["not_wave_form.bin"] = riff([fmt(), data()], form="AVI ")
    out["riff_size_negative.wav"] = riff([fmt(), data(), cue(MARKS)], size=0x80000010)
    out["riff_size_over_limit.wav"] = riff([fmt(), data()], size=0x10000001)
    # The RIFF size ends after "fmt ": the rest, the adtl list included, lies behind its end.
    out["riff_size_short_adtl_after.wav"] = riff(
        [fmt(), bext(size=40), data(), cue(MARKS)], size=4 + 24,
        trailing=adtl(MARK_LABELS + [file_chunk(2, "after.pdf", PDF)]))
    out["adtl_after_riff_end.wav"] = riff(
        [fmt(), data(), cue(MARKS)], trailing=chunk("JUNK", b"xyz") + adtl(MARK_LABELS))
    out["chunk_sizes_past_end.wav"] = riff([
        fmt(), cue(MARKS), adtl(MARK_LABELS[:2] + [file_chunk(1, "big.pdf", PDF, size=0x7FFFFFF0)]),
        chunk("data", b"\1\2\3\4", size=0xFFFFFFF0),
    ])
    out["cue_count_huge.wav"] = riff([fmt(), data(), cue(MARKS[:3], count=0xFFFFFFFF), adtl(MARK_LABELS)])
    out["cue_count_over_limit.wav"] = riff([
        fmt(), data(), cue([(i, i * 480) for i in range(1, 104)]), plst([(7, 1, 1)], count=0x40000000),
        adtl([labl(2, "BC$STANDBY"), labl(103, "BC$END"), file_chunk(note_id(1), "full.pdf", PDF)]),
    ])
    out["labels_without_nul.wav"] = riff([
        fmt(), data(), cue(MARKS),
        adtl([labl(1, "BC$START", nul=False), labl(2, "BC$STANDBYxxxxxxxxxxxx", nul=False),
              labl(3, "bc$end", nul=False), labl(4, b"BC$ST", nul=False, size=7)]),
    ])
    out["labels_duplicate.wav"] = riff([
        fmt(), data(), cue(MARKS + [(5, 10), (6, 20), (6, 30)]),
        adtl(MARK_LABELS + [labl(5, "bc$start"), labl(6, "BC$END"), labl(99, "BC$STOP")]),
    ])
    out["file_without_cr.wav"] = riff([
        fmt(), data(), cue(MARKS), adtl(MARK_LABELS + [file_chunk(1, "nocr.pdf", PDF, line_end=b"")]),
    ])
    out["file_cr_without_lf.wav"] = riff([
        fmt(), data(), cue(MARKS),
        adtl([file_chunk(1, "cr.csv", CSV, line_end=b"\r"), file_chunk(2, "end.pdf", b"", line_end=b"\r"),
              file_chunk(3, b"", b"", line_end=b"\r\r\n"), chunk("file", u32(4) + b"\0\0")]),
    ])
    out["file_anchors_long_name.wav"] = riff([
        fmt(), bext(size=16), data(), cue(MARKS),
        adtl(MARK_LABELS + [file_chunk(note_id(1), "n" * 300 + ".pdf", PDF),
                            file_chunk(note_id(2), "a\0b.csv", CSV), file_chunk(note_id(2), "again.CSV", CSV),
                            file_chunk(0, "zero.txt", b"t"), file_chunk(note_id(3), "\x82\xa0.Pdf".encode("latin-1"), PDF)]),
    ])
    out["plst_before_cue.wav"] = riff([
        fmt(), plst(MARK_PLAY), data(), cue(MARKS), plst(MARK_PLAY[:2], count=0xFFFFFFFF), adtl(MARK_LABELS),
    ])
    out["list_info_then_adtl.wav"] = riff([
        fmt(), adtl([chunk("INAM", b"name\0")], list_type="INFO"), data(), cue(MARKS), adtl(MARK_LABELS[:1]),
        adtl(MARK_LABELS[1:]),
    ])
    out["odd_sizes_pad.wav"] = riff([
        fmt(), chunk("junk", b"abc"), bext(size=33), chunk("data", b"\1\2\3"), chunk("odd ", b"x", pad=False),
        cue(MARKS), adtl([labl(1, "BC$END"), labl(2, "BC$STANDBY")]),
    ])
    out["offsets_extreme.wav"] = riff([
        fmt(rate=1), data(), cue([(1, 0x7FFFFFFF), (2, 0xFFFFFFFF), (3, 0x80000000), (4, 3)]),
        adtl(MARK_LABELS), cmcd({"CMLength": "-1.5"}, size=1000),
    ])
    # Seeds for the save: a stray byte after the last chunk, records behind the
    # cue chunk (left out of the kept part), upper-case label sub-chunks.
    out["save_tail_fragment.wav"] = riff([fmt(), data()], trailing=b"\x7f")
    out["save_records_after_cue.wav"] = riff([
        fmt(), data(), cue(MARKS), bext("late"), cmcd(CM), plst(MARK_PLAY), adtl(MARK_LABELS),
    ])
    out["save_upper_case_labels.wav"] = riff([
        fmt(), bext("upper labels"), data(), cue(MARKS),
        adtl([chunk("LABL", u32(1) + b"BC$START\0"), labl(2, "BC$STANDBY"), file_chunk(note_id(1), "n.pdf", PDF)]),
    ])
    # Inputs on which saves once lost or invented records, the format or
    # documents: a short "CMCD" kept while the record read is a "cmcd" behind
    # the cue chunk; a "cmcd" behind the RIFF data; a "FILE" sub-chunk; an adtl
    # list with more sub-chunks than the chunk map holds (the save must stop);
    # "fmt " behind the cue chunk; a list that ends inside a sub-chunk's header.
    out["save_record_spellings.wav"] = riff([
        fmt(), cmcd({}, size=2, ident="CMCD"), data(), cue([]), cmcd({"ProductionCode": "SEED0001"}, size=32),
    ])
    out["save_record_behind_riff_end.wav"] = riff([fmt()], trailing=chunk("cmcd", b""))
    out["save_upper_case_file_entry.wav"] = riff([
        fmt(), data(), adtl([chunk("FILE", u32(1) + u32(0) + b"a.pdf\r\n")]),
    ])
    out["save_adtl_over_map_limit.wav"] = riff([
        fmt(), data(), adtl([labl(i, "") for i in range(1, 129)] + [file_chunk(200, "a.pdf", b"")]),
    ])
    out["save_fmt_after_cue.wav"] = riff([data(), cue([]), fmt()])
    out["save_sub_chunk_across_list_end.wav"] = riff([
        fmt(), data(), adtl([labl(1, ""), file_chunk(2, "a.pdf", b"")], size=4 + 14 + 2),
    ])
    out["truncated_header.bin"] = b"RIFF\x10\0\0\0WA"
    out["riff_only.bin"] = riff([])
    out["comma_text.txt"] = (
        'abc, "q ""x"" y" ,,\t"open,' + "\r\n" + '"","a b",'
    ).encode("latin-1") + "日本語,ソ\"ト".encode("cp932") + b",\x81,\xfc\x40,\xa0\x80"
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, content in sorted(seeds().items()):
        assert len(content) < 4096, name
        with open(os.path.join(folder, name), "wb") as out:
            out.write(content)
        print(f"{len(content):5d} {name}")


if __name__ == "__main__":
    main()
