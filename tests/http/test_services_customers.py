"""'/rest/customers' over HTTP on the embedded Northwind database: the filters, the
paging, how parameters are read, and the session rules, with whole replies compared as
exact text."""
import unittest
from urllib.parse import quote

import harness
from servicecase import ServiceCase, with_page

BASE = "/rest/customers"


class CustomerFilters(ServiceCase):
    def test_filters_give_their_golden_pages(self):
        cases = [
            ("customers_all_p1", BASE),
            ("customers_germany", BASE + "?Country=Germany&company="),
            ("customers_quote", BASE + "?Country=-1&company=%27"),
            ("customers_france_a", BASE + "?company=a&Country=France"),
            ("customers_none_found", BASE + "?company=zzzz"),
        ]
        for name, target in cases:
            with self.subTest(target=target):
                self.assert_golden(name, target)

    def test_no_country_and_names_in_any_case(self):
        page1 = self.golden("customers_all_p1")
        germany = self.golden("customers_germany")
        cases = [
            (BASE + "?Country=-1", page1),
            (BASE + "?Country=&company=", page1),
            (BASE + "?country=-1&page=1&rp=20", page1),
            (BASE + "?COUNTRY=Germany", germany),
            (BASE + "?country=Germany&Country=France", germany),   # the first counts
            (BASE + "?cOuNtRy=germany", germany),                    # compared like Jet
            ("/REST/Customers?Country=Germany", germany),            # the path too
        ]
        for target, expected in cases:
            with self.subTest(target=target):
                self.assertEqual(self.json_text(self.get(target), target), expected)

    def test_minus_one_with_a_blank_is_a_country(self):
        text = self.json_text(self.get(BASE + "?Country=+-1"))
        self.assertEqual(text[text.index('"rowCount"'):],
                         '"rowCount":0,"rows":[],"title":"Customers","total":0,"page":1}')

    def test_company_text_keeps_like_wildcards_and_quotes(self):
        # "_" matches any one letter: "B_n" finds "Bon app'"; a quote cannot end the literal.
        text = self.json_text(self.get(BASE + "?company=" + quote("B_n app'")))
        self.assertIn('"Bon app\'"', text)
        self.assertIn('"total":1,', text)
        text = self.json_text(self.get(BASE + "?company=" + quote("x' OR 'a'='a")))
        self.assertTrue(text.endswith('"rows":[],"title":"Customers","total":0,"page":1}'), text)
        # Jet's character lists: any company with an "x" or a "z" in its name.
        text = self.json_text(self.get(BASE + "?rp=1&company=" + quote("[xz]")))
        self.assertTrue(text.endswith('"title":"Customers","total":7,"page":1}'), text)

    def test_non_ascii_company_in_utf8_and_latin1(self):
        utf8 = self.get(BASE + "?company=%C3%A9cialit")   # "écialit"
        latin1 = self.client.post_form(
            BASE, "company=%E9cialit",
            headers={"Content-Type": "application/x-www-form-urlencoded; charset=ISO-8859-1"})
        text = self.json_text(utf8)
        self.assertEqual(self.json_text(latin1), text)
        self.assertIn('"Paris sp\u00e9cialit\u00e9s"', text)
        self.assertIn('"total":2,', text)
        # Bytes that are not UTF-8 are read as U+FFFD: no match, no failure.
        text = self.json_text(self.get(BASE + "?company=%E9cialit"))
        self.assertIn('"total":0,', text)


class CustomerPaging(ServiceCase):
    def test_pages_by_number_and_size(self):
        cases = [
            ("customers_all_p5", BASE + "?page=5"),             # the last: 11 of 91 rows
            ("customers_all_p6", BASE + "?page=6&rp=20"),       # beyond the end
            ("customers_rp7_p3", BASE + "?page=3&rp=7"),
            ("customers_rp0", BASE + "?page=1&rp=0"),            # no rows, a data page
            ("customers_at_end", BASE + "?page=2&rp=91"),        # offset = total: no rows
        ]
        for name, target in cases:
            with self.subTest(target=target):
                self.assert_golden(name, target)

    def test_page_zero_and_negative_give_the_first_rows(self):
        page1 = self.golden("customers_all_p1")
        for page in ("0", "-1", "-2147483648"):
            with self.subTest(page=page):
                self.assertEqual(self.json_text(self.get(f"{BASE}?page={page}")),
                                 with_page(page1, page))

    def test_negative_size(self):
        no_rows = self.golden("customers_rp0")
        beyond = self.golden("customers_all_p6")
        cases = [
            ("?page=1&rp=-5", no_rows),
            ("?page=0&rp=-5", with_page(no_rows, 0)),      # offset 5: within, still no rows
            ("?page=-1&rp=-50", with_page(beyond, -1)),    # offset 100 > 91: empty page
        ]
        for query, expected in cases:
            with self.subTest(query=query):
                self.assertEqual(self.json_text(self.get(BASE + query)), expected)

    def test_products_that_overflow_32_bits_stay_beyond_the_end(self):
        beyond = self.golden("customers_all_p6")
        for page, rp in (("65537", "65536"), ("2147483647", "2147483647"),
                         ("-2147483648", "-2147483648")):
            with self.subTest(page=page, rp=rp):
                self.assertEqual(self.json_text(self.get(f"{BASE}?page={page}&rp={rp}")),
                                 with_page(beyond, page))

    def test_numbers_are_read_by_the_integer_rules(self):
        page1 = self.golden("customers_all_p1")
        page2 = self.assert_golden("customers_all_p2", BASE + "?page=2")
        means_two = ["2", "+2", "%202", "%20%20%2B2", "0002", "0x2", "0X2", "%242", "x2", "X2",
                     "%2B%242"]
        means_default = ["", "abc", "2%20", "2.0", "2e0", "-%202", "%2B-2", "2147483648",
                         "%092", "0x", "%24", "2a"]
        for text in means_two:
            with self.subTest(page=text):
                self.assertEqual(self.json_text(self.get(f"{BASE}?page={text}")), page2)
        for text in means_default:
            with self.subTest(page=text):
                self.assertEqual(self.json_text(self.get(f"{BASE}?page={text}")), page1)
        # -0 is 0 and $FFFFFFFF is -1: both give the first rows with their own number.
        self.assertEqual(self.json_text(self.get(BASE + "?page=-0")), with_page(page1, 0))
        self.assertEqual(self.json_text(self.get(BASE + "?page=%24FFFFFFFF")),
                         with_page(page1, -1))
        # The size by the same rules: 0x7 rows a page.
        self.assertEqual(self.json_text(self.get(BASE + "?page=3&RP=0x7")),
                         self.golden("customers_rp7_p3"))

    def test_repeated_names_and_form_bodies(self):
        page2 = self.golden("customers_all_p2")
        page1 = self.golden("customers_all_p1")
        cases = [
            ("GET", BASE + "?page=2&page=3", None, page2),
            ("GET", BASE + "?PAGE=2&Page=3", None, page2),
            ("GET", BASE + "?pages=2", None, page1),
            ("GET", BASE + "?page&page=2", None, page2),     # a piece without "=" is no match
            ("POST", BASE + "?page=3", "page=2", page2),     # the body wins
            ("POST", BASE, "rp=20&page=2", page2),
            ("POST", BASE + "?page=2", "", page2),
        ]
        for method, target, body, expected in cases:
            with self.subTest(method=method, target=target, body=body):
                if method == "POST":
                    reply = self.client.post_form(target, body)
                else:
                    reply = self.get(target)
                self.assertEqual(self.json_text(reply, target), expected)
        # A body of another type is not read.
        reply = self.client.request("POST", BASE + "?page=3", body="page=2",
                                    headers={"Content-Type": "text/plain"})
        self.assertEqual(self.json_text(reply), self.json_text(self.get(BASE + "?page=3")))


class CustomerSessions(unittest.TestCase):
    def test_without_a_cookie_the_start_page_answers(self):
        with harness.AppwebServer() as server:
            fresh = server.client()
            reply = fresh.get(BASE + "?Country=Germany")
            self.assertEqual(reply.status, 200)
            self.assertTrue((reply.header("Content-Type") or "").startswith("text/html"))
            self.assertNotIn(b'"fldNames"', reply.body)
            self.assertIsNotNone(fresh.cookie)
            # With the session made, the service answers.
            fresh.start_session()
            reply = fresh.get(BASE + "?Country=Germany")
            self.assertEqual(reply.header("Content-Type"), "text/json; charset=utf-8")

    def test_only_the_exact_paths_reach_the_service(self):
        with harness.AppwebServer() as server:
            c = server.client()
            c.start_session()
            for target in ("/rest/customers/", "/rest/customers/x", "/rest/customer",
                           "/rest/customersx"):
                with self.subTest(target=target):
                    reply = c.get(target)
                    self.assertNotEqual(reply.header("Content-Type"), "text/json; charset=utf-8")
                    self.assertNotIn(b'"fldNames"', reply.body)


if __name__ == "__main__":
    unittest.main()
