"""The database file missing at start, removed, spoilt, replaced and restored while the
server runs: every request that needs the file while it is not there gets a 500 page
that says so, no request is served from a file that is gone, and service comes back
without a restart, for new sessions and for sessions whose connection was open."""
import os
import shutil
import sqlite3
import unittest

import harness

SOURCE_DB = os.path.join(harness.BUILD_DIR, "Northwind.db")
CUSTOMERS = "/rest/customers?company=Futterkiste&country=-1"
SELECT = "/rest/sqlselect?fldNames=CompanyName&tblNames=customers&where=CustomerID%3D%27ALFKI%27"


class DatabaseFile(unittest.TestCase):
    def setUp(self):
        self.dir = harness.temp_dir()
        self.db = os.path.join(self.dir.name, "Northwind.db")

    def tearDown(self):
        self.dir.cleanup()

    def put_file(self, source=SOURCE_DB):
        # Copied beside and renamed into place, as an operator's restore does: the
        # server never sees half a file.
        tmp = self.db + ".part"
        shutil.copyfile(source, tmp)
        os.replace(tmp, self.db)

    def assert_missing(self, client, target):
        reply = client.get(target)
        self.assertEqual(reply.status, 500, f"{target}: {reply.body[:300]!r}")
        self.assertIn("is missing", reply.text, target)
        self.assertIn("Northwind.db", reply.text, target)
        # The file by its name only: the server's folders are not the client's business.
        self.assertNotIn(self.dir.name, reply.text, target)

    def assert_served(self, client, *expected):
        page = client.get("/")
        self.assertEqual(page.status, 200, page.body[:300])
        self.assertGreater(page.text.count("<option"), 1, "the country list is empty")
        reply = client.get(SELECT)
        self.assertEqual(reply.status, 200, reply.body[:300])
        for text in expected or ("Alfreds Futterkiste",):
            self.assertIn(text, reply.text)

    def test_missing_at_start_then_put_in_place(self):
        with harness.AppwebServer("--db", self.db) as server:
            client = server.client()
            self.assertEqual(client.get("/").status, 200)  # the start page needs no database
            self.assertIsNotNone(client.cookie)
            for target in ("/", CUSTOMERS, SELECT, "/"):
                with self.subTest(target=target):
                    self.assert_missing(client, target)
            self.put_file()
            # The server's log has the whole path.
            # (read from the process by another thread, so it may come a moment later)
            self.assertTrue(harness.wait_until(
                lambda: any(self.db in line for line in server.output), timeout=5),
                server.output)
            # The same session, whose connection never opened, and a new one.
            self.assert_served(client)
            other = server.client()
            other.start_session()
            self.assert_served(other)

    def test_removed_spoilt_and_restored_while_running(self):
        self.put_file()
        with harness.AppwebServer("--db", self.db) as server:
            open_session = server.client()
            open_session.start_session()  # its page opened its connection
            self.assert_served(open_session)

            os.remove(self.db)
            # SQLite still holds the removed file open; it must not be served from it.
            for target in (CUSTOMERS, SELECT):
                with self.subTest(target=target):
                    self.assert_missing(open_session, target)
            newcomer = server.client()
            self.assertEqual(newcomer.get("/").status, 200)
            self.assert_missing(newcomer, "/")

            with open(self.db, "wb") as f:
                f.write(b"this is not a database" * 100)
            for client in (open_session, newcomer):
                reply = client.get(SELECT)
                self.assertEqual(reply.status, 500, reply.body[:300])
                self.assertIn("not a database", reply.text)

            self.put_file()
            self.assert_served(open_session)
            self.assert_served(newcomer)
            late = server.client()
            late.start_session()
            self.assert_served(late)

    def test_replaced_file_is_what_open_sessions_read(self):
        changed = os.path.join(self.dir.name, "changed.db")
        shutil.copyfile(SOURCE_DB, changed)
        with sqlite3.connect(changed) as con:
            con.execute("UPDATE Customers SET CompanyName='Alfreds Replaced' "
                        "WHERE CustomerID='ALFKI'")
        self.put_file()
        with harness.AppwebServer("--db", self.db) as server:
            client = server.client()
            client.start_session()
            self.assert_served(client, "Alfreds Futterkiste")
            self.put_file(changed)
            self.assert_served(client, "Alfreds Replaced")
            self.put_file()
            self.assert_served(client, "Alfreds Futterkiste")


if __name__ == "__main__":
    unittest.main()
