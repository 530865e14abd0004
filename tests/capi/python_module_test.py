#!/usr/bin/env python3
"""The installed Python module, used as a Python host uses it.

    python_module_test.py <folder of the installed corvnotif.py>

Threads post while two Python workers and an observer run; an exception in a
callback is reported, not lost; a failed call raises the Error of its
status; a notification kept past its callback is refused; and a host that
leaves without end() still gets its workers' post_run, in a child
interpreter. Prints "python module: ok", or raises.
"""

import os
import subprocess
import sys
import threading

sys.path.insert(0, sys.argv[1])
import corvnotif  # noqa: E402

WAIT = 30  # seconds; a healthy run takes milliseconds
POSTERS, PER_POSTER = 4, 200


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


class Counter:
    def __init__(self, target):
        self.count, self.target = 0, target
        self.lock = threading.Lock()
        self.reached = threading.Event()

    def add(self):
        with self.lock:
            self.count += 1
            if self.count >= self.target:
                self.reached.set()


expect(corvnotif.version_number() >= 9110000, "version number " + str(corvnotif.version_number()))
expect(corvnotif.version().startswith("9.11"), "version " + corvnotif.version())

# Exceptions in callbacks are handed to callback_error.
reported = []
corvnotif.callback_error = lambda where, error: reported.append((where, type(error).__name__))

# ---- Threads post while two workers and an observer run.
handled = Counter(POSTERS * PER_POSTER)
observed = Counter(POSTERS * PER_POSTER // 10)
post_runs = Counter(2)
names = set()


def process(notification):
    expect(notification.kind == corvnotif.Kind.FILE, "kind")
    expect(notification.file_name() == b"a.file", "file name")
    handled.add()
    return True


def observe(notification):
    name, state = notification.session()
    expect((name, state) == (b"s\x00x", corvnotif.SessionState.OPENED), "session")
    names.add(notification.name)
    observed.add()


observer = corvnotif.add_observer(corvnotif.Kind.SESSION, observe)
for _ in range(2):
    corvnotif.add_worker(process, post_run=post_runs.add)


def poster():
    for i in range(PER_POSTER):
        corvnotif.post_file(corvnotif.TO_QUEUE, "a.file")
        if i % 10 == 0:
            corvnotif.post_session(corvnotif.TO_OBSERVERS, b"s\x00x", corvnotif.SessionState.OPENED)


threads = [threading.Thread(target=poster) for _ in range(POSTERS)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join(WAIT)
expect(handled.reached.wait(WAIT), f"the workers handled {handled.count} of {handled.target}")
expect(observed.reached.wait(WAIT), f"the observer saw {observed.count} of {observed.target}")
corvnotif.end()
expect(post_runs.reached.wait(WAIT), "post_run did not run for both workers")
observer.remove()
expect(names == {b"C_SessionNotification"}, f"names {names}")
expect(reported == [], f"reported {reported}")

# ---- An exception in a callback is reported; in a worker it stops it.
stopped = threading.Event()


def raising_process(notification):
    raise ValueError("from process")


corvnotif.add_worker(raising_process, post_run=stopped.set)
corvnotif.post_file(corvnotif.TO_QUEUE, "x")
expect(stopped.wait(WAIT), "a worker whose process raised did not stop")


def raising_observer(notification):
    raise KeyError("from an observer")


observer = corvnotif.add_observer(corvnotif.Kind.FILE, raising_observer)
corvnotif.post_file(corvnotif.TO_OBSERVERS, "x")
observer.remove()
expect(reported == [("a worker's process", "ValueError"), ("an observer", "KeyError")], f"reported {reported}")

# ---- A failed call raises the Error of its status, with the library's words.
misuse = []
kept = []


def ending_observer(notification):
    kept.append(notification)
    try:
        corvnotif.end()
    except corvnotif.Misuse as error:
        misuse.append(error.status)


observer = corvnotif.add_observer(corvnotif.Kind.NAVIGATION, ending_observer)
corvnotif.post_navigation(corvnotif.TO_OBSERVERS, "n")
observer.remove()
expect(misuse == [corvnotif.MISUSE], f"end() from a callback: {misuse}")
try:
    kept[0].notif_id()
    raise AssertionError("a notification kept past its callback was read")
except corvnotif.BadArgument as error:
    expect("not a live handle" in error.text, error.text)
try:
    corvnotif.post_session(corvnotif.TO_QUEUE, "s", 9)
    raise AssertionError("a state of 9 was posted")
except corvnotif.BadArgument as error:
    expect(error.text == "state is not a corvnotif_session_state", error.text)
    expect(error.status == corvnotif.BAD_ARGUMENT, str(error.status))
corvnotif.write_line("python", "module test")
try:
    corvnotif.write_line(b"a\0b", "a tag that C would cut")
    raise AssertionError("a tag holding a NUL byte was written")
except ValueError:
    pass
expect(corvnotif.lost_lines() == 0, "lines were lost")

# ---- A host that leaves without end(): the module ends the hub before
# Python shuts down, so post_run still runs.
child = """
import sys, threading
sys.path.insert(0, sys.argv[1])
import corvnotif
taken = threading.Event()
def process(notification):
    taken.set()
    return True
corvnotif.add_worker(process, post_run=lambda: print("post_run ran", flush=True))
corvnotif.post_file(corvnotif.TO_QUEUE, "x")
if not taken.wait(30):
    sys.exit("the worker took nothing")
"""
result = subprocess.run([sys.executable, "-c", child, sys.argv[1]], capture_output=True, text=True, timeout=WAIT,
                        env=dict(os.environ, DEBUGSTREAM="off"))
expect(result.returncode == 0 and result.stdout == "post_run ran\n",
       f"a host that left without end(): {result.returncode}, {result.stdout!r}, {result.stderr!r}")

print("python module: ok")
