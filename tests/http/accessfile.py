"""The Access file the tests of the Access backend read, and variants of it made on the
fly. The file is not part of the repository: it is looked up through APPWEB_NORTHWIND_MDB,
then beside the repository (../shared/northwind/Northwind.mdb), then in
/work/shared/northwind/; when it is nowhere, the tests skip and say so."""
import os
import struct
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CANDIDATES = [
    os.environ.get("APPWEB_NORTHWIND_MDB", ""),
    os.path.join(HERE, "..", "..", "..", "shared", "northwind", "Northwind.mdb"),
    "/work/shared/northwind/Northwind.mdb",
]


def northwind_mdb():
    """The path of Northwind.mdb, or a SkipTest naming the places looked at."""
    for path in CANDIDATES:
        if path and os.path.isfile(path):
            return os.path.abspath(path)
    raise unittest.SkipTest("Northwind.mdb not found (set APPWEB_NORTHWIND_MDB, or put it in "
                            "../shared/northwind/ beside the repository); the Access tests need it")


def changed_copy(source, target):
    """Another Access file: Northwind with the company "Alfreds Futterkiste" renamed
    "Blfreds Futterkiste" in its rows (the texts are stored as one byte per character)."""
    with open(source, "rb") as f:
        data = f.read()
    assert b"Alfreds Futterkiste" in data
    with open(target, "wb") as f:
        f.write(data.replace(b"Alfreds Futterkiste", b"Blfreds Futterkiste"))


# Jet 4 data pages: 4096 bytes; the number of rows at byte 12, then each row's start
# (its low 13 bits), each row running to the start of the one before it (the first to
# the page's end).
PAGE = 4096


def _page_of(data, text):
    """The start of the one page that holds `text`, and its row starts."""
    at = data.find(text)
    assert at > 0 and data.find(text, at + 1) < 0, "the text must be in the file once"
    page = at - at % PAGE
    rows = struct.unpack_from("<H", data, page + 12)[0]
    return at, page, [struct.unpack_from("<H", data, page + 14 + 2 * i)[0] for i in range(rows)]


def null_in_required_copy(source, target, text=b"\xff\xfeBeverages", column=1):
    """Northwind with a Null where the file declares its column Required: the bit of
    `column` (its number in the row) cleared in the null mask (a row's last bytes) of
    the row holding `text`, Categories' "Beverages" in CategoryName by default. Access
    lets such rows stand when the rule is set on a table that has data."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    at, page, starts = _page_of(data, text)
    end = page + PAGE
    for start in starts:
        start = page + (start & 0x1FFF)
        if start <= at < end:
            columns = struct.unpack_from("<H", data, start)[0]
            mask = end - (columns + 7) // 8
            assert data[mask + column // 8] & (1 << column % 8), "the value must not be Null yet"
            data[mask + column // 8] &= ~(1 << column % 8)
            break
        end = start
    else:
        raise AssertionError("no row holds the text")
    with open(target, "wb") as f:
        f.write(data)


def damaged_row_copy(source, target, text=b"030-0074321"):
    """Northwind with the last row of the page that holds `text` (the phone of Customers'
    ALFKI) pointing past the row before it, so that the row cannot be found: Customers
    fails after the rows of its other pages are read, and the other tables are whole."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    _, page, starts = _page_of(data, text)
    struct.pack_into("<H", data, page + 14 + 2 * (len(starts) - 1), PAGE - 16)
    with open(target, "wb") as f:
        f.write(data)
