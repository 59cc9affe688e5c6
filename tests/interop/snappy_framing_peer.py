#!/usr/bin/python3
"""Independent Snappy framing peer for the interop test: python3-snappy's framing codec
(StreamCompressor / StreamDecompressor), with its checksum computed here in pure Python.

Debian 12's python3-snappy extension fails on Python 3.11 for every call that takes a
buffer with a length ("PY_SSIZE_T_CLEAN macro must be defined"), so the block codec calls
are routed to libsnappy through its C interface and the CRC-32C is a table-driven one of
our own; the framing logic itself stays the package's.

Usage: snappy_framing_peer.py -c|-d INPUT OUTPUT
"""
import ctypes
import sys

from snappy import snappy as framing

_lib = ctypes.CDLL("libsnappy.so.1")
_size = ctypes.c_size_t


def _compress(data):
    out_len = _size(_lib.snappy_max_compressed_length(_size(len(data))))
    out = ctypes.create_string_buffer(out_len.value)
    if _lib.snappy_compress(data, _size(len(data)), out, ctypes.byref(out_len)) != 0:
        raise framing.UncompressError("compress failed")
    return out.raw[:out_len.value]


def _uncompress(data):
    length = _size()
    if _lib.snappy_uncompressed_length(data, _size(len(data)), ctypes.byref(length)) != 0:
        raise framing.UncompressError("bad compressed length")
    out = ctypes.create_string_buffer(max(length.value, 1))
    if _lib.snappy_uncompress(data, _size(len(data)), out, ctypes.byref(length)) != 0:
        raise framing.UncompressError("uncompress failed")
    return out.raw[:length.value]


def _table():
    table = []
    for n in range(256):
        crc = n
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
        table.append(crc)
    return table


_TABLE = _table()


def _crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc = _TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


framing._compress = _compress
framing._uncompress = _uncompress
framing._crc32c = _crc32c


def main():
    mode, source, target = sys.argv[1:4]
    with open(source, "rb") as f:
        data = f.read()
    if mode == "-c":
        out = framing.StreamCompressor().add_chunk(data)
    else:
        decompressor = framing.StreamDecompressor()
        out = decompressor.decompress(data)
        decompressor.flush()  # raises if the stream ends inside a chunk
    with open(target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    assert _crc32c(b"123456789") == 0xE3069283
    main()
