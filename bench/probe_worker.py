"""The worker of the footprint's timing runs; it records the moment it exits.

FOOTPRINT_MODE "exit": exits 1 s after it starts; "term": exits inside its
SIGTERM handler, once it has written <pid>.ready. Both write the
CLOCK_MONOTONIC nanoseconds of the exit to <pid>.exit in FOOTPRINT_RECORDS.
"""

import os, signal, time
records = os.environ["FOOTPRINT_RECORDS"]
# Opened early, so that only a clock read and a write stand between the stamp and the exit.
stamp = os.open(os.path.join(records, f"{os.getpid()}.exit"), os.O_WRONLY | os.O_CREAT, 0o644)
def finish(code):
    os.write(stamp, str(time.clock_gettime_ns(time.CLOCK_MONOTONIC)).encode())
    os._exit(code)
if os.environ["FOOTPRINT_MODE"] == "exit":
    time.sleep(1.0)
    finish(3)
signal.signal(signal.SIGTERM, lambda *_: finish(0))
open(os.path.join(records, f"{os.getpid()}.ready"), "w").close()
while True:
    signal.pause()
