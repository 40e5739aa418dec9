#!/usr/bin/env python3
"""Writes the synthetic seed inputs of the fuzz targets into fuzz/seeds/.

import/: small PCX files of every layout the filter reads (one to eight
planes, every palette source, odd bytes per line, runs across line ends, a
truncated body, a huge claimed size), some with fuzz parameters in the
header's filler bytes (region, flags, host behaviour; see
fuzz_operations.h).

export/: export descriptions (depth, size, resolution, palette size,
behaviour bits) followed by palette and pixel bytes.

Run it again after changing the parameter layout; the files are committed.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

REGION_OFFSET = 74
FLAGS_OFFSET = 82
SEQUENCE_OFFSET = 86
READS_OFFSET = 87
READ_PARAMETER_OFFSET = 88
READ_RESULT_OFFSET = 89
REFUSE_ROW_OFFSET = 90


def rle_line(line):
    out = bytearray()
    i = 0
    while i < len(line):
        run = 1
        while i + run < len(line) and line[i + run] == line[i] and run < 63:
            run += 1
        if run == 1 and line[i] < 0xC0:
            out.append(line[i])
        else:
            out += bytes([0xC0 | run, line[i]])
        i += run
    return bytes(out)


def header(version, bits, planes, width, height, bytes_per_line, encoding=1,
           params=None):
    h = bytearray(128)
    h[0] = 10
    h[1] = version
    h[2] = encoding
    h[3] = bits
    struct.pack_into('<HHHHHH', h, 4, 0, 0, width - 1, height - 1, 72, 72)
    for i in range(48):
        h[16 + i] = (i * 37 + 11) & 0xFF
    h[65] = planes
    struct.pack_into('<HH', h, 66, bytes_per_line, 1)
    for offset, value in (params or {}).items():
        if isinstance(value, bytes):
            h[offset:offset + len(value)] = value
        else:
            h[offset] = value
    return bytes(h)


def picture_lines(width, height, bits, planes, bytes_per_line):
    lines = []
    for row in range(height):
        for plane in range(planes):
            line = bytearray(bytes_per_line)
            for k in range(bytes_per_line):
                line[k] = (0xC7 + row) & 0xFF if k % 4 < 2 else (row * 29 + plane * 7 + k * 13) & 0xFF
            lines.append(bytes(line))
    return lines


def pcx(version, bits, planes, width, height, trailing=False, odd=False, params=None,
        cut=None, encoding=1):
    data_bytes = (width * bits + 7) // 8
    bytes_per_line = data_bytes + (1 if odd else (data_bytes & 1))
    body = b''.join(rle_line(l) for l in picture_lines(width, height, bits, planes, bytes_per_line))
    if cut is not None:
        body = body[:cut]
    out = header(version, bits, planes, width, height, bytes_per_line, encoding, params) + body
    if trailing:
        out += b'\x0c' + bytes((i * 7) & 0xFF for i in range(768))
    return out


def region(left, top, right, bottom):
    return struct.pack('<hhhh', left, top, right, bottom)


def import_seeds():
    seeds = {}
    layouts = [
        ('mono', 5, 1, 1), ('two_bit', 5, 2, 1), ('four_bit', 5, 4, 1), ('four_bit_v0', 0, 4, 1),
        ('eight_bit', 5, 8, 1), ('eight_bit_grey', 3, 8, 1), ('two_planes', 2, 1, 2),
        ('three_planes', 3, 1, 3), ('four_planes', 5, 1, 4), ('eight_planes', 0, 1, 8),
        ('true_colour', 5, 8, 3),
    ]
    for name, version, bits, planes in layouts:
        trailing = bits == 8 and planes == 1 and version in (2, 5)
        seeds['%s_9x5.pcx' % name] = pcx(version, bits, planes, 9, 5, trailing)
        seeds['%s_odd_line.pcx' % name] = pcx(version, bits, planes, 9, 5, trailing, odd=True)
        seeds['%s_region.pcx' % name] = pcx(
            version, bits, planes, 21, 9, trailing,
            params={REGION_OFFSET: region(3, 2, 17, 6)})
        seeds['%s_scaled.pcx' % name] = pcx(
            version, bits, planes, 21, 9, trailing,
            params={REGION_OFFSET: region(0, 0, 7, 3), FLAGS_OFFSET: struct.pack('<I', 0x40)})
    seeds['mono_raw_encoding.pcx'] = pcx(5, 1, 1, 16, 3, encoding=0)
    seeds['eight_bit_cut_body.pcx'] = pcx(5, 8, 1, 40, 20, cut=60)
    seeds['eight_bit_bad_marker.pcx'] = pcx(5, 8, 1, 9, 5)[:-1] + b'\x0b' + bytes(768)
    seeds['huge_claim.pcx'] = header(5, 8, 1, 65535, 65535, 65535) + b'\xc5\x11' * 8
    seeds['huge_scaled.pcx'] = header(
        5, 1, 4, 65535, 65535, 8192,
        params={REGION_OFFSET: region(0, 0, 99, 99), FLAGS_OFFSET: struct.pack('<I', 0x800)})
    seeds['empty_region_right_of_image.pcx'] = pcx(
        5, 4, 1, 9, 5, params={REGION_OFFSET: region(50, 1, 60, 3)})
    seeds['one_byte_reads.pcx'] = pcx(
        5, 1, 4, 13, 4, params={READS_OFFSET: 0x01, READ_PARAMETER_OFFSET: 0})
    seeds['oversized_reads.pcx'] = pcx(
        5, 8, 1, 13, 4, True,
        params={READS_OFFSET: 0x0A, READ_PARAMETER_OFFSET: 1, READ_RESULT_OFFSET: 5})
    seeds['negative_reads.pcx'] = pcx(
        5, 8, 3, 13, 4, params={READS_OFFSET: 0x06, READ_PARAMETER_OFFSET: 1})
    seeds['failing_seek.pcx'] = pcx(5, 8, 1, 13, 4, True, params={READS_OFFSET: 0x10})
    seeds['refusing_host.pcx'] = pcx(
        5, 1, 1, 13, 9, params={REFUSE_ROW_OFFSET: 3, SEQUENCE_OFFSET: 0x20})
    seeds['import_twice_without_query.pcx'] = pcx(5, 4, 1, 13, 4, params={SEQUENCE_OFFSET: 0x03})
    seeds['reimport.pcx'] = pcx(5, 1, 3, 13, 4, params={SEQUENCE_OFFSET: 0x04})
    return seeds


def export_seed(depth_selector, width, height, palette_size, bits=0, x_res=2834645,
                y_res=2834645, refuse=0, raw_depth=0, pixels=b''):
    p = bytearray(18)
    p[0] = depth_selector
    p[1] = raw_depth & 0xFF
    struct.pack_into('<H', p, 2, width & 0xFFFF)
    p[4] = bits
    struct.pack_into('<H', p, 5, height & 0xFFFF)
    struct.pack_into('<ii', p, 7, x_res, y_res)
    struct.pack_into('<h', p, 15, palette_size)
    p[17] = refuse
    body = pixels or bytes(((i * 37) ^ (i >> 3)) & 0xFF for i in range(600))
    return bytes(p) + body


def export_seeds():
    seeds = {}
    for selector, depth, entries in ((0, 1, 2), (1, 4, 16), (2, 8, 256), (3, 24, 0)):
        seeds['depth_%d_13x5.bin' % depth] = export_seed(selector, 13, 5, entries)
        seeds['depth_%d_1x1.bin' % depth] = export_seed(selector, 1, 1, entries)
        seeds['depth_%d_screen_resolution.bin' % depth] = export_seed(selector, 31, 3, entries, x_res=0, y_res=0)
    seeds['depth_8_too_many_colours.bin'] = export_seed(2, 7, 3, 257)
    seeds['depth_1_inverted.bin'] = export_seed(0, 17, 4, 2, pixels=b'\x00\x00\xff' + bytes(100))
    seeds['depth_16_refused.bin'] = export_seed(4, 9, 3, 0, raw_depth=16)
    seeds['height_zero.bin'] = export_seed(2, 9, 0, 16)
    seeds['width_over_16_bits.bin'] = export_seed(3, 5, 2, 0, bits=0x01)
    seeds['refused_third_write.bin'] = export_seed(1, 9, 6, 16, refuse=3, bits=0x80)
    seeds['null_palette.bin'] = export_seed(1, 9, 3, 16, bits=0x10)
    seeds['empty_palette_block.bin'] = export_seed(0, 9, 3, 0, bits=0x20)
    return seeds


def write(folder, seeds):
    path = os.path.join(HERE, 'seeds', folder)
    os.makedirs(path, exist_ok=True)
    for name in os.listdir(path):
        os.remove(os.path.join(path, name))
    for name, data in sorted(seeds.items()):
        with open(os.path.join(path, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    write('import', import_seeds())
    write('export', export_seeds())
