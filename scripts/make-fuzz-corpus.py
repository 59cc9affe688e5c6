#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Each seed is a small valid input of its parser, the kind of bytes our own tests exchange:
frames of a multiplexer session, Link records, UDP datagrams, Snappy-framed streams, HTTP
requests, bridge answers, quick-start commands, data files, KCP segments, FEC groups, release
records and release notes. Targets that read a stream
take one leading byte first: the largest read the fake stream delivers, less one. Targets
that read datagrams take records of one byte of elapsed milliseconds, a 16-bit
little-endian length and the datagram.

Run again after changing a format; the files are rewritten in place.
"""
import base64
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "tests", "fuzz", "corpus")
# The independent framing peer of the Snappy interop test (python3-snappy's codec).
SNAPPY_PEER = os.path.join(HERE, "..", "tests", "interop", "snappy_framing_peer.py")


def snappy_frame(data):
    with tempfile.TemporaryDirectory() as folder:
        plain, framed = os.path.join(folder, "in"), os.path.join(folder, "out")
        with open(plain, "wb") as f:
            f.write(data)
        subprocess.run(["/usr/bin/python3", SNAPPY_PEER, "-c", plain, framed], check=True)
        with open(framed, "rb") as f:
            return f.read()


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Multiplexer frames: flag, little-endian signed id, then a 16-bit length and content for
# ping, data, data-part and pong, or a 64-bit value for window frames.
PING, OPEN_OK, OPEN_FAIL, DATA, DATA_PART, WINDOW, OPEN, CLOSE, PONG = range(9)


def frame(flag, stream_id, content=None, window=None):
    head = struct.pack("<Bi", flag, stream_id)
    if window is not None:
        return head + struct.pack("<Q", window)
    if content is not None:
        return head + struct.pack("<H", len(content)) + content
    return head


def mux_seeds():
    stamp = b"2026-01-02 03:04:05.678901234"
    seeds = {
        "ping_pong": frame(PING, -1, stamp) + frame(PONG, -1, stamp),
        "accepted_stream": frame(OPEN, 5) + frame(DATA, 5, b"hello")
        + frame(WINDOW, 5, window=1 << 20) + frame(CLOSE, 5),
        "split_write": frame(OPEN, 7) + frame(DATA_PART, 7, b"a" * 100)
        + frame(DATA_PART, 7, b"b" * 100) + frame(DATA, 7, b"c" * 10),
        "own_stream_answered": frame(OPEN_OK, 1) + frame(WINDOW, 1, window=65536)
        + frame(DATA, 1, b"x" * 4085) + frame(CLOSE, 1),
        "own_stream_refused": frame(OPEN_FAIL, 1),
        # A peer that opens an id again while its stream lives (once left a stream behind).
        "reused_id": frame(OPEN, 3) + frame(DATA, 3, b"one") + frame(OPEN, 3)
        + frame(DATA, 3, b"two") + frame(OPEN, 1) + frame(CLOSE, 3),
        "many_streams": b"".join(frame(OPEN, i) + frame(DATA, i, bytes([i]) * i) for i in range(2, 40, 3)),
    }
    for name, data in seeds.items():
        for piece in (0, 6, 255):
            write("mux_session_fuzz", f"{name}_{piece + 1}", bytes([piece]) + data)


def link_seeds():
    records = {
        "tcp": {"ConnType": "tcp", "Host": "10.0.0.2:22", "Crypt": False, "Compress": False,
                "LocalProxy": False, "RemoteAddr": "1.2.3.4:5678", "ProtoVersion": "",
                "Option": {"Timeout": 5000000000}},
        "http_wrapped": {"ConnType": "http", "Host": "example.com:80", "Crypt": True,
                         "Compress": True, "RemoteAddr": "[::1]:9", "ProtoVersion": "V2"},
        "udp_port": {"ConnType": "udp5", "Host": "53"},
        "odd_case": {"conntype": "tcp", "HOST": "h:1", "option": None, "Crypt": "yes"},
    }
    for name, record in records.items():
        write("link_fuzz", name, json.dumps(record))


def socks_addr(kind, host, port):
    if kind == 1:
        return bytes([1]) + bytes(int(x) for x in host.split(".")) + struct.pack(">H", port)
    if kind == 3:
        return bytes([3, len(host)]) + host.encode() + struct.pack(">H", port)
    import ipaddress
    return bytes([4]) + ipaddress.IPv6Address(host).packed + struct.pack(">H", port)


def udp_seeds():
    addresses = [(1, "8.8.8.8", 53), (3, "example.com", 443), (4, "2001:db8::1", 123)]
    for kind, host, port in addresses:
        data = b"query bytes"
        header_to_end = struct.pack(">HB", 0, 0) + socks_addr(kind, host, port)
        write("udp_datagram_fuzz", f"to_end_{kind}", header_to_end + data)
        counted = struct.pack(">HB", len(data), 0) + socks_addr(kind, host, port) + data
        write("udp_datagram_fuzz", f"counted_{kind}", counted + counted)


def snappy_seeds():
    texts = {
        "short": b"hello, compressed world",
        "repetitive": b"abcdefgh" * 2000,
        "two_chunks": bytes(range(256)) * 300,
    }
    for name, text in texts.items():
        framed = snappy_frame(text)
        for piece in (0, 3, 255):
            write("snappy_reader_fuzz", f"{name}_{piece + 1}", bytes([piece]) + framed)
    # A stream identifier, padding, a skippable chunk and a stored chunk.
    ident = b"\xff\x06\x00\x00sNaPpY"
    padding = b"\xfe\x03\x00\x00\x00\x00\x00"
    skippable = b"\x80\x02\x00\x00zz"
    stored = snappy_frame(b"x")[len(ident):]
    write("snappy_reader_fuzz", "padding_skippable", b"\x07" + ident + padding + skippable + stored)


def http_seeds():
    requests = {
        "get": b"GET /index.html?q=1 HTTP/1.1\r\nHost: example.com\r\nX-Forwarded-For:  1.2.3.4 \r\n\r\n",
        "absolute": b"GET http://example.com:8080/a/b HTTP/1.1\r\nUser-Agent: t\r\n\r\n",
        "post_length": b"POST /upload HTTP/1.1\r\nHost: h\r\nContent-Length: 11\r\n\r\nhello world",
        "chunked": b"POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"5\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: x\r\n\r\n",
        "pipelined": b"GET /1 HTTP/1.1\r\nHost: h\r\n\r\nGET /2 HTTP/1.0\r\n\r\n"
        b"HEAD /3 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
    }
    for name, request in requests.items():
        for piece in (0, 9, 255):
            write("http_request_fuzz", f"{name}_{piece + 1}", bytes([piece]) + request)


def bridge_seeds():
    version = hashlib.md5(b"0.26.0").hexdigest().encode()
    for name, answer in {"accepted": version + b"main", "refused": version + b"vkey",
                         "short": version[:20]}.items():
        for piece in (0, 3, 255):
            write("bridge_answer_fuzz", f"{name}_{piece + 1}", bytes([piece]) + answer)


def quick_start_seeds():
    commands = {
        "tls": "vex:office|1.2.3.4:8024|a-verify-key|true",
        "plain": "vex:home|example.com:443|k|false",
        "empty_fields": "vex:|||",
    }
    for name, command in commands.items():
        write("quick_start_fuzz", name, base64.b64encode(command.encode()))


def data_file_seeds():
    document = {
        "shortcuts": [
            {"name": "office <main> & co", "addr": "1.2.3.4:8024", "key": "k\"ey", "tls": True,
             "running": False, "error": "", "status": ""},
            {"name": "", "addr": "h:1", "key": "", "tls": False},
        ],
        "settings": {"startupEnabled": True, "rememberClientState": True,
                     "logDir": "/var/log/vxc", "themeMode": "dark"},
        "clientStates": {"1.2.3.4:8024|k\"ey": "running", "h:1|": "stopped"},
    }
    write("data_file_fuzz", "document", json.dumps(document, indent=2))
    write("data_file_fuzz", "null_shortcuts",
          json.dumps({"shortcuts": None, "settings": {"logDir": "a\tb\u2028"}}))
    write("data_file_fuzz", "bare_list",
          json.dumps([{"name": "n", "addr": "a:1", "key": "k", "tls": True}]))


# KCP segments: conv, cmd, frg, wnd, ts, sn, una, len, then the data (little-endian).
KCP_CONV = 0x01020304
PUSH, ACK, WASK, WINS = 81, 82, 83, 84


def segment(cmd, sn=0, una=0, frg=0, wnd=32, ts=1000, data=b""):
    return struct.pack("<IBBHIIII", KCP_CONV, cmd, frg, wnd, ts, sn, una, len(data)) + data


def timed(datagrams, elapsed=10):
    return b"".join(struct.pack("<BH", elapsed, len(d)) + d for d in datagrams)


def kcp_seeds():
    # The target's engine has 8 messages of 3 segments each in flight (sn 0..23).
    pushes = [segment(PUSH, sn=i, data=bytes([i]) * 100) for i in range(4)]
    write("kcp_segment_fuzz", "pushes_in_order", b"\x00" + timed(pushes))
    write("kcp_segment_fuzz", "pushes_reversed_stream", b"\x03" + timed(pushes[::-1]))
    message = [segment(PUSH, sn=i, frg=2 - i, data=bytes([65 + i]) * 1376) for i in range(3)]
    write("kcp_segment_fuzz", "fragmented_message", b"\x00" + timed(message))
    acks = b"".join(segment(ACK, sn=i, una=0) for i in range(0, 24, 2))
    write("kcp_segment_fuzz", "acks_then_una",
          b"\x02" + timed([acks, segment(WINS, una=12, wnd=64), segment(ACK, sn=23, una=24)]))
    write("kcp_segment_fuzz", "probe_and_tell",
          b"\x06" + timed([segment(WASK, wnd=0), segment(WINS, wnd=128)], elapsed=200))


# FEC framing: sequence id, type, then (data shards) a size field counting itself and the
# KCP datagram. Parity is Reed-Solomon over GF(2^8) with the polynomial 0x11d, from the
# Vandermonde matrix made systematic, as the KCP peers we talk to compute it.
FEC_DATA, FEC_PARITY = 0xF1, 0xF2
GF_EXP = [0] * 512
GF_LOG = [0] * 256


def gf_tables():
    x = 1
    for i in range(255):
        GF_EXP[i] = x
        GF_LOG[x] = i
        x <<= 1
        if x & 0x100:
            x ^= 0x11D
    for i in range(255, 512):
        GF_EXP[i] = GF_EXP[i - 255]


def gf_mul(a, b):
    return 0 if a == 0 or b == 0 else GF_EXP[GF_LOG[a] + GF_LOG[b]]


def gf_inv(a):
    return GF_EXP[255 - GF_LOG[a]]


def gf_pow(a, n):
    if n == 0:
        return 1
    return 0 if a == 0 else GF_EXP[(GF_LOG[a] * n) % 255]


def gf_invert(matrix):
    n = len(matrix)
    work = [row[:] + [1 if i == j else 0 for j in range(n)] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = next(r for r in range(col, n) if work[r][col])
        work[col], work[pivot] = work[pivot], work[col]
        scale = gf_inv(work[col][col])
        work[col] = [gf_mul(v, scale) for v in work[col]]
        for r in range(n):
            if r != col and work[r][col]:
                factor = work[r][col]
                work[r] = [v ^ gf_mul(factor, p) for v, p in zip(work[r], work[col])]
    return [row[n:] for row in work]


def gf_dot(row, column):
    total = 0
    for a, b in zip(row, column):
        total ^= gf_mul(a, b)
    return total


def parity_rows(data_shards, parity_shards):
    """The parity rows of the encoding matrix: Vandermonde times the inverse of its top."""
    total = data_shards + parity_shards
    vandermonde = [[gf_pow(r, c) for c in range(data_shards)] for r in range(total)]
    top_inverse = gf_invert(vandermonde[:data_shards])
    columns = list(zip(*top_inverse))
    return [[gf_dot(vandermonde[r], column) for column in columns]
            for r in range(data_shards, total)]


def fec_group(base, datagrams, parity_shards):
    bodies = [struct.pack("<H", len(d) + 2) + d for d in datagrams]
    longest = max(len(b) for b in bodies)
    padded = [b + bytes(longest - len(b)) for b in bodies]
    shards = [struct.pack("<IH", base + i, FEC_DATA) + b for i, b in enumerate(bodies)]
    for p, row in enumerate(parity_rows(len(datagrams), parity_shards)):
        parity = bytearray(longest)
        for coefficient, body in zip(row, padded):
            for i, byte in enumerate(body):
                parity[i] ^= gf_mul(coefficient, byte)
        shards.append(struct.pack("<IH", base + len(datagrams) + p, FEC_PARITY) + bytes(parity))
    return shards


def fec_seeds():
    # The target advances its clock by eight times a record's elapsed byte and drops groups
    # older than 500 ms, so a group's shards come 8 ms apart.
    gf_tables()
    datagrams = [segment(PUSH, sn=i, data=bytes([i]) * (40 + 7 * i)) for i in range(10)]
    group = fec_group(0, datagrams, 3)
    write("fec_decoder_fuzz", "whole_group", timed(group, elapsed=1))
    # Shards 2 and 7 lost: the decoder rebuilds them from two parity shards.
    two_lost = [s for i, s in enumerate(group) if i not in (2, 7)]
    write("fec_decoder_fuzz", "two_lost", timed(two_lost, elapsed=1))
    later = fec_group(13, [segment(PUSH, sn=10 + i, data=b"z" * 30) for i in range(10)], 3)
    write("fec_decoder_fuzz", "second_group_first_lost",
          timed(group[:9] + later[1:] + group[10:11], elapsed=1))
    write("fec_decoder_fuzz", "plain_segments_mixed",
          timed([datagrams[0], group[1], group[10]], elapsed=1))


def release_seeds():
    release = {
        "tag_name": "v0.26.43",
        "name": "0.26.43",
        "body": "## 0.26.43\n![shot](https://x/s.png)\n<!-- ci -->- faster\n\n\n- fixed",
        "published_at": "2026-12-01T10:00:00Z",
        "assets": [
            {"name": "vxc-gui-linux-amd64.zip", "size": 1234,
             "browser_download_url": "https://example.com/vxc-gui-linux-amd64.zip",
             "digest": "sha256:" + hashlib.sha256(b"package").hexdigest()},
            {"name": "vxc-gui-windows-amd64.zip",
             "browser_download_url": "https://example.com/vxc-gui-windows-amd64.zip",
             "digest": None},
        ],
    }
    write("release_record_fuzz", "release", json.dumps(release, indent=1))
    write("release_record_fuzz", "upper_case_keys",
          json.dumps({"TAG_NAME": "0.1", "Assets": [{"Name": "a", "Browser_Download_URL": "u"}]}))
    write("release_record_fuzz", "no_assets", json.dumps({"tag_name": "v1.0.0", "body": ""}))
    write("release_notes_fuzz", "markdown", release["body"])
    write("release_notes_fuzz", "html",
          "<h2>What's changed</h2>\r\n<ul><li>one</li>\n<li>two &lt;3</li></ul>\n  \n\n\n x < y")
    write("release_notes_fuzz", "images_and_blanks", "\n\n  ![a](b)\t\n\ntext  \n\n\n\n")


def main():
    mux_seeds()
    link_seeds()
    udp_seeds()
    snappy_seeds()
    http_seeds()
    bridge_seeds()
    quick_start_seeds()
    data_file_seeds()
    kcp_seeds()
    fec_seeds()
    release_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
