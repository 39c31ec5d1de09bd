"""The user's Access file served through its SQLite cache, against the bundled database
made from the same data: every table and every saved query gives byte for byte the same
JSON pages (several pages, both services), every saved query that is no row source the
same refusal; the texts of the saved queries in data/ are what the file holds."""
import json
import math
import os
import sqlite3
import subprocess
import unittest
from urllib.parse import urlencode

import accessfile
import harness

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BUNDLED = os.path.join(harness.BUILD_DIR, "Northwind.db")
IMPORTER = os.path.join(harness.BUILD_DIR, "appweb-import")


def select(**fields):
    return "/rest/sqlselect?" + urlencode(fields)


def row_sources():
    """Tables and the saved queries' views of the bundled database, and the refused
    saved queries, by name."""
    db = sqlite3.connect(f"file:{BUNDLED}?mode=ro", uri=True)
    try:
        sources = [r[0] for r in db.execute(
            "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') "
            "AND name NOT LIKE 'sqlite%' AND name NOT LIKE 'appweb%' ORDER BY name")]
        refused = [r[0] for r in db.execute(
            "SELECT name FROM appweb_saved_queries WHERE refusal IS NOT NULL ORDER BY name")]
    finally:
        db.close()
    return sources, refused


class AccessFileAgainstBundled(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.mdb = accessfile.northwind_mdb()
        cls.dir = harness.temp_dir()
        copy = os.path.join(cls.dir.name, "Northwind.mdb")
        with open(cls.mdb, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        cls.bundled = harness.AppwebServer("--db", BUNDLED)
        cls.access = harness.AppwebServer("--db", copy)
        cls.bundled.start()
        cls.access.start()
        cls.a = cls.bundled.client()
        cls.b = cls.access.client()
        cls.a.start_session()
        cls.b.start_session()

    @classmethod
    def tearDownClass(cls):
        cls.bundled.stop()
        cls.access.stop()
        cls.dir.cleanup()

    def same(self, target):
        """Both servers' replies to target, asserted equal; the bundled one's."""
        ra, rb = self.a.get(target), self.b.get(target)
        self.assertEqual((ra.status, ra.body), (rb.status, rb.body), target)
        return ra

    def test_every_table_and_saved_query_gives_the_same_pages(self):
        sources, refused = row_sources()
        self.assertIn("Order Subtotals", sources)
        self.assertIn("Invoices", sources)
        for name in sources:
            with self.subTest(source=name):
                for order in ("", "2 DESC"):
                    first = self.same(select(fldNames="*", tblNames=f"[{name}]", orderBy=order,
                                             page=1, rp=7))
                    self.assertEqual(first.status, 200, first.body[:300])
                    last = max(1, math.ceil(json.loads(first.body)["total"] / 7))
                    for page in sorted({2, last // 2 + 1, last}):
                        self.same(select(fldNames="*", tblNames=f"[{name}]", orderBy=order,
                                         page=page, rp=7))
        # A saved query as part of a larger statement: a join and a sub-query.
        self.same(select(fldNames="o.OrderID, s.Subtotal, o.Freight",
                         tblNames="Orders o INNER JOIN [Order Subtotals] s ON o.OrderID = s.OrderID",
                         where="s.Subtotal > 5000", orderBy="2 DESC"))
        self.same(select(fldNames="CustomerID, CompanyName", tblNames="Customers",
                         where="CustomerID IN (SELECT CustomerID FROM [Orders Qry] WHERE Freight > 500)"))

    def test_the_schema_is_the_files_own(self):
        bundled = json.loads(self.a.get("/rest/schema").body)
        access = json.loads(self.b.get("/rest/schema").body)
        # The file keeps Suppliers.HomePage as a Hyperlink, where the bundled database
        # has a Memo; every other table, column, type, Required rule and saved query is
        # the same.
        home = next(c for t in access["tables"] if t["name"] == "Suppliers"
                    for c in t["columns"] if c["name"] == "HomePage")
        self.assertEqual(home["type"], "Hyperlink")
        home["type"] = "Memo"
        self.assertEqual(access, bundled)

    def test_computed_columns_of_saved_queries_take_their_access_types(self):
        # Order Subtotals sums CCur(...): Currency, as Access types it, on both databases.
        page = json.loads(self.same(select(fldNames="*", tblNames="[Order Subtotals]",
                                           where="OrderID = 10248")).body)
        self.assertEqual(page["fldClasses"], ["integer", "money"])
        self.assertEqual(page["rows"], [[10248, 440]])
        # A query that reads it, and an expression over its column, keep the type.
        page = json.loads(self.same(select(fldNames="SaleAmount, SaleAmount * 2 AS Twice",
                                           tblNames="[Sales Totals by Amount]",
                                           orderBy="SaleAmount DESC")).body)
        self.assertEqual(page["fldClasses"], ["money", "money"])
        schema = json.loads(self.b.get("/rest/schema").body)
        types = {(q["name"], c["name"]): c["type"] for q in schema["queries"] for c in q["columns"]}
        for column in [("Order Subtotals", "Subtotal"), ("Sales Totals by Amount", "SaleAmount"),
                       ("Invoices", "ExtendedPrice"), ("Category Sales for 1997", "CategorySales")]:
            self.assertEqual(types[column], "Currency", column)

    def test_refused_saved_queries_give_the_same_refusal(self):
        _, refused = row_sources()
        self.assertIn("Sales by Year", refused)
        self.assertIn("Quarterly Orders by Product", refused)
        for name in refused:
            with self.subTest(query=name):
                reply = self.same(select(fldNames="*", tblNames=f"[{name}]"))
                self.assertEqual(reply.status, 500)
                self.assertIn(f"The saved query &#39;{name}&#39; cannot be used here: ", reply.text)
        reply = self.same(select(fldNames="*", tblNames="Orders",
                                 where="OrderID IN (SELECT OrderID FROM [Sales by Year])"))
        self.assertIn("asks for parameter values", reply.text)

    def test_customer_search_gives_the_same_pages(self):
        for params in ({}, {"company": "a", "Country": "-1"}, {"company": "", "Country": "Germany"},
                       {"company": "é", "Country": "-1"}, {"company": "zzz", "Country": "-1"}):
            for page in (1, 2, 5):
                with self.subTest(params=params, page=page):
                    self.same("/rest/customers?" + urlencode(dict(params, page=page, rp=20)))
        self.same("/")  # the page with its country list

    def test_saved_queries_in_data_are_what_the_file_holds(self):
        rebuilt = subprocess.run([IMPORTER, "--queries", self.mdb], capture_output=True,
                                 check=True).stdout.decode("utf-8")
        with open(os.path.join(REPO, "data", "northwind-queries.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), rebuilt)


if __name__ == "__main__":
    unittest.main()
