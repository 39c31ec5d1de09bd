#!/usr/bin/env python3
"""Writes data/northwind.sql, our own SQL script of the Northwind sample database
(Microsoft's Access edition), from a SQLite copy of the Access file's tables.

Run once by hand; its output is committed, and the build runs that output (see
nwbuild.cpp), so a fresh clone needs no file from outside the repository:

    data/make-northwind-sql.py SOURCE.sqlite > data/northwind.sql

The schema keeps the Access table and column names ("Order Details" with its blank)
and declares each column with the Jet type it has in Access, so that the backend
gives it the field class Access gives it:

    Text(n)           VARCHAR(n) COLLATE NOCASE          -> string
    Memo, Hyperlink   LONGTEXT COLLATE NOCASE            -> widememo
    AutoNumber        INTEGER PRIMARY KEY AUTOINCREMENT  -> integer
    Long Integer      INTEGER                            -> integer
    Integer           SMALLINT                           -> integer
    Currency          CURRENCY                           -> money
    Single            SINGLE                             -> numeric
    Date/Time         DATETIME                           -> datetime
    Yes/No            BIT                                -> boolean
    OLE Object        LONGBINARY                         -> blob

Values are written as Access holds them: texts with their CR LF line breaks, accents
and trailing blanks; dates as the text 'yyyy-mm-dd hh:nn:ss' (so they sort and compare
as text); Yes/No as -1 and 0, as Jet stores them; pictures as their bytes. Text
columns compare without regard to case (COLLATE NOCASE), as Jet compares. The
output depends only on the source, so it comes out the same every run.
"""
import re
import sqlite3
import sys

# Table -> columns as (name, declaration). Order as in Access.
TEXT = "VARCHAR({}) COLLATE NOCASE"
MEMO = "LONGTEXT COLLATE NOCASE"
AUTONUMBER = "INTEGER PRIMARY KEY AUTOINCREMENT"
TABLES = [
    ("Categories", [
        ("CategoryID", AUTONUMBER),
        ("CategoryName", TEXT.format(15) + " NOT NULL"),
        ("Description", MEMO),
        ("Picture", "LONGBINARY"),
    ], []),
    ("Customers", [
        ("CustomerID", TEXT.format(5) + " PRIMARY KEY"),
        ("CompanyName", TEXT.format(40) + " NOT NULL"),
        ("ContactName", TEXT.format(30)),
        ("ContactTitle", TEXT.format(30)),
        ("Address", TEXT.format(60)),
        ("City", TEXT.format(15)),
        ("Region", TEXT.format(15)),
        ("PostalCode", TEXT.format(10)),
        ("Country", TEXT.format(15)),
        ("Phone", TEXT.format(24)),
        ("Fax", TEXT.format(24)),
    ], []),
    ("Employees", [
        ("EmployeeID", AUTONUMBER),
        ("LastName", TEXT.format(20) + " NOT NULL"),
        ("FirstName", TEXT.format(10) + " NOT NULL"),
        ("Title", TEXT.format(30)),
        ("TitleOfCourtesy", TEXT.format(25)),
        ("BirthDate", "DATETIME"),
        ("HireDate", "DATETIME"),
        ("Address", TEXT.format(60)),
        ("City", TEXT.format(15)),
        ("Region", TEXT.format(15)),
        ("PostalCode", TEXT.format(10)),
        ("Country", TEXT.format(15)),
        ("HomePhone", TEXT.format(24)),
        ("Extension", TEXT.format(4)),
        ("Photo", TEXT.format(255)),
        ("Notes", MEMO),
        ("ReportsTo", "INTEGER REFERENCES Employees(EmployeeID)"),
    ], []),
    ("Shippers", [
        ("ShipperID", AUTONUMBER),
        ("CompanyName", TEXT.format(40) + " NOT NULL"),
        ("Phone", TEXT.format(24)),
    ], []),
    ("Suppliers", [
        ("SupplierID", AUTONUMBER),
        ("CompanyName", TEXT.format(40) + " NOT NULL"),
        ("ContactName", TEXT.format(30)),
        ("ContactTitle", TEXT.format(30)),
        ("Address", TEXT.format(60)),
        ("City", TEXT.format(15)),
        ("Region", TEXT.format(15)),
        ("PostalCode", TEXT.format(10)),
        ("Country", TEXT.format(15)),
        ("Phone", TEXT.format(24)),
        ("Fax", TEXT.format(24)),
        ("HomePage", MEMO),
    ], []),
    ("Products", [
        ("ProductID", AUTONUMBER),
        ("ProductName", TEXT.format(40) + " NOT NULL"),
        ("SupplierID", "INTEGER REFERENCES Suppliers(SupplierID)"),
        ("CategoryID", "INTEGER REFERENCES Categories(CategoryID)"),
        ("QuantityPerUnit", TEXT.format(20)),
        ("UnitPrice", "CURRENCY DEFAULT 0"),
        ("UnitsInStock", "SMALLINT DEFAULT 0"),
        ("UnitsOnOrder", "SMALLINT DEFAULT 0"),
        ("ReorderLevel", "SMALLINT DEFAULT 0"),
        ("Discontinued", "BIT NOT NULL DEFAULT 0"),
    ], []),
    ("Orders", [
        ("OrderID", AUTONUMBER),
        ("CustomerID", TEXT.format(5) + " REFERENCES Customers(CustomerID) ON UPDATE CASCADE"),
        ("EmployeeID", "INTEGER REFERENCES Employees(EmployeeID)"),
        ("OrderDate", "DATETIME"),
        ("RequiredDate", "DATETIME"),
        ("ShippedDate", "DATETIME"),
        ("ShipVia", "INTEGER REFERENCES Shippers(ShipperID)"),
        ("Freight", "CURRENCY DEFAULT 0"),
        ("ShipName", TEXT.format(40)),
        ("ShipAddress", TEXT.format(60)),
        ("ShipCity", TEXT.format(15)),
        ("ShipRegion", TEXT.format(15)),
        ("ShipPostalCode", TEXT.format(10)),
        ("ShipCountry", TEXT.format(15)),
    ], []),
    ("Order Details", [
        ("OrderID", "INTEGER NOT NULL REFERENCES Orders(OrderID) ON DELETE CASCADE"),
        ("ProductID", "INTEGER NOT NULL REFERENCES Products(ProductID)"),
        ("UnitPrice", "CURRENCY NOT NULL DEFAULT 0"),
        ("Quantity", "SMALLINT NOT NULL DEFAULT 1"),
        ("Discount", "SINGLE NOT NULL DEFAULT 0"),
    ], ["PRIMARY KEY (OrderID, ProductID)"]),
]

# The indexes of the Access file (besides the primary keys), which the usual filters
# and joins use.
INDEXES = [
    ("Categories", "CategoryName", True),
    ("Customers", "City", False),
    ("Customers", "CompanyName", False),
    ("Customers", "PostalCode", False),
    ("Customers", "Region", False),
    ("Employees", "LastName", False),
    ("Employees", "PostalCode", False),
    ("Orders", "CustomerID", False),
    ("Orders", "EmployeeID", False),
    ("Orders", "OrderDate", False),
    ("Orders", "ShippedDate", False),
    ("Orders", "ShipVia", False),
    ("Orders", "ShipPostalCode", False),
    ("Order Details", "OrderID", False),
    ("Order Details", "ProductID", False),
    ("Products", "CategoryID", False),
    ("Products", "ProductName", False),
    ("Products", "SupplierID", False),
    ("Suppliers", "CompanyName", False),
    ("Suppliers", "PostalCode", False),
]

LINE_BREAKS = re.compile(r"[\r\n]+")


def Name(name):
    return '"' + name.replace('"', '""') + '"'


def TextLiteral(text):
    # Line breaks go in as char(...) so that the script's own line ends can never
    # change them (an editor or a checkout that rewrites CR LF leaves them intact).
    parts = []
    pos = 0
    for m in LINE_BREAKS.finditer(text):
        parts.append("'" + text[pos:m.start()].replace("'", "''") + "'")
        parts.append("char(" + ",".join(str(ord(c)) for c in m.group()) + ")")
        pos = m.end()
    parts.append("'" + text[pos:].replace("'", "''") + "'")
    parts = [p for p in parts if p != "''"] or ["''"]
    return "||".join(parts)


def Literal(value, declaration):
    kind = declaration.split()[0]
    if value is None:
        return "NULL"
    if kind == "BIT":
        return "-1" if value else "0"
    if kind == "LONGBINARY":
        return "X'" + bytes(value).hex().upper() + "'"
    if kind in ("INTEGER", "SMALLINT"):
        return str(int(value))
    if kind in ("CURRENCY", "SINGLE"):
        number = float(value)
        return str(int(number)) if number.is_integer() else repr(number)
    if isinstance(value, str):
        return TextLiteral(value)
    raise ValueError(f"unexpected value {value!r} for {declaration}")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-northwind-sql.py SOURCE.sqlite > northwind.sql")
    source = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
    source.text_factory = str
    out = sys.stdout
    out.write("-- The Northwind sample database (Microsoft's Access edition), as our own SQL\n")
    out.write("-- script. Generated by data/make-northwind-sql.py; do not edit by hand.\n")
    out.write("PRAGMA page_size=4096;\nPRAGMA journal_mode=OFF;\nBEGIN;\n")
    for table, columns, constraints in TABLES:
        lines = [f"  {Name(c)} {d}" for c, d in columns] + [f"  {c}" for c in constraints]
        out.write(f"CREATE TABLE {Name(table)} (\n" + ",\n".join(lines) + "\n);\n")
    for table, column, unique in INDEXES:
        index = f"{table}_{column}".replace(" ", "")
        out.write(f"CREATE {'UNIQUE ' if unique else ''}INDEX {Name(index)} "
                  f"ON {Name(table)} ({Name(column)});\n")
    for table, columns, _ in TABLES:
        names = ", ".join(Name(c) for c, _ in columns)
        key = columns[0][0] if table != "Order Details" else "OrderID, ProductID"
        rows = source.execute(f"SELECT {names} FROM {Name(table)} ORDER BY {key}")
        for row in rows:
            values = ",".join(Literal(v, d) for v, (_, d) in zip(row, columns))
            out.write(f"INSERT INTO {Name(table)} VALUES({values});\n")
    out.write("COMMIT;\nANALYZE;\nVACUUM;\n")


if __name__ == "__main__":
    main()
