"""The page's own services on the real binary: '/rest/schema' (the catalog, a count on
request) and '/rest/rowview' (a row read again in full; an OLE picture inline by its
first bytes, any other bytes as a download), inside the session like the grid's two."""
import json
import unittest
from urllib.parse import urlencode

import harness
from servicecase import JSON_TYPE, ServiceCase


def rowview(**fields):
    return "/rest/rowview?" + urlencode(fields)


class PageServices(ServiceCase):
    def test_schema_lists_the_tables_with_access_types(self):
        schema = json.loads(self.json_text(self.get("/rest/schema")))
        self.assertEqual([t["name"] for t in schema["tables"]],
                         ["Categories", "Customers", "Employees", "Order Details", "Orders",
                          "Products", "Shippers", "Suppliers"])
        # Northwind's saved queries follow as row sources, with the types of their columns.
        queries = {q["name"]: q for q in schema["queries"]}
        self.assertIn("Invoices", queries)
        self.assertNotIn("appweb_saved_queries", queries)
        self.assertEqual(queries["Products Above Average Price"]["columns"],
                         [{"name": "ProductName", "type": "Text", "size": 40, "nullable": True},
                          {"name": "UnitPrice", "type": "Currency", "nullable": True}])
        products = next(t for t in schema["tables"] if t["name"] == "Products")
        self.assertEqual((products["rows"], products["rowsKind"]), (77, "estimate"))
        types = {c["name"]: (c["type"], c["nullable"]) for c in products["columns"]}
        self.assertEqual(types["ProductID"], ("AutoNumber", False))
        self.assertEqual(types["UnitPrice"], ("Currency", True))
        self.assertEqual(types["Discontinued"], ("Yes/No", False))
        self.assertEqual(types["UnitsInStock"], ("Integer", True))
        self.assertEqual(self.json_text(self.get("/rest/schema?count=ORDERS")),
                         '{"name":"Orders","rows":830,"rowsKind":"exact"}')

    def test_saved_queries_that_are_no_row_source_are_listed_with_why(self):
        schema = json.loads(self.json_text(self.get("/rest/schema")))
        refused = {q["name"]: (q["kind"], q["reason"]) for q in schema["refused"]}
        self.assertEqual(refused["Sales by Year"], ("query", "it asks for parameter values when it runs"))
        self.assertEqual(refused["Quarterly Orders by Product"][1],
                         "it is a crosstab query, whose columns depend on its data")
        # The hidden queries of forms are Access's own, listed nowhere; a refused query
        # is no row source.
        self.assertFalse([name for name in refused if name.startswith("~")])
        self.assertFalse(set(refused) & {q["name"] for q in schema["queries"]})
        # Named anywhere in a statement, or counted, it fails with the same reason.
        message = "The saved query &#39;Sales by Year&#39; cannot be used here: it asks for parameter values when it runs."
        for target in ["/rest/sqlselect?" + urlencode({"tblNames": "[Sales by Year]"}),
                       "/rest/sqlselect?" + urlencode({"tblNames": "Orders",
                                                       "where": "OrderID IN (SELECT OrderID FROM [Sales by Year])"}),
                       "/rest/schema?count=Sales%20by%20Year"]:
            with self.subTest(target=target):
                reply = self.get(target)
                self.assertEqual(reply.status, 500)
                self.assertIn(message, reply.text)

    def test_a_category_picture_is_a_bitmap_served_inline_with_nosniff(self):
        reply = self.get(rowview(source="sqlselect", row=4, col=3, tblNames="Categories"))
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "image/bmp")
        self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")
        self.assertEqual(reply.header("Content-Disposition"), 'inline; filename="Picture-5.bmp"')
        self.assertIsNone(reply.header("Content-Encoding"))
        self.assertEqual(reply.body[:2], b"BM")
        self.assertEqual(int.from_bytes(reply.body[2:6], "little"), 10648)

    def test_markup_in_bytes_is_only_ever_a_download(self):
        reply = self.get(rowview(source="sqlselect", row=0, col=0, tblNames="Shippers",
                                 fldNames="x'3C68746D6C3E3C7363726970743E' AS page"))
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "application/octet-stream")
        self.assertEqual(reply.header("Content-Disposition"), 'attachment; filename="page-1.bin"')
        self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff")
        self.assertEqual(reply.body, b"<html><script>")

    def test_a_row_of_the_customer_search_and_a_row_past_the_end(self):
        view = json.loads(self.json_text(self.get(rowview(source="customers", row=1,
                                                          company="market"))))
        self.assertEqual(view["values"][0], "GREAL")
        self.assertEqual(view["rowCount"], 4)
        # The session is fine after a row that is not there.
        self.assert_error_page(rowview(source="customers", row=4, company="market"),
                               "Row 5 is not in the result")
        self.assertEqual(self.get(rowview(source="customers", row=0)).status, 200)

    def test_a_refused_select_is_titled_so_and_placed_in_the_users_text(self):
        reply = self.get("/rest/sqlselect?" + urlencode({"tblNames": "orders",
                                                          "where": "Freight > > 5"}))
        self.assertEqual(reply.status, 500)
        self.assertIn("<title>Database error</title>", reply.text)
        self.assertIn("near &#39;&gt; 5&#39; at position 11 of the WHERE text.", reply.text)
        # Not every failure is the database's.
        reply = self.get(rowview(source="nosuch", row=0))
        self.assertEqual(reply.status, 500)
        self.assertIn("<title>Error</title>", reply.text)

    def test_without_a_session_the_services_do_not_run(self):
        fresh = harness.Client(self.server.port)
        reply = fresh.get("/rest/schema")
        self.assertEqual(reply.status, 200)
        self.assertTrue(reply.header("Content-Type").startswith("text/html"))
        self.assertNotEqual(reply.header("Content-Type"), JSON_TYPE)


if __name__ == "__main__":
    unittest.main()
