"""A runaway ad-hoc query (a three-way cross join of [Order Details], about 10^10 rows)
is stopped at the query time limit with a 500 page that says so, the session that ran
it is served again right after, and another session is served all the while, never
held up for anything like the time limit."""
import threading
import time
import unittest
from urllib.parse import urlencode

import harness

LIMIT_MS = 1500
RUNAWAY = "/rest/sqlselect?" + urlencode({
    "fldNames": "*", "tblNames": "[Order Details] a, [Order Details] b, [Order Details] c"})
CUSTOMERS = "/rest/customers?company=a&country=-1&page=1&rp=20"


class RunawayQuery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = harness.AppwebServer("--query-time-limit-ms", str(LIMIT_MS)).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def timed_get(self, client, target):
        start = time.monotonic()
        reply = client.get(target)
        return reply, time.monotonic() - start

    def test_runaway_is_stopped_while_another_session_is_served(self):
        runner, other = self.server.client(), self.server.client()
        runner.start_session()
        other.start_session()
        usual = [self.timed_get(other, CUSTOMERS)[1] for _ in range(5)]

        outcome = {}

        def run():
            outcome["reply"], outcome["seconds"] = self.timed_get(runner, RUNAWAY)

        thread = threading.Thread(target=run)
        thread.start()
        during = []
        while thread.is_alive():
            reply, seconds = self.timed_get(other, CUSTOMERS)
            self.assertEqual(reply.status, 200, reply.body[:300])
            if thread.is_alive():
                during.append(seconds)
        thread.join()

        reply, seconds = outcome["reply"], outcome["seconds"]
        self.assertEqual(reply.status, 500, reply.body[:300])
        self.assertIn(f"The query was stopped after its time limit of {LIMIT_MS} ms.", reply.text)
        self.assertGreaterEqual(seconds, LIMIT_MS / 1000 * 0.9)
        self.assertLess(seconds, LIMIT_MS / 1000 * 3, "the runaway was not stopped in time")

        print(f"\nrunaway stopped after {seconds * 1000:.0f} ms; other session: usual "
              f"max {max(usual) * 1000:.1f} ms, during the runaway {len(during)} requests, "
              f"max {max(during) * 1000:.1f} ms")
        # A session held up behind the runaway would wait for most of the time limit.
        self.assertGreaterEqual(len(during), 3)
        self.assertLess(max(during), LIMIT_MS / 1000 / 3)

        # The session that ran it is not spoilt: its next requests are served.
        self.assertEqual(runner.get(CUSTOMERS).status, 200)
        self.assertEqual(runner.get("/").status, 200)

    def test_a_runaway_in_the_data_query_is_stopped_too(self):
        # The count of a two-way cross join is quick; stepping every row of its data
        # query to find the page is what takes long.
        client = self.server.client()
        client.start_session()
        target = "/rest/sqlselect?" + urlencode({
            "fldNames": "a.OrderID, b.OrderID, a.UnitPrice * b.Quantity",
            "tblNames": "[Order Details] a, [Order Details] b",
            "orderBy": "3 DESC"})
        reply, seconds = self.timed_get(client, target)
        self.assertEqual(reply.status, 500, reply.body[:300])
        self.assertIn("stopped after its time limit", reply.text)
        # Each of its two statements (the count, then the rows) has the time limit.
        self.assertLess(seconds, 2 * LIMIT_MS / 1000 + 2)
        self.assertEqual(client.get(CUSTOMERS).status, 200)


if __name__ == "__main__":
    unittest.main()
