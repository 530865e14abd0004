#!/usr/bin/env python3
"""Using CorvNotif from Python through its C interface, with ctypes alone.

Posts a file notification to the observer hub and one to the queue, where a
worker written in Python takes it, then ends the hub.

    python3 corvnotif_ctypes.py [path of libCorvNotifC.so or CorvNotifC.dll]

Without a path, the library is looked for where the system looks for it.
"""

import ctypes
import ctypes.util
import sys
import threading

# From corvnotif.h.
OK = 0
TO_QUEUE, TO_OBSERVERS = 0, 1
KIND_FILE = 2
NUL_TERMINATED = ctypes.c_size_t(-1).value

# Callbacks are C functions of the C calling convention (CFUNCTYPE).
PROCESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
OBSERVE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class Worker(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t),      # the struct's size, for the library to check
                ("pre_run", ctypes.c_void_p),   # null: no hook
                ("process", PROCESS),
                ("post_run", ctypes.c_void_p),
                ("user", ctypes.c_void_p)]


def load(path):
    lib = ctypes.CDLL(path or ctypes.util.find_library("CorvNotifC"))
    lib.corvnotif_last_error.restype = ctypes.c_char_p
    for name, args in {
        "corvnotif_version_text": [ctypes.POINTER(ctypes.c_char_p)],
        "corvnotif_post_file": [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t],
        "corvnotif_add_worker": [ctypes.POINTER(Worker)],
        "corvnotif_end": [],
        "corvnotif_add_observer": [ctypes.c_int, OBSERVE, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)],
        "corvnotif_remove_observer": [ctypes.c_void_p],
        "corvnotif_get_file": [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)],
        "corvnotif_lost_lines": [ctypes.POINTER(ctypes.c_uint64)],
    }.items():
        function = getattr(lib, name)
        function.argtypes = args
        function.restype = ctypes.c_int
    return lib


lib = load(sys.argv[1] if len(sys.argv) > 1 else None)


def check(status):
    """Every function returns a status; the calling thread's last error says why."""
    if status != OK:
        raise RuntimeError(f"status {status}: {lib.corvnotif_last_error().decode()}")


def file_name(notification):
    """The payload, read while the borrowed handle is valid: inside the callback."""
    data, size = ctypes.c_char_p(), ctypes.c_size_t()
    check(lib.corvnotif_get_file(notification, ctypes.byref(data), ctypes.byref(size)))
    return ctypes.string_at(data, size.value).decode()


handled = threading.Event()


@PROCESS
def process(user, notification):      # runs on a pool thread of the hub
    # ctypes prints an exception raised here and the library gets an
    # undefined answer back: catch it, and return 0 to stop the worker.
    try:
        print("worker:", file_name(notification), flush=True)
        return 1                      # 0 would stop this worker
    except Exception as error:
        print("worker failed:", error, flush=True)
        return 0
    finally:
        handled.set()


@OBSERVE
def observe(user, notification):      # runs on the posting thread
    print("observer:", file_name(notification), flush=True)


version = ctypes.c_char_p()
check(lib.corvnotif_version_text(ctypes.byref(version)))
print("CorvNotif", version.value.decode())

observer = ctypes.c_void_p()
check(lib.corvnotif_add_observer(KIND_FILE, observe, None, ctypes.byref(observer)))
check(lib.corvnotif_post_file(TO_OBSERVERS, b"seen.txt", NUL_TERMINATED))
check(lib.corvnotif_remove_observer(observer))

worker = Worker(ctypes.sizeof(Worker), None, process, None, None)   # the library copies it
check(lib.corvnotif_add_worker(ctypes.byref(worker)))
check(lib.corvnotif_post_file(TO_QUEUE, b"report.txt", NUL_TERMINATED))
if not handled.wait(30):
    sys.exit("the worker did not take the notification")
check(lib.corvnotif_end())             # stops and joins the worker

try:
    check(lib.corvnotif_post_file(TO_QUEUE, None, 0))
except RuntimeError as error:
    print("refused:", error)

lost = ctypes.c_uint64()
check(lib.corvnotif_lost_lines(ctypes.byref(lost)))
print("lost lines:", lost.value)
