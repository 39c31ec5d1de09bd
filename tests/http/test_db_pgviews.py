"""nwpgviews, the writer of Northwind's saved queries as views for a database server: a
saved query whose text the dialect layer cannot write for the server gets no view and
is listed in appweb_saved_queries with the reason, and so is every view that reads it;
the others are made, and the bundled database's own refusals are listed as well."""
import os
import re
import subprocess
import tempfile
import unittest

import harness

QUERIES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                       "northwind-queries.txt")


def listed(script):
    """The rows the script inserts into appweb_saved_queries: name -> refusal or None."""
    rows = {}
    for m in re.finditer(r"^INSERT INTO appweb_saved_queries VALUES \('((?:[^']|'')*)', '\w+', "
                         r"(?:'(?:[^']|'')*'|NULL), (NULL|'((?:[^']|'')*)')\);$", script, re.M):
        rows[m.group(1).replace("''", "'")] = None if m.group(2) == "NULL" else m.group(3).replace("''", "'")
    return rows


def northwind_queries():
    with open(QUERIES, encoding="utf-8") as f:
        return f.read()


class ServerViews(unittest.TestCase):
    def run_views(self, queries_text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(queries_text)
        try:
            return subprocess.run([os.path.join(harness.BUILD_DIR, "data", "nwpgviews"),
                                   os.path.join(harness.BUILD_DIR, "Northwind.db"), f.name],
                                  capture_output=True, text=True, check=True, timeout=60)
        finally:
            os.unlink(f.name)

    def test_a_text_the_server_cannot_have_is_refused_with_the_views_that_read_it(self):
        text = northwind_queries()
        # Order Subtotals made of a function the server has not; Sales Totals by Amount
        # reads it.
        broken = re.sub(r"(\[Order Subtotals\]\n).*?\n\n",
                        r"\1SELECT OrderID FROM [Order Details] WHERE IsDate(OrderID);\n\n", text, flags=re.S)
        self.assertNotEqual(broken, text)
        script = self.run_views(broken).stdout
        rows = listed(script)
        self.assertRegex(rows["Order Subtotals"], r"^its text cannot be translated: .*IsDate")
        self.assertEqual(rows["Sales Totals by Amount"],
                         "its text cannot be translated: The saved query 'Order Subtotals' cannot be "
                         "used here: " + rows["Order Subtotals"] + ".")
        self.assertNotIn('CREATE VIEW "Order Subtotals"', script)
        self.assertNotIn('CREATE VIEW "Sales Totals by Amount"', script)
        # The others are views, and the bundled database's refusals stand.
        self.assertIn('CREATE VIEW "Invoices"', script)
        self.assertIsNone(rows["Invoices"])
        self.assertEqual(rows["Sales by Year"], "it asks for parameter values when it runs")

    def test_northwind_as_it_is_has_a_view_for_every_query_the_bundled_database_has(self):
        run = self.run_views(northwind_queries())
        self.assertEqual(run.stderr, "")
        rows = listed(run.stdout)
        views = set(re.findall(r'^CREATE VIEW "([^"]+)"', run.stdout, re.M))
        self.assertEqual(views, {name for name, refusal in rows.items() if refusal is None})


if __name__ == "__main__":
    unittest.main()
