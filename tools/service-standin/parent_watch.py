"""Ends a stand-in when the test process that started it is gone.

A test that aborts runs no destructors, so nobody stops its stand-in; left
running, the stand-in would keep the test's output pipe open and CTest would
wait for it until its time-out.
"""

import os
import threading
import time


def exit_with_parent():
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
