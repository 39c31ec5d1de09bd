"""An Access file as the database, at start and while the server runs: Northwind.mdb beside
the executable wins over the bundled database; the cache is reused while the file is
unchanged and rebuilt when it changes; a file that cannot be served stops the start with
one line naming it (exit 1, nothing half-built left behind), and while the server runs
answers the services' error page with the file's base name only; the file replaced while
the server runs, or changed during an import, is served as it is after."""
import glob
import json
import os
import shutil
import stat
import subprocess
import time
import unittest
from urllib.parse import urlencode

import accessfile
import harness

ALFKI = "/rest/sqlselect?" + urlencode({"fldNames": "CompanyName", "tblNames": "Customers",
                                        "where": "CustomerID='ALFKI'"})


def run_to_exit(binary, *args, timeout=60, env=None):
    return subprocess.run([binary, "--port", "0", *args], capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, **(env or {})))


def read_log(folder):
    path = os.path.join(folder, "appweb.log")
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("utf-16-le")


class AccessFile(unittest.TestCase):
    def setUp(self):
        self.mdb = accessfile.northwind_mdb()
        self.dir = harness.temp_dir()
        self.folder = self.dir.name
        self.binary = harness.copy_binary_to(self.folder)

    def tearDown(self):
        self.dir.cleanup()

    def place(self, name="Northwind.mdb", source=None):
        path = os.path.join(self.folder, name)
        shutil.copyfile(source or self.mdb, path)
        return path

    def leftovers(self):
        return [f for f in os.listdir(self.folder) if ".appweb.db" in f]

    def test_beside_the_executable_it_wins_and_a_second_start_imports_nothing(self):
        changed = os.path.join(self.folder, "other.mdb")
        accessfile.changed_copy(self.mdb, changed)
        self.place(source=changed)
        with harness.AppwebServer(binary=self.binary) as server:
            self.assertTrue(any(line.startswith("Imported ") and "8 tables, 3,202 rows" in line
                                for line in server.output), server.output)
            self.assertTrue(any("Sales by Year not served: it asks for parameter values" in line
                                for line in server.output), server.output)
            client = server.client()
            client.start_session()
            # The Access file's rows, not those of Northwind.db beside it.
            self.assertIn('"rows":[["Blfreds Futterkiste"]]', client.get(ALFKI).text)
        self.assertEqual(self.leftovers(), ["Northwind.mdb.appweb.db"])
        with harness.AppwebServer(binary=self.binary) as server:
            self.assertFalse(any("Importing" in line for line in server.output), server.output)
            self.assertTrue(any(line.startswith("Using the cache of ") for line in server.output))
            client = server.client()
            client.start_session()
            self.assertIn('"total":830,', client.get("/rest/sqlselect?tblNames=Orders").text)
        # Touched but not changed: still no import.
        os.utime(os.path.join(self.folder, "Northwind.mdb"))
        with harness.AppwebServer(binary=self.binary) as server:
            self.assertFalse(any("Importing" in line for line in server.output), server.output)

    def test_cache_folder_setting(self):
        mdb = self.place()
        cache = os.path.join(self.folder, "cache")
        os.mkdir(cache)
        with harness.AppwebServer("--db", mdb, "--access-cache-folder", cache, binary=self.binary):
            pass
        made = os.listdir(cache)
        self.assertEqual(len(made), 1, made)
        self.assertTrue(made[0].startswith("Northwind.mdb-") and made[0].endswith(".appweb.db"))
        self.assertEqual(self.leftovers(), [])

    @unittest.skipIf(os.geteuid() == 0, "root may write to any folder, so no folder is read-only")
    def test_read_only_folder_puts_the_cache_in_the_users_cache_folder(self):
        sub = os.path.join(self.folder, "ro")
        os.mkdir(sub)
        mdb = self.place(os.path.join("ro", "Northwind.mdb"))
        os.chmod(sub, stat.S_IRUSR | stat.S_IXUSR)
        try:
            home = os.path.join(self.folder, "xdg")
            with harness.AppwebServer("--db", mdb, binary=self.binary, env={"XDG_CACHE_HOME": home}):
                pass
            self.assertEqual(len(os.listdir(os.path.join(home, "appweb"))), 1)
        finally:
            os.chmod(sub, stat.S_IRWXU)

    def test_a_file_that_cannot_be_served_stops_the_start(self):
        truncated = self.place("truncated.mdb")
        with open(truncated, "r+b") as f:
            f.truncate(os.path.getsize(truncated) // 2 + 100)
        # The definition of the catalog table (page 2) zeroed, as a damaged or encrypted
        # file reads to libmdb.
        with open(self.mdb, "rb") as f:
            damaged = bytearray(f.read())
        damaged[2 * accessfile.PAGE:3 * accessfile.PAGE] = bytes(accessfile.PAGE)
        cases = [
            ("empty.mdb", b"", "it is empty"),
            ("damaged.mdb", bytes(damaged), "its catalog cannot be read"),
            ("text.mdb", b"Name,City\nAlfreds,Berlin\n" * 100, "it is not an Access database"),
            ("truncated.mdb", None, "it is cut short"),
            ("missing.mdb", None, "is missing"),
        ]
        for name, data, reason in cases:
            with self.subTest(file=name):
                path = os.path.join(self.folder, name)
                if data is not None:
                    with open(path, "wb") as f:
                        f.write(data)
                out = run_to_exit(self.binary, "--db", path)
                self.assertEqual(out.returncode, 1, out.stdout + out.stderr)
                self.assertIn(f"Error: The Access file '{path}' ", out.stderr)
                self.assertIn(reason, out.stderr)
                self.assertNotIn("HTTP Server is active", out.stdout)
                self.assertIn(path, read_log(self.folder))
                self.assertEqual([f for f in os.listdir(self.folder) if name + ".appweb.db" in f], [],
                                 "a cache or a temporary file was left behind")

    def test_a_table_that_cannot_be_read_is_left_out_and_the_others_are_served(self):
        mdb = os.path.join(self.folder, "Northwind.mdb")
        accessfile.damaged_row_copy(self.mdb, mdb)
        with harness.AppwebServer("--db", mdb, binary=self.binary) as server:
            self.assertTrue(any("table Customers left out: a row of table 'Customers' cannot be found"
                                in line for line in server.output), server.output)
            client = server.client()
            client.start_session()
            # None of the rows read before the damaged page is served as if it were the
            # whole table: the table is refused by name, with its reason.
            reply = client.get(ALFKI)
            self.assertEqual(reply.status, 500)
            self.assertIn("The table &#39;Customers&#39; could not be read from the Access file: "
                          "a row of table &#39;Customers&#39; cannot be found", reply.text)
            self.assertNotIn(self.folder, reply.text)
            self.assertIn('"total":830,', client.get("/rest/sqlselect?tblNames=Orders").text)
            # A saved query over it is refused too; one over other tables is served.
            self.assertEqual(client.get("/rest/sqlselect?tblNames=%5BInvoices%5D").status, 500)
            self.assertIn('"total":830,', client.get("/rest/sqlselect?tblNames=%5BOrder%20Subtotals%5D").text)

    def test_a_null_where_the_file_requires_a_value_is_kept(self):
        mdb = os.path.join(self.folder, "Northwind.mdb")
        accessfile.null_in_required_copy(self.mdb, mdb)
        with harness.AppwebServer("--db", mdb, binary=self.binary) as server:
            self.assertTrue(any("table Categories: a Required column holds Null" in line
                                for line in server.output), server.output)
            client = server.client()
            client.start_session()
            self.assertIn('"total":8,', client.get("/rest/sqlselect?tblNames=Categories").text)
            # The row is there; its Null text is written "" as any Null text is.
            self.assertIn('"rows":[[1,""]]', client.get(
                "/rest/sqlselect?fldNames=CategoryID,CategoryName&tblNames=Categories&where=CategoryID%3D1").text)
            schema = json.loads(client.get("/rest/schema").body)
            columns = {(t["name"], c["name"]): c["nullable"] for t in schema["tables"] for c in t["columns"]}
            # The table whose rule its rows break loses it; the others keep theirs.
            self.assertTrue(columns[("Categories", "CategoryName")])
            self.assertFalse(columns[("Customers", "CompanyName")])

    def test_file_replaced_while_the_server_runs(self):
        mdb = self.place()
        other = os.path.join(self.folder, "other.mdb")
        accessfile.changed_copy(self.mdb, other)
        with harness.AppwebServer("--db", mdb, binary=self.binary) as server:
            first, second = server.client(), server.client()
            first.start_session()
            self.assertIn('"rows":[["Alfreds Futterkiste"]]', first.get(ALFKI).text)

            shutil.copyfile(other, mdb + ".new")
            os.replace(mdb + ".new", mdb)
            # The session already open reads the new file at its next statement; a new
            # session too.
            self.assertIn('"rows":[["Blfreds Futterkiste"]]', first.get(ALFKI).text)
            second.start_session()
            self.assertIn('"rows":[["Blfreds Futterkiste"]]', second.get(ALFKI).text)

            # Overwritten in place by a file that is no Access database: the error page,
            # with the file's base name only; the full path goes to the console and the log.
            with open(mdb, "wb") as f:
                f.write(b"not an Access file" * 300)
            for client in (first, second):
                reply = client.get(ALFKI)
                self.assertEqual(reply.status, 500)
                self.assertIn("The Access file &#39;Northwind.mdb&#39; cannot be read: it is not "
                              "an Access database.", reply.text)
                self.assertNotIn(self.folder, reply.text)
            self.assertTrue(any(f"The Access file '{mdb}' cannot be read" in line
                                for line in server.output), server.output)
            self.assertIn(mdb, read_log(self.folder))

            shutil.copyfile(self.mdb, mdb)
            self.assertIn('"rows":[["Alfreds Futterkiste"]]', first.get(ALFKI).text)
            self.assertEqual(first.get("/rest/customers?page=1&rp=5").status, 200)
        self.assertEqual(self.leftovers(), ["Northwind.mdb.appweb.db"])

    def importer_that_changes_the_file(self, times):
        """Puts an importer beside the binary that runs the real one, then replaces the
        Access file by the other Northwind (alternating) the first `times` times."""
        other = os.path.join(self.folder, "other.mdb")
        accessfile.changed_copy(self.mdb, other)
        real = os.path.join(self.folder, "appweb-import.real")
        os.replace(os.path.join(self.folder, "appweb-import"), real)
        script = os.path.join(self.folder, "appweb-import")
        with open(script, "w") as f:
            f.write(f"""#!/bin/sh
"{real}" "$@"; rc=$?
n=$(cat "{self.folder}/runs" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > "{self.folder}/runs"
if [ $n -le {times} ]; then
  if [ $((n % 2)) -eq 1 ]; then cp "{other}" "$1.swap"; else cp "{self.mdb}" "$1.swap"; fi
  mv "$1.swap" "$1"
fi
exit $rc
""")
        os.chmod(script, 0o755)

    def test_file_changed_during_an_import_is_imported_again(self):
        mdb = self.place()
        self.importer_that_changes_the_file(times=1)
        with harness.AppwebServer("--db", mdb, binary=self.binary) as server:
            self.assertTrue(any("changed during its import; importing it again" in line
                                for line in server.output), server.output)
            client = server.client()
            client.start_session()
            self.assertIn('"rows":[["Blfreds Futterkiste"]]', client.get(ALFKI).text)
        self.assertEqual(self.leftovers(), ["Northwind.mdb.appweb.db"])

    def test_file_that_keeps_changing_during_imports_stops_the_start(self):
        mdb = self.place()
        self.importer_that_changes_the_file(times=2)
        out = run_to_exit(self.binary, "--db", mdb)
        self.assertEqual(out.returncode, 1, out.stdout + out.stderr)
        self.assertIn("it kept changing while it was imported", out.stderr)
        self.assertEqual(self.leftovers(), [])


if __name__ == "__main__":
    unittest.main()
