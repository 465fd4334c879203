#!/usr/bin/env python3
"""The tests' fake management server (tests/fakes/fake_plaxor.py), unchanged
but for the arrival time (CLOCK_MONOTONIC, seconds) added to each record, so
that a benchmark can place the requests of a run in its rounds. Takes the
same arguments as fake_plaxor.py."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "fakes"))
import fake_plaxor  # noqa: E402

_write = fake_plaxor.Recorder.write


def timed_write(self, record):
    record["time"] = time.monotonic()
    _write(self, record)


fake_plaxor.Recorder.write = timed_write

if __name__ == "__main__":
    sys.exit(fake_plaxor.main(sys.argv))
