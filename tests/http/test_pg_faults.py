"""appweb on a PostgreSQL server when things go wrong: the server unreachable, a wrong
password, a database that does not exist, the server restarted under a pooled
connection, a statement past the time limit, a server process that stops answering
(SIGSTOP), and what the dialect layer refuses before anything reaches the server.
Replies say "the database server" and never name the user, host, port or password;
the log (appweb's standard error) has the detail; a sort past the role's bound on
temporary disk stops with a clear error. Runs only with CTest's cluster."""
import os
import shlex
import signal
import subprocess
import tempfile
import threading
import time
import unittest
from urllib.parse import urlencode

import harness

STATE = harness.pg_state()
CANNOT_CONNECT = "Cannot connect to the database server; the reason is in appweb"


def superuser(sql):
    """Runs sql on the cluster's Northwind as its superuser; the output's lines."""
    out = subprocess.run(shlex.split(STATE["PG_SUPER"]) + ["-At", "-c", sql], check=True,
                         capture_output=True, text=True, timeout=60).stdout
    return [line for line in out.splitlines() if line]


def select(**fields):
    return "/rest/sqlselect?" + urlencode(fields)


@unittest.skipUnless(STATE, "needs the PostgreSQL cluster of CTest (APPWEB_PG_STATE)")
class ServerFaults(unittest.TestCase):
    def assert_error(self, reply, *shown):
        self.assertEqual(reply.status, 500, reply.text[:400])
        for text in shown:
            self.assertIn(text, reply.text)
        # Nothing of the connection's particulars reaches a reply.
        for secret in ("appweb_reader", "127.0.0.1", STATE["PG_PORT"], STATE["PG_READER_PASSWORD"],
                       "northwind"):
            self.assertNotIn(secret, reply.text)

    def test_unreachable_wrong_password_and_missing_database(self):
        port = harness.free_port()
        with tempfile.TemporaryDirectory() as tmp:
            wrong = os.path.join(tmp, "pgpass")
            with open(wrong, "w") as f:
                f.write(f"127.0.0.1:{STATE['PG_PORT']}:*:appweb_reader:not-the-password\n")
            os.chmod(wrong, 0o600)
            cases = [
                ("unreachable", f"postgresql://appweb_reader@127.0.0.1:{port}/northwind", {},
                 "Connection refused"),
                ("wrong password", STATE["PG_URI"], {"PGPASSFILE": wrong},
                 "password authentication failed"),
                ("missing database", STATE["PG_URI"].rsplit("/", 1)[0] + "/nowhere", {},
                 'database "nowhere" does not exist'),
            ]
            for name, uri, env, logged in cases:
                with self.subTest(name), harness.AppwebServer(
                        "--db", uri, "--server-connect-timeout-seconds", "3", env=env) as server:
                    client = server.client()
                    client.start_session()
                    started = time.monotonic()
                    for _ in range(2):  # the next request tries again, and fails the same way
                        self.assert_error(client.get("/rest/customers"), CANNOT_CONNECT)
                    self.assertLess(time.monotonic() - started, 8)
                    harness.wait_until(lambda: any(logged in line for line in server.output))

    def test_password_in_the_uri_works_and_is_warned_about(self):
        uri = STATE["PG_URI"].replace("appweb_reader@",
                                      f"appweb_reader:{STATE['PG_READER_PASSWORD']}@")
        with harness.AppwebServer("--db", uri, env={"PGPASSFILE": "/nonexistent"}) as server:
            self.assertTrue(any("password is written in the db setting" in line
                                for line in server.output), server.output)
            client = server.client()
            client.start_session()
            reply = client.get("/rest/customers?rp=1")
            self.assertEqual(reply.status, 200, reply.text[:300])
            self.assertNotIn(STATE["PG_READER_PASSWORD"], "".join(server.output))

    def test_refused_before_the_server(self):
        cases = [
            (select(fldNames="*", tblNames="Customers; DELETE FROM Customers"),
             "more than one statement"),
            (select(fldNames="set_config('default_transaction_read_only', 'off', false)",
                    tblNames="Customers"), "set_config is not available"),
            (select(fldNames="pg_terminate_backend(1)", tblNames="Customers"),
             "pg_terminate_backend is not available"),
            (select(fldNames="pg_read_file('/etc/passwd')", tblNames="Customers"),
             "pg_read_file is not available"),
            (select(fldNames="pg_advisory_lock(1)", tblNames="Customers"),
             "pg_advisory_lock is not available"),
            (select(fldNames="*", tblNames="pg_authid"), "no table or query named"),
            (select(fldNames="*", tblNames="pg_catalog.pg_authid"), "other schemas"),
            (select(fldNames="*", tblNames="Customers WHERE 1=1) x; SELECT (1"),
             "Syntax error"),
        ]
        with harness.AppwebServer() as server:
            client = server.client()
            client.start_session()
            for target, shown in cases:
                with self.subTest(target=target):
                    self.assert_error(client.get(target), shown)
            self.assertEqual(client.get("/rest/customers?rp=1").status, 200)

    def test_a_restarted_server_is_reconnected(self):
        with harness.AppwebServer() as server:
            client = server.client()
            client.start_session()
            self.assertEqual(client.get("/rest/customers?rp=1").status, 200)
            # Every connection of the pool dies with the server's restart.
            subprocess.run(["runuser", "-u", "postgres", "--"] * (os.getuid() == 0) +
                           [os.path.join(STATE["PG_BIN"], "pg_ctl"), "-D",
                            os.path.join(STATE["PG_DIR"], "data"), "-l",
                            os.path.join(STATE["PG_DIR"], "log"), "-m", "fast", "-w", "restart"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=120)
            reply = client.get("/rest/customers?rp=1")
            self.assertEqual(reply.status, 200, reply.text[:400])
            self.assertTrue(reply.text.endswith('"total":91,"page":1}'))

    def test_a_sort_past_the_roles_temporary_disk_bound_stops_with_a_clear_error(self):
        # The cluster bounds the reader's temporary files at appweb's default (256 MiB);
        # here a bound of 1 MB, which a sort of a cross join passes at once.
        self.assertIn("temp_file_limit=262144kB", superuser(
            "SELECT array_to_string(rolconfig, ',') FROM pg_roles WHERE rolname = 'appweb_reader'")[0])
        superuser("ALTER ROLE appweb_reader SET temp_file_limit = '1MB'")
        try:
            with harness.AppwebServer() as server:  # new connections take the role's setting
                client = server.client()
                client.start_session()
                started = time.monotonic()
                self.assert_error(
                    client.get(select(fldNames="a.OrderID, b.ProductID",
                                      tblNames="[Order Details] a, [Order Details] b",
                                      orderBy="a.Quantity * b.UnitPrice")),
                    "The query was stopped: it needed more than 1 MiB of temporary disk space "
                    "(for sorting or grouping), the most one query may use.")
                self.assertLess(time.monotonic() - started, 10)
                # The connection was not the fault: the session goes on at once.
                self.assertEqual(client.get("/rest/customers?rp=1").status, 200)
        finally:
            superuser("ALTER ROLE appweb_reader SET temp_file_limit = '262144kB'")

    def test_time_limit_and_a_server_that_stops_answering(self):
        limit_ms = 1500
        with harness.AppwebServer("--query-time-limit-ms", str(limit_ms)) as server:
            client = server.client()
            client.start_session()
            # The server stops the statement itself at its statement_timeout.
            started = time.monotonic()
            self.assert_error(client.get(harness.RUNAWAY_SELECT),
                              f"time limit of {limit_ms} ms")
            self.assertLess(time.monotonic() - started, limit_ms / 1000 + 2)
            self.assertEqual(client.get("/rest/customers?rp=1").status, 200)

            # A server process that stops answering mid-query: appweb cancels at the
            # deadline, gives the connection up when the cancel is not answered either,
            # and the worker is free again within the limit and a moment.
            result = {}

            def run():
                t0 = time.monotonic()
                result["reply"] = client.get(harness.RUNAWAY_SELECT)
                result["seconds"] = time.monotonic() - t0

            thread = threading.Thread(target=run)
            thread.start()
            pids = []
            deadline = time.monotonic() + 5
            while not pids and time.monotonic() < deadline:
                pids = [int(p) for p in superuser(
                    "SELECT pid FROM pg_stat_activity WHERE application_name = 'appweb' "
                    "AND state = 'active'")]
            self.assertTrue(pids, "the runaway query never showed on the server")
            for pid in pids:
                os.kill(pid, signal.SIGSTOP)
            try:
                thread.join(timeout=30)
                self.assertFalse(thread.is_alive())
                self.assert_error(result["reply"], f"time limit of {limit_ms} ms")
                self.assertLess(result["seconds"], limit_ms / 1000 + 4)
            finally:
                for pid in pids:
                    os.kill(pid, signal.SIGCONT)
                    superuser(f"SELECT pg_terminate_backend({pid})")
            reply = client.get("/rest/customers?rp=1")
            self.assertEqual(reply.status, 200, reply.text[:400])


if __name__ == "__main__":
    unittest.main()
