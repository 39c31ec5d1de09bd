"""'/rest/sqlselect' over HTTP on the embedded Northwind database: the caller's texts
pasted into the SQL, the footer of the table "orders", "rowCount" against "total", and
what the database refuses, with whole replies compared as exact text."""
import json
import time
import unittest
from urllib.parse import urlencode

from servicecase import ServiceCase

BASE = "/rest/sqlselect"
FOOTER = ',"fldFoots":["\u5408\u8ba1","\u5171 count \u884c","","","","","","sum"]'


def select(**fields):
    return BASE + "?" + urlencode(fields)


class SelectPages(ServiceCase):
    def test_texts_give_their_golden_pages(self):
        cases = [
            ("select_orders_p1", select(tblNames="orders")),
            ("select_orders_p5", select(fldNames="", tblNames="orders", where="", orderBy="",
                                        page=5, rp=20)),
            ("select_columns_where_order",
             select(fldNames="CustomerID, CompanyName, Country", tblNames="customers",
                    where="Country='Germany' OR Country='Austria'", orderBy="CompanyName DESC",
                    rp=5)),
            ("select_distinct", select(fldNames="DISTINCT Country", tblNames="customers",
                                       rp=3)),
            ("select_aggregate", select(fldNames="COUNT(*), MAX(Freight)", tblNames="orders",
                                        where="ShipCountry='France'")),
            ("select_products_join",
             select(fldNames="p.ProductName, c.CategoryName, p.UnitPrice",
                    tblNames="products p INNER JOIN categories c ON p.CategoryID=c.CategoryID",
                    where="p.UnitPrice > 50", orderBy="3 DESC")),
            ("select_employees", select(tblNames="Employees", rp=2)),
            ("select_orders_beyond", select(tblNames="orders", page=100)),
        ]
        for name, target in cases:
            with self.subTest(target=target):
                self.assert_golden(name, target)

    def test_distinct_and_aggregates_count_rows_unlike_total(self):
        text = self.golden("select_distinct")
        self.assertIn('"rowCount":21,', text)
        self.assertTrue(text.endswith('"total":91,"page":1}'), text)
        text = self.golden("select_aggregate")
        self.assertIn('"rowCount":1,', text)
        self.assertTrue(text.endswith('"total":77,"page":1}'), text)

    def test_footer_only_for_the_plain_table_orders(self):
        p1 = self.golden("select_orders_p1")
        self.assertIn(FOOTER + ',"title":"orders"', p1)
        for table in ("Orders", "ORDERS", "oRdErS"):
            with self.subTest(table=table):
                self.assertEqual(self.json_text(self.get(select(tblNames=table))),
                                 p1.replace('"title":"orders"', f'"title":"{table}"'))
        without = p1.replace(FOOTER, "")
        for table in (" orders", "orders o", "orders  "):
            with self.subTest(table=table):
                self.assertEqual(self.json_text(self.get(select(tblNames=table))),
                                 without.replace('"title":"orders"', f'"title":"{table}"'))
        join = "orders INNER JOIN shippers ON orders.ShipVia=shippers.ShipperID"
        text = self.json_text(self.get(select(fldNames="orders.*", tblNames=join)))
        self.assertNotIn('"fldFoots"', text)
        self.assertIn('"rowCount":830,', text)
        # The empty page beyond the end has no footer.
        self.assertNotIn('"fldFoots"', self.golden("select_orders_beyond"))

    def test_names_in_any_case_and_the_title_as_sent(self):
        expected = self.golden("select_columns_where_order")
        target = (BASE + "?FLDNAMES=CustomerID%2C+CompanyName%2C+Country&tblnames=customers"
                  "&WHERE=Country%3D%27Germany%27+OR+Country%3D%27Austria%27"
                  "&OrderBy=CompanyName+DESC&RP=5&tblNames=orders")
        self.assertEqual(self.json_text(self.get(target)), expected)
        text = self.json_text(self.get(select(tblNames="Customers", rp=0)))
        self.assertIn('"title":"Customers"', text)

    def test_form_body_wins_over_the_query_string(self):
        reply = self.client.post_form(select(tblNames="customers", page=3),
                                      urlencode({"tblNames": "orders", "page": "5"}))
        self.assertEqual(self.json_text(reply), self.golden("select_orders_p5"))

    def test_order_by_replaces_order_by_one(self):
        first = self.json_text(self.get(select(fldNames="CustomerID", tblNames="customers",
                                               rp=1)))
        last = self.json_text(self.get(select(fldNames="CustomerID", tblNames="customers",
                                              orderBy="1 DESC", rp=1)))
        self.assertIn('"rows":[["ALFKI"]]', first)
        self.assertIn('"rows":[["WOLZA"]]', last)

    def test_pages_of_an_order_with_ties_are_the_slices_of_the_whole_result(self):
        # [Order Details] has 2155 rows and few distinct values in these orders: a page
        # read alone (a window of the server's, a top-N sort) must break the ties as the
        # whole result does, or rows go missing and repeat across pages.
        for order in ("OrderID", "Quantity", "Discount DESC, Quantity"):
            with self.subTest(order=order):
                fields = {"fldNames": "OrderID, ProductID, Quantity", "tblNames": "[Order Details]",
                          "orderBy": order}
                whole = json.loads(self.json_text(self.get(select(rp=3000, **fields))))["rows"]
                self.assertEqual(len(whole), 2155)
                for page in (1, 11, 101, 200, 308):
                    reply = json.loads(self.json_text(self.get(select(rp=7, page=page, **fields))))
                    self.assertEqual(reply["rows"], whole[(page - 1) * 7:page * 7], page)


class SelectFailures(ServiceCase):
    def test_junk_input_gets_an_answer_and_the_next_request_is_served(self):
        for target in (select(tblNames="customers", where="CompanyName='\x00'"),
                       "/rest/customers?company=%00", "/rest/customers?company=%FF%FE",
                       select(tblNames="customers", where="'" * 5000)):
            with self.subTest(target=target[:80]):
                reply = self.get(target)
                self.assertIn(reply.status, (200, 500), reply.body[:300])
                self.assert_still_served()

    def test_sql_the_database_rejects_gives_the_error_page(self):
        cases = [
            (select(tblNames="nosuchtable"), "nosuchtable"),
            (select(tblNames=""), None),
            (select(tblNames="customers", where="nosuchcolumn=1"), "nosuchcolumn"),
            (select(fldNames="nosuchcolumn", tblNames="customers"), "nosuchcolumn"),
            (select(fldNames="  ", tblNames="customers"), None),
            # type mismatches, known from the types or met when a row is evaluated
            (select(tblNames="Customers", where="CustomerID = 5"),
             "Data type mismatch in criteria expression."),
            (select(tblNames="orders", where="Freight = 'x'"),
             "Data type mismatch in criteria expression."),
            (select(fldNames="CompanyName + 1", tblNames="Customers"),
             "Data type mismatch in criteria expression."),
        ]
        for target, shown in cases:
            with self.subTest(target=target):
                self.assert_error_page(target, *([shown] if shown else []))
                self.assert_still_served()

    def test_the_message_is_shown_escaped(self):
        reply = self.assert_error_page(select(tblNames="<b>x</b>"))
        self.assertIn("&lt;", reply.text)
        self.assertNotIn("<b>", reply.text)

    def test_bad_columns_beyond_the_end_give_the_empty_page(self):
        # The column list and ORDER BY only stand in the data query, which is not made.
        for fields in ({"fldNames": "nosuchcolumn"}, {"fldNames": "  "},
                       {"orderBy": "nosuchcolumn"}):
            with self.subTest(fields=fields):
                text = self.json_text(self.get(select(tblNames="customers", page=10, **fields)))
                self.assertEqual(text, '{"rowCount":0,"rows":[],"title":"customers",'
                                       '"total":91,"page":10}')

    def test_writes_and_second_statements_are_refused(self):
        cases = [
            select(tblNames="customers; DELETE FROM customers"),
            select(tblNames="customers", where="1=1; DELETE FROM customers"),
            select(tblNames="customers", where="1=1; DROP TABLE customers"),
            select(fldNames="*", tblNames="customers", orderBy="1; UPDATE customers SET "
                                                               "Country='X'"),
            select(tblNames="customers", where="1=(SELECT 1); ATTACH DATABASE '/tmp/x.db' AS x"),
        ]
        for target in cases:
            with self.subTest(target=target):
                self.assert_error_page(target)
                self.assert_still_served()
        text = self.json_text(self.get(select(fldNames="Country", tblNames="customers",
                                              where="Country='X'")))
        self.assertIn('"total":0,', text)


class SelectTimeLimit(ServiceCase):
    server_args = ("--query-time-limit-ms", "300")

    def test_a_runaway_select_is_stopped_and_the_session_goes_on(self):
        # 830 to the power 3 rows: minutes of work without the limit.
        for fields in ({"tblNames": "orders a, orders b, orders c"},
                       # a count that may finish, then a sort of two million rows
                       {"tblNames": "orders a, orders b, shippers c",
                        "orderBy": "a.Freight * b.Freight"}):
            with self.subTest(fields=fields):
                started = time.monotonic()
                self.assert_error_page(select(**fields))
                self.assertLess(time.monotonic() - started, 10)
                self.assert_still_served()


if __name__ == "__main__":
    unittest.main()
