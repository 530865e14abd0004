"""CorvNotif for Python: the process's notification hub, through its C interface.

    import corvnotif

    def process(notification):          # on a pool thread of the hub
        print(notification.file_name())
        return True                      # False stops this worker

    corvnotif.add_worker(process)
    corvnotif.post_file(corvnotif.TO_QUEUE, "report.txt")
    ...
    corvnotif.end()                      # stops and joins the workers

The library is libCorvNotifC.so.1 (CorvNotifC.dll on Windows). The module
loads the one that CORVNOTIF_C_LIBRARY names (a file path), else the one
installed beside it (this file lies in <prefix>/share/corvnotif/python), else
the one that the system finds.

What the module takes care of, so that a host need not:
- every status but success raises an Error of its own class (BadArgument,
  OutOfMemory, NotRunning, InternalError, Misuse), carrying the status and
  the library's words;
- the callbacks given to add_worker() and add_observer() are kept alive for
  as long as the library may call them;
- an exception raised in a callback is reported, never lost: it goes to
  callback_error(), which prints it to standard error unless the host sets
  its own; a worker whose pre_run or process raises stops, as one whose
  callback answers False;
- the hub is ended when the interpreter exits, before Python shuts down, so
  that the workers' post_run still run.

Texts are bytes: a str given is encoded as UTF-8, and every text read back
is bytes, as the library holds them. A notification is valid only during the
callback that received it, on its thread: used later, its methods raise
BadArgument.
"""

import atexit
import ctypes
import ctypes.util
import enum
import glob
import os
import sys
import threading
import traceback

__all__ = [
    "Error", "BadArgument", "OutOfMemory", "NotRunning", "InternalError", "Misuse",
    "Kind", "SessionState", "TO_QUEUE", "TO_OBSERVERS", "Notification", "Observer",
    "version", "version_number", "post_container", "post_file", "post_navigation",
    "post_session", "add_worker", "end", "add_observer", "write_line", "lost_lines",
    "callback_error",
]

# ---- The values of corvnotif.h

OK, BAD_ARGUMENT, OUT_OF_MEMORY, NOT_RUNNING, INTERNAL_ERROR, MISUSE = range(6)
TO_QUEUE, TO_OBSERVERS = 0, 1
_NUL_TERMINATED = ctypes.c_size_t(-1).value


class Kind(enum.IntEnum):
    OTHER = 0
    CONTAINER = 1
    FILE = 2
    NAVIGATION = 3
    SESSION = 4


class SessionState(enum.IntEnum):
    CREATED = 0
    OPENED = 1
    SUSPENDED = 2
    RESUMED = 3
    CLOSED = 4


# ---- Errors


class Error(Exception):
    """A call that failed: status is its corvnotif_status, text the library's words."""

    def __init__(self, status, text):
        super().__init__(f"{text} ({_status_text(status)})")
        self.status = status
        self.text = text


class BadArgument(Error):
    pass


class OutOfMemory(Error):
    pass


class NotRunning(Error):
    pass


class InternalError(Error):
    pass


class Misuse(Error):
    """A call made where or when it is not allowed: end() or add_worker() from a
    callback, or while one of them runs on another thread."""


_ERRORS = {BAD_ARGUMENT: BadArgument, OUT_OF_MEMORY: OutOfMemory, NOT_RUNNING: NotRunning,
           INTERNAL_ERROR: InternalError, MISUSE: Misuse}

# ---- The library and its functions

# C functions of the C calling convention, __cdecl on 32-bit Windows too.
_PRE_RUN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
_PROCESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_POST_RUN = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
_OBSERVE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class _Worker(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("pre_run", _PRE_RUN), ("process", _PROCESS),
                ("post_run", _POST_RUN), ("user", ctypes.c_void_p)]


class _Container(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("name", ctypes.c_void_p), ("name_size", ctypes.c_size_t),
                ("type", ctypes.c_int), ("global_", ctypes.c_int),
                ("session_name", ctypes.c_void_p), ("session_name_size", ctypes.c_size_t)]


def _library_path():
    given = os.environ.get("CORVNOTIF_C_LIBRARY")
    if given:
        return given
    prefix = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
    if sys.platform == "win32":
        patterns = ["bin/CorvNotifC.dll"]
    else:
        patterns = ["lib/libCorvNotifC.so.1", "lib/*/libCorvNotifC.so.1", "lib64/libCorvNotifC.so.1"]
    for pattern in patterns:
        found = sorted(glob.glob(os.path.join(glob.escape(prefix), pattern)))
        if found:
            return found[0]
    found = ctypes.util.find_library("CorvNotifC")
    if not found:
        raise OSError("CorvNotifC not found: set CORVNOTIF_C_LIBRARY to the path of "
                      "libCorvNotifC.so.1 or CorvNotifC.dll")
    return found


_lib = ctypes.CDLL(_library_path())

_SIZE_P = ctypes.POINTER(ctypes.c_size_t)
_TEXT_P = ctypes.POINTER(ctypes.c_void_p)
for _name, _result, _args in [
    ("corvnotif_version_number", ctypes.c_uint32, []),
    ("corvnotif_version_text", ctypes.c_int, [ctypes.POINTER(ctypes.c_char_p)]),
    ("corvnotif_last_error", ctypes.c_char_p, []),
    ("corvnotif_status_text", ctypes.c_char_p, [ctypes.c_int]),
    ("corvnotif_post_container", ctypes.c_int, [ctypes.c_int, ctypes.POINTER(_Container)]),
    ("corvnotif_post_file", ctypes.c_int, [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t]),
    ("corvnotif_post_navigation", ctypes.c_int, [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t]),
    ("corvnotif_post_session", ctypes.c_int, [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int]),
    ("corvnotif_add_worker", ctypes.c_int, [ctypes.POINTER(_Worker)]),
    ("corvnotif_end", ctypes.c_int, []),
    ("corvnotif_add_observer", ctypes.c_int, [ctypes.c_int, _OBSERVE, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]),
    ("corvnotif_remove_observer", ctypes.c_int, [ctypes.c_void_p]),
    ("corvnotif_get_kind", ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]),
    ("corvnotif_get_name", ctypes.c_int, [ctypes.c_void_p, _TEXT_P, _SIZE_P]),
    ("corvnotif_get_container", ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(_Container)]),
    ("corvnotif_get_file", ctypes.c_int, [ctypes.c_void_p, _TEXT_P, _SIZE_P]),
    ("corvnotif_get_navigation", ctypes.c_int, [ctypes.c_void_p, _TEXT_P, _SIZE_P]),
    ("corvnotif_get_session", ctypes.c_int, [ctypes.c_void_p, _TEXT_P, _SIZE_P, ctypes.POINTER(ctypes.c_int)]),
    ("corvnotif_write_line", ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]),
    ("corvnotif_lost_lines", ctypes.c_int, [ctypes.POINTER(ctypes.c_uint64)]),
]:
    _function = getattr(_lib, _name)
    _function.restype = _result
    _function.argtypes = _args


def _status_text(status):
    return _lib.corvnotif_status_text(status).decode("utf-8", "replace")


def _check(status):
    # The text is the calling thread's, read before any other call of it.
    if status != OK:
        text = _lib.corvnotif_last_error().decode("utf-8", "replace")
        raise _ERRORS.get(status, Error)(status, text)


def _bytes(text):
    return text.encode("utf-8") if isinstance(text, str) else bytes(text)


# ---- Callbacks


def callback_error(where, error):
    """Reports an exception raised in a callback; a host may assign its own."""
    print(f"corvnotif: an exception in {where}:", file=sys.stderr)
    traceback.print_exception(type(error), error, error.__traceback__, file=sys.stderr)


def _report(where, error):
    try:
        this = sys.modules[__name__]
        this.callback_error(where, error)
    except BaseException:  # the report must not escape into the library
        traceback.print_exc()


class Notification:
    """A notification lent to a callback: valid during the call, on its thread."""

    def __init__(self, handle):
        self._handle = handle

    def _text(self, getter):
        data, size = ctypes.c_void_p(), ctypes.c_size_t()
        _check(getter(self._handle, ctypes.byref(data), ctypes.byref(size)))
        return ctypes.string_at(data, size.value)

    @property
    def kind(self):
        kind = ctypes.c_int()
        _check(_lib.corvnotif_get_kind(self._handle, ctypes.byref(kind)))
        return Kind(kind.value)

    @property
    def name(self):
        """The kind's own name (b"C_FileNotification"), or a C++ class's name()."""
        return self._text(_lib.corvnotif_get_name)

    def file_name(self):
        return self._text(_lib.corvnotif_get_file)

    def notif_id(self):
        return self._text(_lib.corvnotif_get_navigation)

    def session(self):
        """(session name, SessionState)."""
        data, size, state = ctypes.c_void_p(), ctypes.c_size_t(), ctypes.c_int()
        _check(_lib.corvnotif_get_session(self._handle, ctypes.byref(data), ctypes.byref(size), ctypes.byref(state)))
        return ctypes.string_at(data, size.value), SessionState(state.value)

    def container(self):
        """(name, type, is_global, session name)."""
        record = _Container(size=ctypes.sizeof(_Container))
        _check(_lib.corvnotif_get_container(self._handle, ctypes.byref(record)))
        return (ctypes.string_at(record.name, record.name_size), record.type, record.global_ != 0,
                ctypes.string_at(record.session_name, record.session_name_size))


# What the library may still call: a worker's callbacks until its post_run
# has returned (never freed, since a worker stopped by the exit has none),
# an observer's until it is removed.
_kept_lock = threading.Lock()
_workers = []
_observers = {}
_workers_added = False


def add_worker(process, pre_run=None, post_run=None):
    """Starts a worker on a pool thread of the hub.

    process(notification) is called for each notification the worker takes
    and answers whether the worker goes on; pre_run() is called first and
    answers likewise; post_run() is called last. An exception in pre_run or
    process stops the worker and is reported; one in post_run is reported.
    Call it, and end(), from one controlling thread, one at a time, never
    from a callback (that raises Misuse).
    """
    global _workers_added

    def pre_run_call(user):
        try:
            return 1 if pre_run() else 0
        except BaseException as error:
            _report("a worker's pre_run", error)
            return 0

    def process_call(user, handle):
        try:
            return 1 if process(Notification(handle)) else 0
        except BaseException as error:
            _report("a worker's process", error)
            return 0

    def post_run_call(user):
        try:
            post_run()
        except BaseException as error:
            _report("a worker's post_run", error)

    worker = _Worker(ctypes.sizeof(_Worker),
                     _PRE_RUN(pre_run_call) if pre_run else ctypes.cast(None, _PRE_RUN),
                     _PROCESS(process_call),
                     _POST_RUN(post_run_call) if post_run else ctypes.cast(None, _POST_RUN), None)
    with _kept_lock:
        _workers.append(worker)
    _check(_lib.corvnotif_add_worker(ctypes.byref(worker)))
    _workers_added = True


def end():
    """The hub's End(): stops every worker and waits for them, then empties the queue."""
    _check(_lib.corvnotif_end())


class Observer:
    """A registered observer; remove() unregisters it."""

    def __init__(self, handle):
        self._handle = handle

    def remove(self):
        _check(_lib.corvnotif_remove_observer(self._handle))
        with _kept_lock:
            _observers.pop(self._handle.value, None)


def add_observer(kind, callback):
    """Calls callback(notification) on the posting thread for every notification
    of kind posted TO_OBSERVERS. An exception in it is reported; the post goes on."""

    def observe(user, handle):
        try:
            callback(Notification(handle))
        except BaseException as error:
            _report("an observer", error)

    # Held by this frame until it is kept: a post on another thread may call
    # it as soon as it is registered.
    function = _OBSERVE(observe)
    handle = ctypes.c_void_p()
    _check(_lib.corvnotif_add_observer(int(kind), function, None, ctypes.byref(handle)))
    with _kept_lock:
        _observers[handle.value] = function
    return Observer(handle)


# ---- Posting


def post_container(destination, name, type, is_global, session_name):
    name, session_name = _bytes(name), _bytes(session_name)
    record = _Container(ctypes.sizeof(_Container), ctypes.cast(ctypes.c_char_p(name), ctypes.c_void_p), len(name),
                        type, 1 if is_global else 0,
                        ctypes.cast(ctypes.c_char_p(session_name), ctypes.c_void_p), len(session_name))
    _check(_lib.corvnotif_post_container(destination, ctypes.byref(record)))


def post_file(destination, file_name):
    file_name = _bytes(file_name)
    _check(_lib.corvnotif_post_file(destination, file_name, len(file_name)))


def post_navigation(destination, notif_id):
    notif_id = _bytes(notif_id)
    _check(_lib.corvnotif_post_navigation(destination, notif_id, len(notif_id)))


def post_session(destination, session_name, state):
    session_name = _bytes(session_name)
    _check(_lib.corvnotif_post_session(destination, session_name, len(session_name), int(state)))


# ---- The rest


def version():
    """The loaded library's version, as text: "9.11.0.0"."""
    text = ctypes.c_char_p()
    _check(_lib.corvnotif_version_text(ctypes.byref(text)))
    return text.value.decode()


def version_number():
    """The loaded library's version as one number that compares: 9110000 for 9.11.0.0."""
    return _lib.corvnotif_version_number()


def write_line(tag, text):
    """Writes one diagnostic line; a tag of None is the null tag. The tag
    ends at its first NUL in C, so a tag that holds one is refused with
    ValueError rather than cut."""
    text = _bytes(text)
    if tag is not None:
        tag = _bytes(tag)
        if b"\0" in tag:
            raise ValueError("a line's tag cannot hold a NUL byte")
    _check(_lib.corvnotif_write_line(tag, text, len(text)))


def lost_lines():
    count = ctypes.c_uint64()
    _check(_lib.corvnotif_lost_lines(ctypes.byref(count)))
    return count.value


@atexit.register
def _end_at_exit():
    # Before the interpreter shuts down: a worker's post_run, a Python
    # function, can still run. Left to the library's own exit, it would not.
    if _workers_added:
        try:
            end()
        except Error as error:
            _report("corvnotif.end() at exit", error)
