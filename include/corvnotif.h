//
// corvnotif.h
//
// The C interface of CorvNotif.
//
#ifndef CORVNOTIF_H_INCLUDED
#define CORVNOTIF_H_INCLUDED

#include <stddef.h>
#include <stdint.h>

/**
 * \file
 * The C interface of CorvNotif: the process's one notification hub for hosts
 * written in C, built with any compiler, or in any language that calls C.
 *
 * It is a thin layer over the same hub as the C++ classes: a C host and a
 * C++ host in one process share one hub, one queue and one observer hub.
 * It compiles as C99 and as C++, passes no C++ type, and lets no exception
 * out. Link the library CorvNotifC (CMake target CorvNotif::CorvNotifC,
 * pkg-config corvnotifc, CorvNotifC.lib for Visual C++).
 *
 * Errors. Every function returns a corvnotif_status, but for the three that
 * only answer a question: corvnotif_last_error(), corvnotif_status_text() and
 * corvnotif_version_number(), which never fail and leave the calling
 * thread's last error as it was. On failure a function changes none of its
 * out-parameters, and corvnotif_last_error() says why, in words, on the
 * calling thread; corvnotif_status_text() gives the status's own words.
 *
 * Texts are raw bytes, passed as a pointer and a size in bytes; no encoding
 * is assumed. A size of CORVNOTIF_NUL_TERMINATED takes the text up to its
 * first NUL byte. A text pointer is never allowed to be null.
 *
 * Structs that grow. corvnotif_worker and corvnotif_container, the structs
 * that the host fills in, begin with a size: the host sets it to the size of
 * the struct as the header that it was built with declares it,
 * sizeof(corvnotif_worker) or sizeof(corvnotif_container). A later version
 * of the library adds fields only at a struct's end and never moves one,
 * and takes a smaller size as a struct of an earlier version, whose missing
 * fields it reads as zero or null. This, the first version, refuses a size
 * smaller than its own struct (0: a host that did not set it) with
 * CORVNOTIF_BAD_ARGUMENT. A larger size comes from a host built with a newer
 * header: it is taken when every byte past this version's struct is zero
 * (the newer fields left unset), and refused with CORVNOTIF_BAD_ARGUMENT when
 * one is not, since this library cannot do what they ask; a size above
 * CORVNOTIF_LARGEST_STRUCT is refused too. The library reads no byte past the
 * size. A struct that the library fills in, corvnotif_get_container()'s
 * record, has its size set by the host in the same way: the library checks
 * it as above (without the zero bytes), writes the fields that it knows
 * and sets every byte past them, up to the size, to zero.
 *
 * Threads. Posting, the observers, the getters, the diagnostic line and the
 * error text may be used from any thread. corvnotif_add_worker() and
 * corvnotif_end() are called from one controlling thread, never at the same
 * time as each other and never from a callback (a worker's pre_run, process
 * or post_run, or an observer's callback). Called from a callback, or while
 * one of the two runs on another thread, they fail with CORVNOTIF_MISUSE and
 * do nothing. (A C++ host's own worker or observer is not told from the
 * controlling thread: the C++ classes' rules hold there.)
 *
 * Exit. Once the library's exit step has run (when the process exits, after
 * the static destructors and atexit() functions that the host registered
 * after its first call of the library that reached the hub), every function
 * that reaches the hub (posting, corvnotif_add_worker(), corvnotif_end(), the
 * observers) answers CORVNOTIF_NOT_RUNNING and the library calls no callback
 * of the host any more: no observer, no process, no pre_run and no post_run, whose
 * host may be gone (a managed runtime that has shut down). A callback
 * already running then runs on. A thread that pthread_exit() or
 * pthread_cancel() ends inside an observer's callback or inside a call ends
 * as usual; inside a worker's callback (pre_run, process, post_run) it ends
 * the process, since the pool's thread that runs the worker catches every
 * exception, the unwinding included. A host of a managed
 * runtime calls corvnotif_end() before its runtime shuts down, so that its
 * workers' post_run still run. docs/LIFECYCLE.md tells the whole story.
 */

#if defined(_WIN32) && !defined(__x86_64__) && !defined(_M_X64) && !defined(_M_ARM64)
#define CORVNOTIF_CALL __cdecl ///< The calling convention of every function and callback.
#else
#define CORVNOTIF_CALL ///< The calling convention of every function and callback.
#endif

#if defined(_WIN32)
#if defined(CORVNOTIF_C_BUILDING)
#define CORVNOTIF_C_API ///< Exported through CorvNotifC.def while the library is built.
#else
#define CORVNOTIF_C_API __declspec(dllimport) ///< Imported from CorvNotifC.dll.
#endif
#else
#define CORVNOTIF_C_API __attribute__((visibility("default"))) ///< Exported from libCorvNotifC.
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The version of this header. Compare with corvnotif_version_number() to see
// at run time which library was loaded.
#define CORVNOTIF_VERSION_MAJOR 9  ///< The header's major version.
#define CORVNOTIF_VERSION_MINOR 11 ///< The header's minor version.
#define CORVNOTIF_VERSION_PATCH 0  ///< The header's patch version.
#define CORVNOTIF_VERSION_TWEAK 0  ///< The header's fourth version number.

// The header's version as one number that compares as the versions do:
// major * 1000000 + minor * 10000 + patch * 100 + tweak (9.11.0.0 is
// 9110000). The minor, patch and fourth numbers stay below 100.
#define CORVNOTIF_VERSION_NUMBER (CORVNOTIF_VERSION_MAJOR * 1000000 + CORVNOTIF_VERSION_MINOR * 10000 + CORVNOTIF_VERSION_PATCH * 100 + CORVNOTIF_VERSION_TWEAK) ///< The header's version as one number.

#define CORVNOTIF_NUL_TERMINATED ((size_t)-1) ///< A text size meaning "up to the first NUL byte".
#define CORVNOTIF_LARGEST_STRUCT 4096           ///< No version's struct is larger, in bytes.

typedef enum corvnotif_status
	/// What a call did. Every function but corvnotif_last_error() returns one.
{
	CORVNOTIF_OK = 0,              ///< done
	CORVNOTIF_BAD_ARGUMENT = 1,    ///< a null pointer, a size that overflows, an unknown value, a handle that is not live
	CORVNOTIF_OUT_OF_MEMORY = 2,   ///< no memory for the call
	CORVNOTIF_NOT_RUNNING = 3,     ///< the hub could not be started, or has ended with the process
	CORVNOTIF_INTERNAL_ERROR = 4,  ///< anything else the hub reported; the text gives its words
	CORVNOTIF_MISUSE = 5           ///< a call made where or when this header forbids it; it did nothing
} corvnotif_status;

typedef enum corvnotif_kind
	/// The kind of a notification.
{
	CORVNOTIF_KIND_OTHER = 0,      ///< a notification of a class of a C++ host's own
	CORVNOTIF_KIND_CONTAINER = 1,  ///< a container notification, carrying a corvnotif_container
	CORVNOTIF_KIND_FILE = 2,       ///< a file notification, carrying a file name
	CORVNOTIF_KIND_NAVIGATION = 3, ///< a navigation notification, carrying an ID
	CORVNOTIF_KIND_SESSION = 4     ///< a session notification, carrying a session name and a state
} corvnotif_kind;

typedef enum corvnotif_session_state
	/// A session's state: the same states, with the same values, as
	/// C_SessionNotification's. The library only carries it.
{
	CORVNOTIF_SESSION_CREATED = 0,   ///< the session exists but is not open yet
	CORVNOTIF_SESSION_OPENED = 1,    ///< the session is open and in use
	CORVNOTIF_SESSION_SUSPENDED = 2, ///< the session is open but put aside
	CORVNOTIF_SESSION_RESUMED = 3,   ///< a suspended session is in use again
	CORVNOTIF_SESSION_CLOSED = 4     ///< the session has ended
} corvnotif_session_state;

typedef enum corvnotif_destination
	/// Where a notification goes.
{
	CORVNOTIF_TO_QUEUE = 0,        ///< the queue: one worker takes it, later, on its own thread
	CORVNOTIF_TO_OBSERVERS = 1     ///< the observer hub: every observer of its kind, now, on the posting thread
} corvnotif_destination;

typedef struct corvnotif_container
	/// A container record: the payload of a container notification.
{
	size_t size;                   ///< sizeof(corvnotif_container), set by the host (see "Structs that grow")
	const char* name;              ///< the container's name
	size_t name_size;              ///< its size in bytes
	int type;                      ///< the container's type
	int global;                    ///< nonzero: the event is global, not a session's
	const char* session_name;      ///< the session's name
	size_t session_name_size;      ///< its size in bytes
} corvnotif_container;

typedef struct corvnotif_notification corvnotif_notification;
	/// A notification handed to a callback. The handle is borrowed: it is
	/// valid during the call that received it and on that call's thread only.
	/// Used at any other time or on another thread, every getter fails with
	/// CORVNOTIF_BAD_ARGUMENT; it never reaches freed memory.

typedef struct corvnotif_worker
	/// A queue worker: three callbacks and the host's pointer that each gets.
	/// The library copies the struct; the callbacks run on the worker's pool
	/// thread, and user must stay valid until post_run has returned.
{
	size_t size;
		///< sizeof(corvnotif_worker), set by the host (see "Structs that grow").
	int (CORVNOTIF_CALL *pre_run)(void* user);
		///< Called once, first. Zero stops the worker before it takes any
		///< notification. Null: the worker goes on.
	int (CORVNOTIF_CALL *process)(void* user, const corvnotif_notification* notification);
		///< Called for each notification this worker takes. Nonzero goes on
		///< with the next one, zero stops this worker. Must not be null.
	void (CORVNOTIF_CALL *post_run)(void* user);
		///< Called once, last, also after a failed pre_run, but not when the
		///< worker is stopped by the process's exit. May be null.
	void* user;
		///< Passed to each callback; the library never reads it.
} corvnotif_worker;

typedef void (CORVNOTIF_CALL *corvnotif_observer_fn)(void* user, const corvnotif_notification* notification);
	/// An observer callback: runs on the posting thread, for every
	/// notification of its kind posted to the observer hub.

typedef struct corvnotif_observer corvnotif_observer;
	/// A registered observer, for corvnotif_remove_observer().

// ---- The library

CORVNOTIF_C_API uint32_t CORVNOTIF_CALL corvnotif_version_number(void);
	/// Returns the version of the loaded library as one number, made as
	/// CORVNOTIF_VERSION_NUMBER is: a host built against 9.11 checks
	/// corvnotif_version_number() >= 9110000. Never fails.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_version(int* major, int* minor, int* patch, int* tweak);
	/// Gives the version of the loaded library, as its four numbers. Each of
	/// the four pointers must point to an int: a null one fails with
	/// CORVNOTIF_BAD_ARGUMENT, and none of the four is written.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_version_text(const char** text);
	/// Gives the version of the loaded library, as text ("9.11.0.0"); static.

CORVNOTIF_C_API const char* CORVNOTIF_CALL corvnotif_last_error(void);
	/// Returns why the calling thread's last call of this library that
	/// returns a status failed, in words, or "" when it succeeded. Never
	/// null. Valid until this thread's next such call.

CORVNOTIF_C_API const char* CORVNOTIF_CALL corvnotif_status_text(corvnotif_status status);
	/// Returns a text that says what status means, in English, static and
	/// never null: "misuse: ..." for CORVNOTIF_MISUSE, say. A value that is
	/// no corvnotif_status gives "not a corvnotif_status". The thread's
	/// last error stays as it was, so that a host may log both in one
	/// statement.

// ---- Posting

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_post_container(corvnotif_destination destination, const corvnotif_container* record);
	/// Posts a container notification carrying a copy of record.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_post_file(corvnotif_destination destination, const char* file_name, size_t file_name_size);
	/// Posts a file notification carrying a copy of file_name.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_post_navigation(corvnotif_destination destination, const char* notif_id, size_t notif_id_size);
	/// Posts a navigation notification carrying a copy of notif_id.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_post_session(corvnotif_destination destination, const char* session_name, size_t session_name_size, corvnotif_session_state state);
	/// Posts a session notification carrying a copy of session_name, and state.

// ---- Workers and End()

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_add_worker(const corvnotif_worker* worker);
	/// Starts a worker with a copy of *worker on a pool thread, counted by the
	/// hub like any other. It runs the hub's worker loop, with its rules and
	/// its diagnostic lines, until End() stops it or a callback returns zero.
	/// Adding the same struct again starts another worker. Fails with
	/// CORVNOTIF_INTERNAL_ERROR when the pool has no thread left (16 busy).
	/// Controlling thread only: called from a callback, or while
	/// corvnotif_end() or another corvnotif_add_worker() runs on another
	/// thread, it fails with CORVNOTIF_MISUSE and starts nothing.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_end(void);
	/// The hub's End(): stops every worker started so far (C and C++), waits
	/// for them however long their callbacks take, then discards what is left
	/// in the queue. The hub stays usable. Controlling thread only: called
	/// from a callback, which would wait for the workers while it keeps its
	/// own running, or while corvnotif_add_worker() or another
	/// corvnotif_end() runs on another thread, it fails with
	/// CORVNOTIF_MISUSE, and posts and discards nothing.

// ---- Observers

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_add_observer(corvnotif_kind kind, corvnotif_observer_fn callback, void* user, corvnotif_observer** observer);
	/// Registers callback for the notifications of kind (any kind but
	/// CORVNOTIF_KIND_OTHER) posted to the observer hub, and gives its handle
	/// in *observer.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_remove_observer(corvnotif_observer* observer);
	/// Unregisters an observer. Once it returns, the callback is not running
	/// on any other thread and is not called again. A callback may remove
	/// itself. A handle removed already is an error. Do not remove, from
	/// another thread, an observer whose callback may be running and calls
	/// back into the observer hub (posts CORVNOTIF_TO_OBSERVERS, adds or
	/// removes observers): the two threads would wait for each other for good.

// ---- Reading a notification, inside a callback. The texts that these give
// are followed by a NUL byte and stay valid while the handle does. Asking a
// notification for another kind's payload is an error.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_get_kind(const corvnotif_notification* notification, corvnotif_kind* kind);
	/// Gives the notification's kind.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_get_name(const corvnotif_notification* notification, const char** name, size_t* name_size);
	/// Gives the notification's name, the same with every compiler: for
	/// each kind the kind's own, "C_ContainerNotification",
	/// "C_FileNotification", "C_SessionNotification", and for a navigation
	/// notification "C_NavigationNotification##" followed by its ID (also
	/// for a C++ host's class derived from one of them); for a
	/// notification of a C++ host's own class (CORVNOTIF_KIND_OTHER), what
	/// its name() gives, which is its compiler's type name unless the
	/// class says otherwise.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_get_container(const corvnotif_notification* notification, corvnotif_container* record);
	/// Gives the record of a container notification, into *record, whose
	/// size the host has set (see "Structs that grow").

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_get_file(const corvnotif_notification* notification, const char** file_name, size_t* file_name_size);
	/// Gives the file name of a file notification.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_get_navigation(const corvnotif_notification* notification, const char** notif_id, size_t* notif_id_size);
	/// Gives the ID of a navigation notification.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_get_session(const corvnotif_notification* notification, const char** session_name, size_t* session_name_size, corvnotif_session_state* state);
	/// Gives the session name and the state of a session notification.

// ---- Diagnostic lines

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_write_line(const char* tag, const char* text, size_t text_size);
	/// Writes one diagnostic line, tagged tag, with text as its one item,
	/// where the library's own lines go. The tag is a NUL-terminated text of
	/// any bytes and any length (it cannot hold a NUL byte), copied, so it
	/// need not outlive the call. A null tag gives the null tag, the one that
	/// the workers' lines of abnormal events carry, written "-"; an empty
	/// tag is a tag of its own, written as two quotation marks; a tag that is
	/// itself "-" stays apart from the null tag. Blanks and control bytes of
	/// the tag are escaped, so a reader takes the line's third field back to
	/// the tag's bytes: docs/DEBUG_STREAM.md says how a line is written.
	/// A tag may be one of the library's own: nothing then tells the line
	/// from the library's.

CORVNOTIF_C_API corvnotif_status CORVNOTIF_CALL corvnotif_lost_lines(uint64_t* count);
	/// Gives how many diagnostic lines the output refused since the process started.

#ifdef __cplusplus
}
#endif

#endif // CORVNOTIF_H_INCLUDED
