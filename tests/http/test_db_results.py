"""The result cache seen through the real server: the same page asked again is the same
reply with the session's cookie; a commit by another process (the sqlite3 shell, in
rollback-journal and in WAL mode) and a database file renamed into place are seen by the
very next request; a page that reads the clock is asked anew every time."""
import json
import os
import shutil
import subprocess
import unittest
from urllib.parse import urlencode

import harness

NORTHWIND = os.path.join(harness.BUILD_DIR, "Northwind.db")


def shippers(**extra):
    return "/rest/sqlselect?" + urlencode(dict({"tblNames": "Shippers", "rp": 2}, **extra))


class ResultCache(unittest.TestCase):
    def setUp(self):
        self.dir = harness.temp_dir()
        self.db = os.path.join(self.dir.name, "Northwind.db")
        shutil.copy(NORTHWIND, self.db)

    def tearDown(self):
        self.dir.cleanup()

    def shell(self, sql):
        subprocess.run(["sqlite3", self.db, sql], check=True, capture_output=True)

    def page(self, client, target):
        reply = client.get(target)
        self.assertEqual(reply.status, 200, reply.text)
        return json.loads(reply.text)

    def test_a_repeated_page_is_the_same_reply_and_keeps_the_session(self):
        with harness.AppwebServer("--db", self.db) as server:
            client = server.client()
            client.start_session()
            first = client.get(shippers(page=2))
            again = client.get(shippers(page=2))
            self.assertEqual(again.status, 200)
            self.assertEqual(again.body, first.body)
            self.assertIsNotNone(again.header("Set-Cookie"), "the cached reply sets the cookie")
            self.assertEqual(json.loads(again.text)["total"], 3)

    def test_a_commit_of_the_sqlite3_shell_is_seen_by_the_very_next_request(self):
        for mode in ("DELETE", "WAL"):
            with self.subTest(journal_mode=mode):
                self.shell(f"PRAGMA journal_mode={mode};")
                with harness.AppwebServer("--db", self.db) as server:
                    client = server.client()
                    client.start_session()
                    before = self.page(client, shippers(page=2))
                    self.assertEqual(before["total"], 3)
                    self.assertEqual(self.page(client, shippers(page=2)), before)
                    self.shell("INSERT INTO Shippers (ShipperID, CompanyName, Phone) "
                               "VALUES (4, 'Fourth', '555');")
                    after = self.page(client, shippers(page=2))
                    self.assertEqual((after["total"], after["rowCount"]), (4, 4))
                    self.assertEqual(after["rows"][1][1], "Fourth")
                    self.shell("UPDATE Shippers SET CompanyName = 'Changed' WHERE ShipperID = 4;")
                    self.assertEqual(self.page(client, shippers(page=2))["rows"][1][1], "Changed")
                    self.shell("DELETE FROM Shippers WHERE ShipperID = 4;")
                    self.assertEqual(self.page(client, shippers(page=2)), before)

    def test_a_file_renamed_into_place_is_seen_by_the_very_next_request(self):
        with harness.AppwebServer("--db", self.db) as server:
            client = server.client()
            client.start_session()
            self.assertEqual(self.page(client, shippers())["total"], 3)
            other = os.path.join(self.dir.name, "other.db")
            shutil.copy(NORTHWIND, other)
            subprocess.run(["sqlite3", other, "DELETE FROM Shippers WHERE ShipperID > 1;"],
                           check=True)
            os.replace(other, self.db)
            self.assertEqual(self.page(client, shippers())["total"], 1)

    def test_a_page_that_reads_the_clock_is_asked_anew(self):
        with harness.AppwebServer("--db", self.db) as server:
            client = server.client()
            client.start_session()
            target = shippers(fldNames="ShipperID, random() AS r")
            rows = {json.dumps(self.page(client, target)["rows"]) for _ in range(3)}
            self.assertEqual(len(rows), 3, "random() was asked again each time")


if __name__ == "__main__":
    unittest.main()
