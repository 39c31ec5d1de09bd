"""The database seen through the real server: a missing database file is an error page
until the file is there, then the next request is served without a restart; a runaway
SELECT is stopped by the query time limit; and no request, however written, changes the
database file."""
import hashlib
import os
import shutil
import time
import unittest
from urllib.parse import urlencode

import harness

NORTHWIND = os.path.join(harness.BUILD_DIR, "Northwind.db")


def select(**fields):
    return "/rest/sqlselect?" + urlencode(fields)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class DatabaseFile(unittest.TestCase):
    def setUp(self):
        self.dir = harness.temp_dir()
        self.db = os.path.join(self.dir.name, "Northwind.db")

    def tearDown(self):
        self.dir.cleanup()

    def test_missing_file_is_tried_again_until_it_is_there(self):
        with harness.AppwebServer("--db", self.db) as server:
            client = server.client()
            client.start_session()
            reply = client.get("/rest/customers?page=1&rp=5")
            self.assertEqual(reply.status, 500)
            self.assertIn("is missing", reply.text)
            self.assertFalse(os.path.exists(self.db), "a read-only open created the file")

            shutil.copyfile(NORTHWIND, self.db)
            reply = client.get("/rest/customers?page=1&rp=5")
            self.assertEqual(reply.status, 200, reply.body[:300])
            self.assertIn('"total":91,', reply.text)

    def test_no_request_changes_the_file(self):
        shutil.copyfile(NORTHWIND, self.db)
        before = digest(self.db)
        other = os.path.join(self.dir.name, "other.db")
        attempts = [
            select(tblNames="customers; DELETE FROM customers"),
            select(tblNames="customers", where="1=1; UPDATE customers SET Country='X'"),
            select(tblNames="customers", where="1=1; PRAGMA writable_schema=1"),
            select(tblNames="customers", where=f"1=1; ATTACH DATABASE '{other}' AS x"),
            select(tblNames="customers", where="1=1; VACUUM"),
            select(fldNames="load_extension('libc.so.6')", tblNames="customers"),
            select(tblNames="customers", where="Country=:country"),
        ]
        with harness.AppwebServer("--db", self.db) as server:
            client = server.client()
            client.start_session()
            for target in attempts:
                with self.subTest(target=target):
                    reply = client.get(target)
                    self.assertEqual(reply.status, 500, reply.body[:300])
                    ok = client.get(select(tblNames="customers", rp=1))
                    self.assertEqual(ok.status, 200)
                    self.assertIn('"total":91,', ok.text)
        self.assertEqual(digest(self.db), before)
        self.assertFalse(os.path.exists(other))


class TimeLimit(unittest.TestCase):
    def test_runaway_select_is_stopped_and_the_next_request_served(self):
        with harness.AppwebServer("--query-time-limit-ms", "300") as server:
            client = server.client()
            client.start_session()
            start = time.monotonic()
            reply = client.get(select(
                tblNames="[Order Details] a, [Order Details] b, [Order Details] c"))
            elapsed = time.monotonic() - start
            self.assertEqual(reply.status, 500, reply.body[:300])
            self.assertIn("stopped after its time limit of 300 ms", reply.text)
            self.assertLess(elapsed, 10)
            reply = client.get(select(tblNames="orders", rp=1))
            self.assertEqual(reply.status, 200)
            self.assertIn('"total":830,', reply.text)


if __name__ == "__main__":
    unittest.main()
