#!/usr/bin/env python3
"""Writes the seeds of fuzz_tlload_xml: URL texts (first byte "U") and packed description data
(first byte "Z"): ZIP images, stored and deflated, and zlib streams. Run it from anywhere."""
import io
import os
import zipfile
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "fuzz_tlload_xml")

XML = (b'<?xml version="1.0"?>\n<RegisterDescription ModelName="Cam" VendorName="Vexa">\n'
       + b"".join(b'  <Integer Name="F%d"><Value>%d</Value></Integer>\n' % (i, i * 7) for i in range(12))
       + b"</RegisterDescription>\n")

URLS = [
    b"LOCAL:///Device.xml;0;2000",
    b"Local:Vexa_Cam.zip;0x10000;0x1F4?SchemaVersion=1.0.0",
    b"local:;;dev.XML;;8000000000000000;4000000",
    b"LOCAL:///a.xml;FFFFFFFFFFFFFFFF;1",
    b"LOCAL:///a.zip;FFFFFFFFFFFFFFFF;2",
    b"LOCAL:///a.xml;0;0",
    b"LOCAL:///a.xml;10000000000000000;10",
    b"FILE:///opt/vexa/Device.xml",
    b"file:Device.ZIP?SchemaVersion=1.1.0",
    b"File://////x.zip",
    b"FILE:C:/cams/a.txt",
    b"http://cam/Device.xml",
]


def zipped(method, name="Device.xml", extra=b""):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression=method) as z:
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = method
        info.extra = extra
        z.writestr(info, XML)
    return buf.getvalue()


def zlib_with_dictionary():
    c = zlib.compressobj(9, zlib.DEFLATED, zlib.MAX_WBITS, zdict=b"<Integer Name=")
    return c.compress(XML) + c.flush()


PACKED = {
    "zip-deflated": zipped(zipfile.ZIP_DEFLATED),
    "zip-stored": zipped(zipfile.ZIP_STORED),
    "zip-extra": zipped(zipfile.ZIP_DEFLATED, "dir/Cam_Description.xml", b"\x55\x54\x05\x00\x01\x00\x00\x00\x00"),
    "zlib-9": zlib.compress(XML, 9),
    "zlib-0": zlib.compress(XML, 0),
    "zlib-nul": zlib.compress(XML[:40] + b"\0" + XML[40:], 6),
    "zlib-dict": zlib_with_dictionary(),
    "zlib-too-large": zlib.compress(b"A" * 30000, 9),
    "zlib-truncated": zlib.compress(XML, 9)[:-9],
}

os.makedirs(OUT, exist_ok=True)
for i, url in enumerate(URLS):
    with open(os.path.join(OUT, "url-%02d" % i), "wb") as f:
        f.write(b"U" + url)
for name, data in PACKED.items():
    assert len(data) < 4096, name
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(b"Z" + data)
