"""Hostile parameters to the two data services over HTTP: bad percent escapes, bytes
that are not UTF-8, SQL written into every parameter (writes, two statements, refused
functions), and values built to take the server's time or memory. The customer search
quotes its values, so SQL there is only text that matches nothing; the ad-hoc select
runs its texts on a read-only connection, one statement at a time, within a time
limit, so what is not a plain SELECT gets the 500 page saying why. After every case the
database file is unchanged and the session's next request is served."""
import time
import unittest
from urllib.parse import quote, urlencode

from hostile import HostileCase

TIME_LIMIT_MS = 1000


def query(**fields):
    return urlencode(fields, quote_via=quote)


# SQL meant to write, or to run a second statement, in the words an attacker would use.
WRITES = [
    "'; DELETE FROM orders; --",
    "orders; DELETE FROM orders",
    "x'); DROP TABLE customers; --",
    "1; INSERT INTO orders(OrderID) VALUES(99999)",
    "1; UPDATE customers SET CompanyName='pwned'",
    "1; ATTACH DATABASE '/tmp/appweb-evil.db' AS evil",
    "1; PRAGMA writable_schema=1",
    "1; VACUUM INTO '/tmp/appweb-copy.db'",
    "1; BEGIN; DELETE FROM orders; COMMIT",
    "' OR '1'='1",
    "%' OR 1=1 --",
    "\" OR \"\"=\"",
    "1 UNION SELECT sql FROM sqlite_master --",
]


class HostileParameters(HostileCase):
    server_args = ("--query-time-limit-ms", str(TIME_LIMIT_MS))

    def customers(self, **fields):
        return self.client.get("/rest/customers?" + query(**fields))

    def select(self, target_query, method="GET"):
        if method == "POST":
            return self.client.post_form("/rest/sqlselect", target_query)
        return self.client.get("/rest/sqlselect?" + target_query)

    def test_customer_search_values_are_only_text(self):
        # Every write or second statement, in the company text or the country, is a
        # value that no customer has: an answered page with no rows, nothing run.
        for text in WRITES:
            for name in ("company", "Country"):
                with self.subTest(name=name, text=text):
                    page = self.json_page(self.customers(**{name: text}), text)
                    self.assertEqual(page["total"], 0, text)
                    self.assertEqual(page["rows"], [], text)
                    self.assert_unharmed(f"{name}={text}")
        # In "page" and "rp" they are not numbers, so the defaults hold.
        for text in WRITES:
            with self.subTest(name="page/rp", text=text):
                page = self.json_page(self.customers(page=text, rp=text), text)
                self.assertEqual((page["page"], page["total"], len(page["rows"])), (1, 91, 20))
        self.assert_unharmed("page/rp")

    def test_select_refuses_writes_and_second_statements_in_every_parameter(self):
        cases = [
            dict(tblNames="orders; DELETE FROM orders"),
            dict(tblNames="orders; UPDATE orders SET Freight=0"),
            dict(tblNames="orders; ATTACH DATABASE '/tmp/appweb-evil.db' AS evil"),
            dict(tblNames="orders; PRAGMA writable_schema=1"),
            dict(tblNames="customers; DROP TABLE customers"),
            dict(tblNames="orders", where="1=1; DROP TABLE orders"),
            dict(tblNames="orders", where="0; VACUUM INTO '/tmp/appweb-copy.db'"),
            dict(tblNames="orders", fldNames="* FROM orders; DELETE FROM orders --"),
            dict(tblNames="orders", fldNames="1; INSERT INTO orders(OrderID) VALUES(99999)"),
            dict(tblNames="orders", orderBy="1; INSERT INTO orders(OrderID) VALUES(99999)"),
            dict(tblNames="orders", orderBy="1; BEGIN; DELETE FROM orders; COMMIT"),
            dict(tblNames="orders", orderBy="1; PRAGMA query_only=0; DELETE FROM orders"),
        ]
        for fields in cases:
            for method in ("GET", "POST"):
                with self.subTest(fields=fields, method=method):
                    message = self.assert_error_page(self.select(query(**fields), method), 500,
                                                     str(fields))
                    self.assertIn("statement", message)
                    self.assert_unharmed(str(fields))

    def test_select_of_what_is_not_a_plain_select_says_why(self):
        # Single statements that try to write, load code or reach the schema: each is
        # refused or rejected with a readable message; none runs.
        cases = [
            (dict(tblNames="DELETE FROM orders"), ""),
            (dict(tblNames="(DELETE FROM orders)"), ""),
            (dict(tblNames="orders", where="OrderID IN (DELETE FROM orders RETURNING OrderID)"), ""),
            (dict(tblNames="pragma_writable_schema"), "refused"),
            (dict(tblNames="orders", fldNames="load_extension('/tmp/x.so')"), "load_extension"),
            (dict(tblNames="orders", fldNames="fts3_tokenizer('simple')"), "fts3_tokenizer"),
            (dict(tblNames="orders", fldNames="writefile('/tmp/appweb-x', 'y')"), ""),
            (dict(tblNames="customers", where="Country=?"), ""),
            (dict(tblNames="no_such_table"), "no_such_table"),
            (dict(tblNames="orders", fldNames="NoSuchColumn"), "NoSuchColumn"),
            (dict(tblNames=""), ""),
        ]
        for fields, shown in cases:
            with self.subTest(fields=fields):
                self.assert_error_page(self.select(query(**fields)), 500, str(fields),
                                       *([shown] if shown else []))
                self.assert_unharmed(str(fields))

    def test_comments_that_hide_the_rest_of_the_text_still_only_read(self):
        # A comment swallows the ORDER BY (or the rest of the FROM) that the service
        # appends; what is left is still one SELECT, answered, and nothing changes.
        for fields in (dict(tblNames="orders", where="1=1 --"), dict(tblNames="orders /*"),
                       dict(tblNames="orders", orderBy="1 -- ; DELETE FROM orders"),
                       dict(tblNames="orders", where="1=1 /* ; DROP TABLE orders */")):
            with self.subTest(fields=fields):
                reply = self.select(query(**fields))
                if reply.status == 200:
                    self.assertEqual(self.json_page(reply, str(fields))["total"], 830)
                else:
                    self.assert_error_page(reply, 500, str(fields))
                self.assert_unharmed(str(fields))

    def test_bad_escapes_and_bytes_that_are_not_utf8(self):
        # Raw query strings: broken percent escapes stay as written, bytes that are not
        # UTF-8 become U+FFFD. The customer search answers a page (these match nothing);
        # the ad-hoc select answers the page or the 500 page, and its JSON is valid.
        # (query string, total): a broken escape is kept as written, and "%" is the
        # LIKE wildcard it always was; everything else here matches no company.
        customer_cases = [
            ("company=%zz", 1), ("company=%", 91), ("company=%4", 0), ("company=%%%25", 91),
            ("Country=%C3%28", 0), ("company=%FF%FE", 0), ("company=%ED%A0%80", 0),
            ("company=%F4%90%80%80", 0), ("company=%C0%AF", 0), ("company=%E2%82", 0),
            ("Country=%80", 0), ("company=+%2B+", 0), ("company=a%26b%3Dc", 0),
            ("company=%0D%0A", 0), ("company=%ZZ&Country=%-1", 0),
        ]
        for q, total in customer_cases:
            with self.subTest(q=q):
                page = self.json_page(self.client.get("/rest/customers?" + q), q)
                self.assertEqual(page["total"], total, q)
                self.assert_unharmed(q)
        # A NUL cannot be part of an SQL text, not even inside a quoted value.
        for q in ("company=%00", "Country=Germany%00"):
            with self.subTest(q=q):
                self.assert_error_page(self.client.get("/rest/customers?" + q), 500, q, "0x00")
                self.assert_unharmed(q)
        select_cases = [
            ("tblNames=%FF%FE", 500),
            ("tblNames=orders%2", 500),
            ("tblNames=orders%zz", 500),
            ("tblNames=customers&where=CompanyName%3D%27%ED%A0%80%27", 200),
            ("tblNames=customers&where=CompanyName%3D%27%C3%28%27", 200),
            ("tblNames=customers&where=Country%3D%27%00%27", 500),
            ("tblNames=customers&fldNames=%27%FF%27+AS+x&rp=1", 200),
            ("tblNames=customers&fldNames=%27%01%02%1F%22%5C%27+AS+x&rp=1", 200),
        ]
        for q, status in select_cases:
            with self.subTest(q=q):
                reply = self.select(q)
                if status == 200:
                    page = self.json_page(reply, q)
                    self.assertEqual(page["total"], 0 if "where" in q else 91, q)
                else:
                    self.assert_error_page(reply, 500, q)
                self.assert_unharmed(q)
        # The title is the table text as sent, however strange, and the JSON stays valid.
        for title in ('customers AS [c "quoted" \\ back\tslash]', "customers AS [\u2028 \u5408]"):
            with self.subTest(title=title):
                page = self.json_page(self.select(query(tblNames=title, rp=1)), title)
                self.assertEqual(page["title"], title)

    def test_form_bodies_in_other_charsets(self):
        cases = [
            ("application/x-www-form-urlencoded; charset=windows-1252", b"company=%E9%80%9F"),
            ("application/x-www-form-urlencoded; charset=iso-8859-1", b"company=%FF%E9"),
            ("application/x-www-form-urlencoded; charset=no-such-charset", b"company=%FF"),
            ("application/x-www-form-urlencoded", b"company=\xff\xfe\xc3"),
        ]
        for content_type, body in cases:
            with self.subTest(content_type=content_type):
                reply = self.client.post_form("/rest/customers", body,
                                              headers={"Content-Type": content_type})
                self.assertEqual(self.json_page(reply, content_type)["total"], 0)
                self.assert_unharmed(content_type)

    def test_values_built_to_take_time_or_memory_are_stopped(self):
        # Each would hold a worker for minutes or take gigabytes; each must end within a
        # few seconds with the 500 page, and the server keep its memory.
        cases = [
            # 830 sort records of 10 MB each: a few instructions that each take long.
            dict(tblNames="orders", fldNames="zeroblob(10000000)"),
            # 830 rows of 10 MB texts in one page: tens of GB once written as JSON.
            dict(tblNames="orders", fldNames="printf('%.*c', 10000000, 'x')",
                 orderBy="OrderID", rp="1000"),
            dict(tblNames="orders", fldNames="randomblob(1000000000)"),
            dict(tblNames="orders a, orders b, orders c", fldNames="count(*)"),
            dict(tblNames="orders", where="(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
                                           "SELECT n + 1 FROM r) SELECT count(*) FROM r) > 0"),
        ]
        for fields in cases:
            with self.subTest(fields=fields):
                started = time.monotonic()
                self.assert_error_page(self.client.get("/rest/sqlselect?" + query(**fields),
                                                       timeout=60), 500, str(fields))
                self.assertLess(time.monotonic() - started, 15 * TIME_LIMIT_MS / 1000,
                                str(fields))
                self.assert_unharmed(str(fields))


if __name__ == "__main__":
    unittest.main()
