//
// CInterfaceTest.cpp
//
// The C interface: every bad input refused with its status and its text,
// borrowed handles that outlive their call, C workers on the hub's own loop,
// C observers, and one hub shared with C++ hosts.
//

#include "CountingNotification.h"
#include "DispatchLines.h"
#include "HubTest.h"
#include "LineCapture.h"
#include "NotificationKinds.h"
#include "ScriptedWorker.h"
#include "Watchdog.h"

#include <C_FileNotification.h>
#include <C_NavigationNotification.h>
#include <C_NotificationCenter.h>
#include <C_SessionNotification.h>
#include <DebugStream.h>
#include <corvnotif.h>

#include <Poco/AutoPtr.h>
#include <Poco/Event.h>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include "ChildWait.h"
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
	class CInterface: public HubTest
	{
	};

	// What a callback read from a notification, as one text per notification.
	std::string describe(const corvnotif_notification* pNotification)
	{
		corvnotif_kind kind = CORVNOTIF_KIND_OTHER;
		if (corvnotif_get_kind(pNotification, &kind) != CORVNOTIF_OK)
			return std::string("get_kind failed: ") + corvnotif_last_error();
		const char* pText = nullptr;
		std::size_t size = 0;
		switch (kind)
		{
		case CORVNOTIF_KIND_CONTAINER:
		{
			corvnotif_container record{};
			record.size = sizeof record;
			if (corvnotif_get_container(pNotification, &record) != CORVNOTIF_OK)
				return corvnotif_last_error();
			return "container " + std::string(record.name, record.name_size) + " " + std::to_string(record.type) + " " + std::to_string(record.global) + " " + std::string(record.session_name, record.session_name_size);
		}
		case CORVNOTIF_KIND_FILE:
			if (corvnotif_get_file(pNotification, &pText, &size) != CORVNOTIF_OK)
				return corvnotif_last_error();
			return "file " + std::string(pText, size);
		case CORVNOTIF_KIND_NAVIGATION:
			if (corvnotif_get_navigation(pNotification, &pText, &size) != CORVNOTIF_OK)
				return corvnotif_last_error();
			return "navigation " + std::string(pText, size);
		case CORVNOTIF_KIND_SESSION:
		{
			corvnotif_session_state state = CORVNOTIF_SESSION_CREATED;
			if (corvnotif_get_session(pNotification, &pText, &size, &state) != CORVNOTIF_OK)
				return corvnotif_last_error();
			return "session " + std::string(pText, size) + " " + std::to_string(state);
		}
		default:
			if (corvnotif_get_name(pNotification, &pText, &size) != CORVNOTIF_OK)
				return corvnotif_last_error();
			return "other " + std::string(pText, size);
		}
	}

	// The C host's side of a worker or an observer: records what its
	// callbacks saw and answers as the test tells it.
	struct Callbacks
	{
		int preRunAnswer = 1;
		std::function<int(const corvnotif_notification*)> onProcess; // answers 1 when empty

		std::mutex mutex;
		std::condition_variable changed;
		std::vector<std::string> seen; // guarded by mutex
		int postRuns = 0; // guarded by mutex

		static int CORVNOTIF_CALL PreRun(void* pUser)
		{
			return static_cast<Callbacks*>(pUser)->preRunAnswer;
		}

		static int CORVNOTIF_CALL Process(void* pUser, const corvnotif_notification* pNotification)
		{
			Callbacks& self = *static_cast<Callbacks*>(pUser);
			const int answer = self.onProcess ? self.onProcess(pNotification) : 1;
			self.record(describe(pNotification));
			return answer;
		}

		static void CORVNOTIF_CALL PostRun(void* pUser)
		{
			Callbacks& self = *static_cast<Callbacks*>(pUser);
			const std::lock_guard<std::mutex> lock(self.mutex);
			++self.postRuns;
			self.changed.notify_all();
		}

		static void CORVNOTIF_CALL Observe(void* pUser, const corvnotif_notification* pNotification)
		{
			static_cast<Callbacks*>(pUser)->record(describe(pNotification));
		}

		corvnotif_worker Worker()
		{
			return corvnotif_worker{sizeof(corvnotif_worker), &PreRun, &Process, &PostRun, this};
		}

		void record(const std::string& text)
		{
			const std::lock_guard<std::mutex> lock(mutex);
			seen.push_back(text);
			changed.notify_all();
		}

		bool WaitFor(std::size_t count, int postRunCount = 0)
		{
			std::unique_lock<std::mutex> lock(mutex);
			return changed.wait_for(lock, kShortWait,
				[&] { return seen.size() >= count && postRuns >= postRunCount; });
		}

		std::vector<std::string> Seen()
		{
			const std::lock_guard<std::mutex> lock(mutex);
			return seen;
		}
	};

	// A pointer whose text runs past the end of the address space.
	const char* const kEndOfMemory = reinterpret_cast<const char*>(UINTPTR_MAX - 4);
	const std::size_t kWrapping = 16;

	const corvnotif_container kRecord = {sizeof(corvnotif_container), "c", 1, 3, 0, "s", 1};

	corvnotif_container recordWith(std::function<void(corvnotif_container&)> change)
	{
		corvnotif_container record = kRecord;
		change(record);
		return record;
	}

	int CORVNOTIF_CALL acceptAll(void*, const corvnotif_notification*)
	{
		return 1;
	}

	void CORVNOTIF_CALL ignore(void*, const corvnotif_notification*)
	{
	}

	const corvnotif_notification* const kNeverLent = reinterpret_cast<const corvnotif_notification*>(UINTPTR_MAX);

	// A struct as a host built with a newer header passes it: this
	// version's fields, then fields that this library does not know.
	template <class Struct>
	struct Newer
	{
		Struct known;
		unsigned char more[16];
	};

	template <class Struct>
	Newer<Struct> newer(const Struct& known, unsigned char moreByte)
	{
		Newer<Struct> made;
		std::memset(&made, 0, sizeof made);
		made.known = known;
		made.known.size = sizeof made;
		made.more[15] = moreByte;
		return made;
	}

	corvnotif_worker workerOfSize(std::size_t size)
	{
		corvnotif_worker worker = {size, nullptr, &acceptAll, nullptr, nullptr};
		return worker;
	}
}

TEST_F(CInterface, BadInputsAreRefusedWithTheirStatusAndTextAndPostNothing)
{
	const corvnotif_worker noProcess = {sizeof(corvnotif_worker), nullptr, nullptr, nullptr, nullptr};
	corvnotif_observer* pObserver = nullptr;
	const char* pText = nullptr;
	std::size_t size = 0;
	corvnotif_kind kind;
	corvnotif_container record = kRecord;
	corvnotif_session_state state;
	std::uint64_t count;
	int number;

	struct Case
	{
		const char* what;
		std::function<corvnotif_status()> call;
		corvnotif_status status;
		std::string text;
	};
	const Case cases[] = {
		{"null file name", [] { return corvnotif_post_file(CORVNOTIF_TO_QUEUE, nullptr, 0); },
			CORVNOTIF_BAD_ARGUMENT, "file_name is a null pointer"},
		{"file name past the end of memory", [] { return corvnotif_post_file(CORVNOTIF_TO_QUEUE, kEndOfMemory, kWrapping); },
			CORVNOTIF_BAD_ARGUMENT, "file_name_size overflows the address space"},
		{"file name size just short of SIZE_MAX", [] { return corvnotif_post_file(CORVNOTIF_TO_QUEUE, "f", SIZE_MAX - 1); },
			CORVNOTIF_BAD_ARGUMENT, "file_name_size overflows the address space"},
		// Runs past the end of the address space only from a high address,
		// and is larger than any object may be from every address.
		{"file name size just above PTRDIFF_MAX", [] { return corvnotif_post_file(CORVNOTIF_TO_QUEUE, "f", static_cast<std::size_t>(PTRDIFF_MAX) + 1); },
			CORVNOTIF_BAD_ARGUMENT, "file_name_size overflows the address space"},
		{"file name longer than any string", [] { return corvnotif_post_file(CORVNOTIF_TO_QUEUE, "f", std::string().max_size() + 1); },
			CORVNOTIF_OUT_OF_MEMORY, "posting a file notification: out of memory: larger than the library can hold"},
		{"unknown destination", [] { return corvnotif_post_file(static_cast<corvnotif_destination>(2), "f", 1); },
			CORVNOTIF_BAD_ARGUMENT, "destination is neither CORVNOTIF_TO_QUEUE nor CORVNOTIF_TO_OBSERVERS"},
		{"negative destination", [] { return corvnotif_post_navigation(static_cast<corvnotif_destination>(-1), "n", 1); },
			CORVNOTIF_BAD_ARGUMENT, "destination is neither CORVNOTIF_TO_QUEUE nor CORVNOTIF_TO_OBSERVERS"},
		{"null navigation ID", [] { return corvnotif_post_navigation(CORVNOTIF_TO_OBSERVERS, nullptr, CORVNOTIF_NUL_TERMINATED); },
			CORVNOTIF_BAD_ARGUMENT, "notif_id is a null pointer"},
		{"null session name", [] { return corvnotif_post_session(CORVNOTIF_TO_QUEUE, nullptr, 0, CORVNOTIF_SESSION_OPENED); },
			CORVNOTIF_BAD_ARGUMENT, "session_name is a null pointer"},
		{"session state past the last", [] { return corvnotif_post_session(CORVNOTIF_TO_QUEUE, "s", 1, static_cast<corvnotif_session_state>(5)); },
			CORVNOTIF_BAD_ARGUMENT, "state is not a corvnotif_session_state"},
		{"negative session state", [] { return corvnotif_post_session(CORVNOTIF_TO_QUEUE, "s", 1, static_cast<corvnotif_session_state>(-1)); },
			CORVNOTIF_BAD_ARGUMENT, "state is not a corvnotif_session_state"},
		{"null container record", [] { return corvnotif_post_container(CORVNOTIF_TO_QUEUE, nullptr); },
			CORVNOTIF_BAD_ARGUMENT, "record is a null pointer"},
		{"null container name", [] { const corvnotif_container r = recordWith([](corvnotif_container& c) { c.name = nullptr; });
			return corvnotif_post_container(CORVNOTIF_TO_QUEUE, &r); },
			CORVNOTIF_BAD_ARGUMENT, "record->name is a null pointer"},
		{"container session name past the end of memory", [] { const corvnotif_container r = recordWith([](corvnotif_container& c) {
			c.session_name = kEndOfMemory; c.session_name_size = kWrapping; });
			return corvnotif_post_container(CORVNOTIF_TO_QUEUE, &r); },
			CORVNOTIF_BAD_ARGUMENT, "record->session_name_size overflows the address space"},
		{"null worker", [] { return corvnotif_add_worker(nullptr); },
			CORVNOTIF_BAD_ARGUMENT, "worker is a null pointer"},
		{"worker whose size is not set", [] { const corvnotif_worker w = workerOfSize(0); return corvnotif_add_worker(&w); },
			CORVNOTIF_BAD_ARGUMENT, "worker->size is smaller than a corvnotif_worker: set it to sizeof(corvnotif_worker)"},
		{"worker a byte short", [] { const corvnotif_worker w = workerOfSize(sizeof w - 1); return corvnotif_add_worker(&w); },
			CORVNOTIF_BAD_ARGUMENT, "worker->size is smaller than a corvnotif_worker: set it to sizeof(corvnotif_worker)"},
		{"worker larger than any version", [] { const corvnotif_worker w = workerOfSize(CORVNOTIF_LARGEST_STRUCT + 1); return corvnotif_add_worker(&w); },
			CORVNOTIF_BAD_ARGUMENT, "worker->size is larger than any corvnotif_worker (CORVNOTIF_LARGEST_STRUCT)"},
		{"worker whose size is SIZE_MAX", [] { const corvnotif_worker w = workerOfSize(SIZE_MAX); return corvnotif_add_worker(&w); },
			CORVNOTIF_BAD_ARGUMENT, "worker->size is larger than any corvnotif_worker (CORVNOTIF_LARGEST_STRUCT)"},
		{"worker of a newer version with a newer field set", [] { const auto w = newer(workerOfSize(0), 1); return corvnotif_add_worker(&w.known); },
			CORVNOTIF_BAD_ARGUMENT, "worker has fields past this library's corvnotif_worker that are not zero: the host's header is newer than the library"},
		{"container record whose size is not set", [] { const corvnotif_container r = recordWith([](corvnotif_container& c) { c.size = 0; });
			return corvnotif_post_container(CORVNOTIF_TO_QUEUE, &r); },
			CORVNOTIF_BAD_ARGUMENT, "record->size is smaller than a corvnotif_container: set it to sizeof(corvnotif_container)"},
		{"container record of a newer version with a newer field set", [] { const auto r = newer(kRecord, 0x80);
			return corvnotif_post_container(CORVNOTIF_TO_OBSERVERS, &r.known); },
			CORVNOTIF_BAD_ARGUMENT, "record has fields past this library's corvnotif_container that are not zero: the host's header is newer than the library"},
		{"worker without process", [&] { return corvnotif_add_worker(&noProcess); },
			CORVNOTIF_BAD_ARGUMENT, "worker->process is a null pointer"},
		{"observer of no kind", [&] { return corvnotif_add_observer(CORVNOTIF_KIND_OTHER, &ignore, nullptr, &pObserver); },
			CORVNOTIF_BAD_ARGUMENT, "kind is not one of the four kinds of notification"},
		{"observer of an unknown kind", [&] { return corvnotif_add_observer(NotificationKinds::FirstUnused(), &ignore, nullptr, &pObserver); },
			CORVNOTIF_BAD_ARGUMENT, "kind is not one of the four kinds of notification"},
		{"observer without callback", [&] { return corvnotif_add_observer(CORVNOTIF_KIND_FILE, nullptr, nullptr, &pObserver); },
			CORVNOTIF_BAD_ARGUMENT, "callback is a null pointer"},
		{"observer without handle", [] { return corvnotif_add_observer(CORVNOTIF_KIND_FILE, &ignore, nullptr, nullptr); },
			CORVNOTIF_BAD_ARGUMENT, "observer is a null pointer"},
		{"removing a null observer", [] { return corvnotif_remove_observer(nullptr); },
			CORVNOTIF_BAD_ARGUMENT, "observer is a null pointer"},
		{"removing an observer never added", [] { return corvnotif_remove_observer(reinterpret_cast<corvnotif_observer*>(0x1234)); },
			CORVNOTIF_BAD_ARGUMENT, "observer is not a registered observer: it was removed already, or never added"},
		{"reading a null handle", [&] { return corvnotif_get_kind(nullptr, &kind); },
			CORVNOTIF_BAD_ARGUMENT, "notification is a null pointer"},
		{"reading a handle never lent", [&] { return corvnotif_get_file(kNeverLent, &pText, &size); },
			CORVNOTIF_BAD_ARGUMENT, "notification is not a live handle: a handle is valid only during the callback that received it, on that callback's thread"},
		{"reading a record outside a callback", [&] { return corvnotif_get_container(kNeverLent, &record); },
			CORVNOTIF_BAD_ARGUMENT, "notification is not a live handle: a handle is valid only during the callback that received it, on that callback's thread"},
		{"reading a session outside a callback", [&] { return corvnotif_get_session(kNeverLent, &pText, &size, &state); },
			CORVNOTIF_BAD_ARGUMENT, "notification is not a live handle: a handle is valid only during the callback that received it, on that callback's thread"},
		{"null line text", [] { return corvnotif_write_line("t", nullptr, 0); },
			CORVNOTIF_BAD_ARGUMENT, "text is a null pointer"},
		{"line text past the end of memory", [] { return corvnotif_write_line(nullptr, kEndOfMemory, kWrapping); },
			CORVNOTIF_BAD_ARGUMENT, "text_size overflows the address space"},
		{"line text longer than any string", [] { return corvnotif_write_line("t", "l", std::string().max_size() + 1); },
			CORVNOTIF_OUT_OF_MEMORY, "writing a diagnostic line: out of memory: larger than the library can hold"},
		{"null lost-line count", [] { return corvnotif_lost_lines(nullptr); },
			CORVNOTIF_BAD_ARGUMENT, "count is a null pointer"},
		{"null version number", [&] { return corvnotif_version(&number, &number, nullptr, &number); },
			CORVNOTIF_BAD_ARGUMENT, "major, minor, patch and tweak must all point to an int"},
		{"null version text", [] { return corvnotif_version_text(nullptr); },
			CORVNOTIF_BAD_ARGUMENT, "text is a null pointer"},
	};

	LineCapture lines;
	for (const Case& c: cases)
	{
		// A success first, so that each text is seen to be this call's.
		ASSERT_EQ(corvnotif_lost_lines(&count), CORVNOTIF_OK);
		ASSERT_STREQ(corvnotif_last_error(), "");
		EXPECT_EQ(c.call(), c.status) << c.what;
		EXPECT_EQ(corvnotif_last_error(), c.text) << c.what;
	}
	EXPECT_EQ(Hub().GetNotificationQueue().size(), 0) << "a refused call posted something";
	EXPECT_TRUE(lines.Lines().empty()) << "a refused call wrote a line";
}

TEST_F(CInterface, HandleKeptPastItsCallOrPassedToAnotherThreadIsRefused)
{
	Callbacks worker;
	const corvnotif_notification* pKept = nullptr;
	std::string otherThread;
	std::string wrongKind;
	std::string staleOnItsThread;
	worker.onProcess = [&](const corvnotif_notification* pNotification) {
		if (pKept)
		{
			// The first call's handle, in the second call, on the same thread.
			corvnotif_kind kind;
			corvnotif_get_kind(pKept, &kind);
			staleOnItsThread = corvnotif_last_error();
			return 1;
		}
		pKept = pNotification;
		std::thread([&] {
			const char* pText = nullptr;
			std::size_t size = 0;
			corvnotif_get_file(pNotification, &pText, &size);
			otherThread = corvnotif_last_error();
		}).join();
		corvnotif_session_state state;
		const char* pText = nullptr;
		std::size_t size = 0;
		corvnotif_get_session(pNotification, &pText, &size, &state);
		wrongKind = corvnotif_last_error();
		return 1;
	};
	const corvnotif_worker callbacks = worker.Worker();
	ASSERT_EQ(corvnotif_add_worker(&callbacks), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, "kept.txt", CORVNOTIF_NUL_TERMINATED), CORVNOTIF_OK);
	ASSERT_TRUE(worker.WaitFor(1));

	const std::string notLive = "notification is not a live handle: a handle is valid only during the callback "
								"that received it, on that callback's thread";
	EXPECT_EQ(otherThread, notLive);
	EXPECT_EQ(wrongKind, "corvnotif_get_session needs a session notification, and this is a file notification");
	EXPECT_EQ(worker.Seen(), std::vector<std::string>{"file kept.txt"});

	corvnotif_kind kind;
	EXPECT_EQ(corvnotif_get_kind(pKept, &kind), CORVNOTIF_BAD_ARGUMENT);
	EXPECT_EQ(corvnotif_last_error(), notLive);

	// While the next notification is lent on the same thread, the old
	// handle still names nothing.
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, "next.txt", CORVNOTIF_NUL_TERMINATED), CORVNOTIF_OK);
	ASSERT_TRUE(worker.WaitFor(2));
	EXPECT_EQ(staleOnItsThread, notLive);
	End();
}

TEST_F(CInterface, CWorkersReceiveEveryKindWithItsPayloadBytesAndShareTheQueueWithCpp)
{
	// Any nonzero answer goes on, as the header promises, not only 1; any
	// nonzero global flag is set.
	Callbacks worker;
	worker.preRunAnswer = -1;
	worker.onProcess = [](const corvnotif_notification*) { return 2; };
	const corvnotif_worker callbacks = worker.Worker();
	ASSERT_EQ(corvnotif_add_worker(&callbacks), CORVNOTIF_OK);

	const std::string withNul("a\0b", 3);
	const corvnotif_container record = {sizeof(corvnotif_container), "boxes", CORVNOTIF_NUL_TERMINATED, -7, 2, withNul.data(), withNul.size()};
	ASSERT_EQ(corvnotif_post_container(CORVNOTIF_TO_QUEUE, &record), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, "", 0), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_navigation(CORVNOTIF_TO_QUEUE, "nav-1", 5), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_session(CORVNOTIF_TO_QUEUE, "s1", 2, CORVNOTIF_SESSION_CLOSED), CORVNOTIF_OK);
	// Posted by a C++ host: the C worker reads it too, and one of a class of
	// the host's own shows as another kind, with its name.
	Hub().PostQueueNotification(new C_SessionNotification("cpp", C_SessionNotification::SESSION_SUSPENDED));
	Poco::AutoPtr<CountingNotification> pOwn(new CountingNotification);
	const std::string ownName = pOwn->name();
	Hub().PostQueueNotification(pOwn.duplicate());
	pOwn = nullptr;
	ASSERT_TRUE(worker.WaitFor(6));

	const std::vector<std::string> expected = {
		"container boxes -7 1 " + withNul,
		"file ",
		"navigation nav-1",
		"session s1 4",
		"session cpp 2",
		"other " + ownName,
	};
	EXPECT_EQ(worker.Seen(), expected);
	End();
	EXPECT_EQ(Destroyed(), 1) << "the C++ host's notification was not released once";

	// And the other way: a C++ worker takes what C posts.
	ScriptedWorker cppWorker([](Poco::Notification* p) {
		auto* pFile = dynamic_cast<C_FileNotification*>(p);
		return pFile && pFile->GetFileName() == "from C";
	});
	Hub().AddQueueWorker(cppWorker);
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, "from C", CORVNOTIF_NUL_TERMINATED), CORVNOTIF_OK);
	ASSERT_TRUE(cppWorker.WaitForHandlerCalls(1));
	End();
	EXPECT_EQ(cppWorker.PostRuns(), 1);
}

TEST_F(CInterface, CWorkerStopsAndWritesItsLinesAsTheHubsLoopDoes)
{
	struct Case
	{
		const char* what;
		int preRunAnswer;
		int processAnswer;
		const std::string& line;
		bool bNullTag;
		std::size_t handled;
	};
	const Case cases[] = {
		{"pre_run answers 0", 0, 1, DispatchLines::kPreRunFailed, true, 0},
		{"process answers 0", 1, 0, DispatchLines::kForceStop, true, 1},
		{"End() stops it", 1, 1, DispatchLines::kQuit, false, 1},
	};
	for (const Case& c: cases)
	{
		LineCapture lines;
		Callbacks worker;
		worker.preRunAnswer = c.preRunAnswer;
		worker.onProcess = [&](const corvnotif_notification*) { return c.processAnswer; };
		const corvnotif_worker callbacks = worker.Worker();
		ASSERT_EQ(corvnotif_add_worker(&callbacks), CORVNOTIF_OK) << c.what;
		ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, "f", 1), CORVNOTIF_OK) << c.what;
		if (c.handled > 0)
		{
			ASSERT_TRUE(worker.WaitFor(c.handled)) << c.what;
		}
		if (c.line != DispatchLines::kQuit)
		{
			ASSERT_TRUE(worker.WaitFor(c.handled, 1)) << c.what << ": post_run was not called";
		}
		corvnotif_status ended = CORVNOTIF_INTERNAL_ERROR;
		{
			const Watchdog watchdog(std::string("corvnotif_end() to stop the worker: ") + c.what, kShortWait);
			ended = corvnotif_end();
		}
		ASSERT_EQ(ended, CORVNOTIF_OK) << c.what;

		EXPECT_EQ(worker.Seen().size(), c.handled) << c.what;
		EXPECT_EQ(worker.postRuns, 1) << c.what;
		int found = 0;
		for (const CapturedLine& line: lines.Lines())
		{
			if (line.items == c.line)
			{
				++found;
				EXPECT_EQ(line.bNullTag, c.bNullTag) << c.what;
			}
		}
		EXPECT_GE(found, 1) << c.what << ": no line " << c.line;
		EXPECT_EQ(lines.Count(DispatchLines::kEndDone), 1) << c.what << ": corvnotif_end() is not End()";
	}
}

TEST_F(CInterface, ObserversGetTheirKindOnlyUntilRemovedAndMayRemoveThemselves)
{
	// An observer handle and a notification handle are never taken for
	// each other: this one, the first, tries to remove itself with the
	// notification's handle.
	struct Confused
	{
		corvnotif_observer* pSelf = nullptr;
		corvnotif_status removed = CORVNOTIF_OK;
	} confused;
	ASSERT_EQ(corvnotif_add_observer(
				  CORVNOTIF_KIND_FILE, [](void* pUser, const corvnotif_notification* pNotification) {
					  Confused& c = *static_cast<Confused*>(pUser);
					  c.removed = corvnotif_remove_observer(reinterpret_cast<corvnotif_observer*>(const_cast<corvnotif_notification*>(pNotification)));
				  },
				  &confused, &confused.pSelf),
		CORVNOTIF_OK);

	Callbacks files;
	Callbacks sessions;
	corvnotif_observer* pFiles = nullptr;
	corvnotif_observer* pSessions = nullptr;
	ASSERT_EQ(corvnotif_add_observer(CORVNOTIF_KIND_FILE, &Callbacks::Observe, &files, &pFiles), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_add_observer(CORVNOTIF_KIND_SESSION, &Callbacks::Observe, &sessions, &pSessions), CORVNOTIF_OK);

	// Synchronous: seen before the post returns; the queue is not involved.
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "o.txt", 5), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_session(CORVNOTIF_TO_OBSERVERS, "s", 1, CORVNOTIF_SESSION_OPENED), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_navigation(CORVNOTIF_TO_OBSERVERS, "n", 1), CORVNOTIF_OK);
	EXPECT_EQ(files.Seen(), std::vector<std::string>{"file o.txt"});
	EXPECT_EQ(sessions.Seen(), std::vector<std::string>{"session s 1"});
	EXPECT_EQ(Hub().GetNotificationQueue().size(), 0);
	EXPECT_EQ(confused.removed, CORVNOTIF_BAD_ARGUMENT) << "a notification's handle removed an observer";
	EXPECT_EQ(corvnotif_remove_observer(confused.pSelf), CORVNOTIF_OK);

	// A C++ host's post reaches the C observer.
	Hub().GetNotificationCenter().postNotification(new C_FileNotification("cpp.txt"));
	EXPECT_EQ(files.Seen().size(), 2u);

	ASSERT_EQ(corvnotif_remove_observer(pFiles), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "late.txt", 8), CORVNOTIF_OK);
	EXPECT_EQ(files.Seen().size(), 2u) << "a removed observer was called";
	EXPECT_EQ(corvnotif_remove_observer(pFiles), CORVNOTIF_BAD_ARGUMENT);
	EXPECT_STREQ(corvnotif_last_error(), "observer is not a registered observer: it was removed already, or never added");

	// An observer that removes itself from its own callback.
	struct SelfRemoving
	{
		corvnotif_observer* pSelf = nullptr;
		int calls = 0;
		corvnotif_status removed = CORVNOTIF_INTERNAL_ERROR;
	} self;
	ASSERT_EQ(corvnotif_add_observer(
				  CORVNOTIF_KIND_SESSION, [](void* pUser, const corvnotif_notification*) {
					  SelfRemoving& s = *static_cast<SelfRemoving*>(pUser);
					  ++s.calls;
					  s.removed = corvnotif_remove_observer(s.pSelf);
				  },
				  &self, &self.pSelf),
		CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_session(CORVNOTIF_TO_OBSERVERS, "x", 1, CORVNOTIF_SESSION_CLOSED), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_session(CORVNOTIF_TO_OBSERVERS, "y", 1, CORVNOTIF_SESSION_CLOSED), CORVNOTIF_OK);
	EXPECT_EQ(self.calls, 1);
	EXPECT_EQ(self.removed, CORVNOTIF_OK);
	EXPECT_EQ(sessions.Seen().size(), 3u);
	EXPECT_EQ(corvnotif_remove_observer(pSessions), CORVNOTIF_OK);
}

TEST_F(CInterface, WorkerBeyondThePoolsSixteenThreadsFailsWithItsText)
{
	Poco::Event release;
	Callbacks blocked;
	blocked.onProcess = [&](const corvnotif_notification*) {
		release.tryWait(kShortWait.count());
		return 1;
	};
	const corvnotif_worker callbacks = blocked.Worker();
	int started = 0;
	while (started < 16 && corvnotif_add_worker(&callbacks) == CORVNOTIF_OK)
		++started;
	ASSERT_EQ(started, 16) << corvnotif_last_error();
	const corvnotif_worker idle = {sizeof(corvnotif_worker), nullptr, &acceptAll, nullptr, nullptr};
	EXPECT_EQ(corvnotif_add_worker(&idle), CORVNOTIF_INTERNAL_ERROR);
	EXPECT_STREQ(corvnotif_last_error(), "adding a worker: no thread available: the hub's pool already runs 16 workers");

	release.set();
	End();
	EXPECT_EQ(blocked.postRuns, 16);
}

TEST_F(CInterface, LinesGoWhereTheLibrarysGoAndTheVersionIsTheProducts)
{
	// The tag reaches the line as its bytes: the null tag, the empty one and
	// a tag that reads "-" stay three tags.
	const struct
	{
		const char* pTag;
		bool bNullTag;
	} tags[] = {{"host.c", false}, {nullptr, true}, {"", false}, {"-", false}, {"a b\tc\\x", false}};
	LineCapture lines;
	const std::string text("x\0y", 3);
	for (const auto& t: tags)
		ASSERT_EQ(corvnotif_write_line(t.pTag, text.data(), text.size()), CORVNOTIF_OK);
	const std::vector<CapturedLine> written = lines.Lines();
	ASSERT_EQ(written.size(), std::size(tags));
	for (std::size_t i = 0; i < written.size(); ++i)
	{
		EXPECT_EQ(written[i].bNullTag, tags[i].bNullTag) << i;
		EXPECT_EQ(written[i].tag, tags[i].pTag ? tags[i].pTag : "") << i;
		EXPECT_EQ(written[i].items, text) << i;
	}

	std::uint64_t lost = 1234;
	ASSERT_EQ(corvnotif_lost_lines(&lost), CORVNOTIF_OK);
	EXPECT_EQ(lost, DebugStream::LostLines());

	int version[4] = {-1, -1, -1, -1};
	const char* pText = nullptr;
	ASSERT_EQ(corvnotif_version(&version[0], &version[1], &version[2], &version[3]), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_version_text(&pText), CORVNOTIF_OK);
	EXPECT_EQ(std::vector<int>(version, version + 4), (std::vector<int>{9, 11, 0, 0}));
	EXPECT_STREQ(pText, "9.11.0.0");
	EXPECT_EQ(corvnotif_version_number(), 9110000u);
	EXPECT_EQ(corvnotif_version_number(), static_cast<std::uint32_t>(CORVNOTIF_VERSION_NUMBER));
	EXPECT_STREQ(corvnotif_last_error(), "") << "corvnotif_version_number changed the last error";

	// A null among the four writes none of the others.
	for (int null = 0; null < 4; ++null)
	{
		int given[4] = {-1, -1, -1, -1};
		int* pointers[4] = {&given[0], &given[1], &given[2], &given[3]};
		pointers[null] = nullptr;
		EXPECT_EQ(corvnotif_version(pointers[0], pointers[1], pointers[2], pointers[3]), CORVNOTIF_BAD_ARGUMENT) << null;
		EXPECT_EQ(std::vector<int>(given, given + 4), (std::vector<int>{-1, -1, -1, -1})) << null;
	}
}

TEST_F(CInterface, RemovingAnObserverWaitsForItsCallbackOnAnotherThread)
{
	struct Blocking
	{
		Poco::Event entered;
		Poco::Event release;
		std::atomic<bool> finished{false};
	} blocking;
	corvnotif_observer* pObserver = nullptr;
	ASSERT_EQ(corvnotif_add_observer(
				  CORVNOTIF_KIND_FILE, [](void* pUser, const corvnotif_notification*) {
					  Blocking& b = *static_cast<Blocking*>(pUser);
					  b.entered.set();
					  b.release.tryWait(kShortWait.count());
					  b.finished = true;
				  },
				  &blocking, &pObserver),
		CORVNOTIF_OK);

	std::thread poster([] { corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "f", 1); });
	ASSERT_TRUE(blocking.entered.tryWait(kShortWait.count()));
	std::promise<bool> finishedWhenRemoved;
	std::future<bool> removed = finishedWhenRemoved.get_future();
	std::thread remover([&] {
		corvnotif_remove_observer(pObserver);
		finishedWhenRemoved.set_value(blocking.finished);
	});
	// A removal that does not wait returns while the callback is still held.
	removed.wait_for(std::chrono::milliseconds(200));
	blocking.release.set();
	const Watchdog watchdog("corvnotif_remove_observer() to return once its callback has", kShortWait);
	EXPECT_TRUE(removed.get()) << "corvnotif_remove_observer() returned while its callback ran on another thread";
	remover.join();
	poster.join();
}

TEST_F(CInterface, ControllingCallsFromACallbackAreMisuseAndPostOrLoseNothing)
{
	// Each callback of a worker and of an observer tries both calls that
	// belong to the controlling thread; every try is refused the same way,
	// and the worker goes on as if none was made.
	struct Tries
	{
		std::mutex mutex;
		std::vector<std::string> results; // guarded by mutex

		void Try(const char* pWhere)
		{
			const corvnotif_worker idle = {sizeof(corvnotif_worker), nullptr, &acceptAll, nullptr, nullptr};
			const corvnotif_status added = corvnotif_add_worker(&idle);
			const std::string addedText = corvnotif_last_error();
			const corvnotif_status ended = corvnotif_end();
			const std::string endedText = corvnotif_last_error();
			const std::lock_guard<std::mutex> lock(mutex);
			results.push_back(std::string(pWhere) + " add_worker " + std::to_string(added) + " " + addedText);
			results.push_back(std::string(pWhere) + " end " + std::to_string(ended) + " " + endedText);
		}
	} tries;
	struct Worker: Callbacks
	{
		Tries* pTries = nullptr;
	} worker;
	worker.pTries = &tries;
	worker.onProcess = [&](const corvnotif_notification*) {
		tries.Try("process");
		return 1;
	};
	const corvnotif_worker callbacks = {sizeof(corvnotif_worker),
		[](void* pUser) {
			static_cast<Worker*>(pUser)->pTries->Try("pre_run");
			return 1;
		},
		&Callbacks::Process,
		[](void* pUser) {
			static_cast<Worker*>(pUser)->pTries->Try("post_run");
			Callbacks::PostRun(pUser);
		},
		&worker};
	corvnotif_observer* pObserver = nullptr;
	ASSERT_EQ(corvnotif_add_observer(
				  CORVNOTIF_KIND_SESSION, [](void* pUser, const corvnotif_notification*) { static_cast<Tries*>(pUser)->Try("observer"); },
				  &tries, &pObserver),
		CORVNOTIF_OK);

	// Both queued before the worker starts: an End() made in the first
	// call would discard the second.
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, "first", CORVNOTIF_NUL_TERMINATED), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, "second", CORVNOTIF_NUL_TERMINATED), CORVNOTIF_OK);
	{
		const Watchdog watchdog("a worker whose callbacks call corvnotif_end", 2 * kShortWait);
		ASSERT_EQ(corvnotif_add_worker(&callbacks), CORVNOTIF_OK);
		ASSERT_TRUE(worker.WaitFor(2)) << "a refused call stopped the worker or lost a notification";
		ASSERT_EQ(corvnotif_post_session(CORVNOTIF_TO_OBSERVERS, "s", 1, CORVNOTIF_SESSION_OPENED), CORVNOTIF_OK);
		ASSERT_EQ(corvnotif_end(), CORVNOTIF_OK);
	}
	EXPECT_EQ(worker.Seen(), (std::vector<std::string>{"file first", "file second"}));
	EXPECT_EQ(worker.postRuns, 1) << "a refused corvnotif_add_worker started a worker";
	EXPECT_EQ(Hub().GetNotificationQueue().size(), 0);
	EXPECT_EQ(corvnotif_remove_observer(pObserver), CORVNOTIF_OK);

	const std::string misuse = std::to_string(CORVNOTIF_MISUSE) + " ";
	const std::string rule = " called from a callback: corvnotif_add_worker and corvnotif_end are called from the "
							 "controlling thread, never from a callback";
	std::vector<std::string> expected;
	for (const char* pWhere: {"pre_run", "process", "process", "observer", "post_run"})
	{
		expected.push_back(std::string(pWhere) + " add_worker " + misuse + "corvnotif_add_worker" + rule);
		expected.push_back(std::string(pWhere) + " end " + misuse + "corvnotif_end" + rule);
	}
	EXPECT_EQ(tries.results, expected);
}

TEST_F(CInterface, EveryStatusHasAStaticTextOfItsOwnThatLeavesTheLastErrorAlone)
{
	const struct
	{
		int value;
		const char* text;
	} cases[] = {
		{CORVNOTIF_OK, "success"},
		{CORVNOTIF_BAD_ARGUMENT, "bad argument: a null pointer, a size that overflows, an unknown value, or a handle that is not live"},
		{CORVNOTIF_OUT_OF_MEMORY, "out of memory"},
		{CORVNOTIF_NOT_RUNNING, "not running: the hub could not be started, or the process is exiting"},
		{CORVNOTIF_INTERNAL_ERROR, "internal error: the hub reported a failure"},
		{CORVNOTIF_MISUSE, "misuse: corvnotif_add_worker and corvnotif_end are called from one controlling thread, one at a time, never from a callback"},
		{-1, "not a corvnotif_status"},
		{CORVNOTIF_MISUSE + 1, "not a corvnotif_status"},
		{INT32_MAX, "not a corvnotif_status"},
		{INT32_MIN, "not a corvnotif_status"},
	};
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, nullptr, 0), CORVNOTIF_BAD_ARGUMENT);
	for (const auto& c: cases)
	{
		const char* const pText = corvnotif_status_text(static_cast<corvnotif_status>(c.value));
		ASSERT_NE(pText, nullptr) << c.value;
		EXPECT_STREQ(pText, c.text) << c.value;
		EXPECT_EQ(pText, corvnotif_status_text(static_cast<corvnotif_status>(c.value))) << "not static: " << c.value;
	}
	EXPECT_STREQ(corvnotif_last_error(), "file_name is a null pointer") << "corvnotif_status_text changed the last error";
}

TEST_F(CInterface, EachKindHasItsValueItsStableNameAndItsWordsAndAHostsOwnClassItsName)
{
	// What an observer reads of the notification it is given: its kind, its
	// name, and the text of a getter of another kind, which refuses it.
	struct Read
	{
		std::function<corvnotif_status(const corvnotif_notification*)> otherKindsGetter;
		std::vector<std::string> seen;

		static void CORVNOTIF_CALL Observe(void* pUser, const corvnotif_notification* pNotification)
		{
			Read& self = *static_cast<Read*>(pUser);
			corvnotif_kind kind = CORVNOTIF_KIND_OTHER;
			const char* pName = nullptr;
			std::size_t size = 0;
			if (corvnotif_get_kind(pNotification, &kind) != CORVNOTIF_OK || corvnotif_get_name(pNotification, &pName, &size) != CORVNOTIF_OK)
			{
				self.seen.push_back(corvnotif_last_error());
				return;
			}
			self.seen.push_back(std::to_string(kind));
			self.seen.push_back(std::string(pName, size) + (pName[size] == '\0' ? "" : " (no NUL)"));
			self.seen.push_back(self.otherKindsGetter(pNotification) == CORVNOTIF_BAD_ARGUMENT ? corvnotif_last_error() : "not refused");
		}
	};
	const char* pText = nullptr;
	std::size_t size = 0;
	corvnotif_container record = kRecord;
	corvnotif_session_state state;
	struct Case
	{
		corvnotif_kind kind;
		std::function<corvnotif_status()> post; // to the observer hub
		std::function<corvnotif_status(const corvnotif_notification*)> otherKindsGetter;
		std::string name;
		std::string refusal;
	};
	const Case cases[] = {
		{CORVNOTIF_KIND_CONTAINER, [] { return corvnotif_post_container(CORVNOTIF_TO_OBSERVERS, &kRecord); },
			[&](const corvnotif_notification* p) { return corvnotif_get_file(p, &pText, &size); },
			"C_ContainerNotification", "corvnotif_get_file needs a file notification, and this is a container notification"},
		{CORVNOTIF_KIND_FILE, [] { return corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "f", 1); },
			[&](const corvnotif_notification* p) { return corvnotif_get_session(p, &pText, &size, &state); },
			"C_FileNotification", "corvnotif_get_session needs a session notification, and this is a file notification"},
		{CORVNOTIF_KIND_NAVIGATION, [] { return corvnotif_post_navigation(CORVNOTIF_TO_OBSERVERS, "nav-1", 5); },
			[&](const corvnotif_notification* p) { return corvnotif_get_container(p, &record); },
			"C_NavigationNotification##nav-1", "corvnotif_get_container needs a container notification, and this is a navigation notification"},
		{CORVNOTIF_KIND_SESSION, [] { return corvnotif_post_session(CORVNOTIF_TO_OBSERVERS, "s", 1, CORVNOTIF_SESSION_OPENED); },
			[&](const corvnotif_notification* p) { return corvnotif_get_navigation(p, &pText, &size); },
			"C_SessionNotification", "corvnotif_get_navigation needs a navigation notification, and this is a session notification"},
	};

	// The cases are the C interface's table of kinds, row for row: a kind
	// added there has its case here.
	std::vector<corvnotif_kind> tableKinds;
	for (const NotificationKinds::Row* pRow = NotificationKinds::begin(); pRow != NotificationKinds::end(); ++pRow)
		tableKinds.push_back(pRow->kind);
	std::vector<corvnotif_kind> caseKinds;
	for (const Case& c: cases)
		caseKinds.push_back(c.kind);
	std::sort(tableKinds.begin(), tableKinds.end());
	std::sort(caseKinds.begin(), caseKinds.end());
	EXPECT_EQ(caseKinds, tableKinds) << "a kind of the table has no case here, or a case no row";

	for (const Case& c: cases)
	{
		Read read{c.otherKindsGetter, {}};
		corvnotif_observer* pObserver = nullptr;
		ASSERT_EQ(corvnotif_add_observer(c.kind, &Read::Observe, &read, &pObserver), CORVNOTIF_OK) << c.name;
		ASSERT_EQ(c.post(), CORVNOTIF_OK) << c.name;
		EXPECT_EQ(corvnotif_remove_observer(pObserver), CORVNOTIF_OK);
		EXPECT_EQ(read.seen, (std::vector<std::string>{std::to_string(c.kind), c.name, c.refusal}));
	}

	// A C++ host's class derived from a kind's is of that kind, with its
	// name, whatever name() it gives itself.
	class OwnNavigation: public C_NavigationNotification
	{
	public:
		OwnNavigation():
			C_NavigationNotification("nav-2")
		{
		}

		std::string name() const override
		{
			return "OwnNavigation";
		}
	};
	Read derived{[&](const corvnotif_notification* p) { return corvnotif_get_file(p, &pText, &size); }, {}};
	corvnotif_observer* pObserver = nullptr;
	ASSERT_EQ(corvnotif_add_observer(CORVNOTIF_KIND_NAVIGATION, &Read::Observe, &derived, &pObserver), CORVNOTIF_OK);
	Hub().GetNotificationCenter().postNotification(new OwnNavigation);
	EXPECT_EQ(corvnotif_remove_observer(pObserver), CORVNOTIF_OK);
	const std::string derivedRefusal = "corvnotif_get_file needs a file notification, and this is a navigation notification";
	EXPECT_EQ(derived.seen, (std::vector<std::string>{std::to_string(CORVNOTIF_KIND_NAVIGATION), "C_NavigationNotification##nav-2", derivedRefusal}));

	// A class of a C++ host's own keeps the name it gives itself.
	Callbacks worker;
	std::string ownRefusal;
	worker.onProcess = [&](const corvnotif_notification* pNotification) {
		corvnotif_get_file(pNotification, &pText, &size);
		ownRefusal = corvnotif_last_error();
		return 1;
	};
	const corvnotif_worker callbacks = worker.Worker();
	ASSERT_EQ(corvnotif_add_worker(&callbacks), CORVNOTIF_OK);
	Poco::AutoPtr<CountingNotification> pOwn(new CountingNotification);
	const std::string ownName = pOwn->name();
	Hub().PostQueueNotification(pOwn.duplicate());
	ASSERT_TRUE(worker.WaitFor(1));
	EXPECT_EQ(worker.Seen(), std::vector<std::string>{"other " + ownName});
	EXPECT_EQ(ownRefusal, "corvnotif_get_file needs a file notification, and this is a notification of another class");
	End();
}

TEST_F(CInterface, AHostsClassOfTwoKindsIsReadAsTheKindItIsOfWhicheverBaseItIsPostedAs)
{
	// Posted as its session base, an object whose file or navigation base
	// comes first in the order of the kinds is read through that base, not
	// through the one the observer was handed.
	class FileAndSession: public C_FileNotification, public C_SessionNotification
	{
	public:
		FileAndSession():
			C_FileNotification("the-file"),
			C_SessionNotification("the-session", C_SessionNotification::SESSION_OPENED)
		{
		}
	};
	class NavigationAndSession: public C_NavigationNotification, public C_SessionNotification
	{
	public:
		NavigationAndSession():
			C_NavigationNotification("nav-3"),
			C_SessionNotification("the-session", C_SessionNotification::SESSION_OPENED)
		{
		}
	};
	struct Case
	{
		corvnotif_kind kind;
		Poco::Notification* pPosted; // the object's session base
		corvnotif_status (*get)(const corvnotif_notification*, const char**, std::size_t*);
		std::vector<std::string> expected; // name, then what the kind's getter gives
	};
	const Case cases[] = {
		{CORVNOTIF_KIND_FILE, static_cast<C_SessionNotification*>(new FileAndSession), &corvnotif_get_file,
			{"C_FileNotification", "the-file"}},
		{CORVNOTIF_KIND_NAVIGATION, static_cast<C_SessionNotification*>(new NavigationAndSession), &corvnotif_get_navigation,
			{"C_NavigationNotification##nav-3", "nav-3"}},
	};
	for (const Case& c: cases)
	{
		struct Read
		{
			const Case& c;
			std::vector<std::string> seen;

			static void CORVNOTIF_CALL Observe(void* pUser, const corvnotif_notification* pNotification)
			{
				Read& self = *static_cast<Read*>(pUser);
				const char* pText = nullptr;
				std::size_t size = 0;
				if (corvnotif_get_name(pNotification, &pText, &size) == CORVNOTIF_OK)
					self.seen.emplace_back(pText, size);
				if (self.c.get(pNotification, &pText, &size) == CORVNOTIF_OK)
					self.seen.emplace_back(pText, size);
				else
					self.seen.emplace_back(corvnotif_last_error());
			}
		} read{c, {}};
		corvnotif_observer* pObserver = nullptr;
		ASSERT_EQ(corvnotif_add_observer(c.kind, &Read::Observe, &read, &pObserver), CORVNOTIF_OK);
		Hub().GetNotificationCenter().postNotification(c.pPosted);
		EXPECT_EQ(corvnotif_remove_observer(pObserver), CORVNOTIF_OK);
		EXPECT_EQ(read.seen, c.expected);
	}
}

TEST_F(CInterface, StructsOfANewerHeaderAreTakenWhenTheirNewerFieldsAreUnset)
{
	// The worker and the record that it posts come from a newer header with
	// the newer fields left zero; the record it reads back is a newer one
	// too, whose size stops short of its last bytes.
	struct Read
	{
		Newer<corvnotif_container> record;
		std::string texts; // copied while the handle is live
		corvnotif_status tooSmall = CORVNOTIF_OK;
		corvnotif_container untouched;
	} read;
	Callbacks worker;
	worker.onProcess = [&](const corvnotif_notification* pNotification) {
		std::memset(&read.record, 0xAB, sizeof read.record);
		read.record.known.size = sizeof read.record - 8;
		corvnotif_get_container(pNotification, &read.record.known);
		const corvnotif_container& got = read.record.known;
		read.texts = std::string(got.name, got.name_size) + " " + std::string(got.session_name, got.session_name_size);
		std::memset(&read.untouched, 0xCD, sizeof read.untouched);
		read.untouched.size = sizeof read.untouched - 1;
		read.tooSmall = corvnotif_get_container(pNotification, &read.untouched);
		return 1;
	};
	const auto callbacks = newer(worker.Worker(), 0);
	ASSERT_EQ(corvnotif_add_worker(&callbacks.known), CORVNOTIF_OK) << corvnotif_last_error();
	const corvnotif_container record = {sizeof record, "name", 4, 5, 1, "session!", 8};
	const auto posted = newer(record, 0);
	ASSERT_EQ(corvnotif_post_container(CORVNOTIF_TO_QUEUE, &posted.known), CORVNOTIF_OK) << corvnotif_last_error();
	ASSERT_TRUE(worker.WaitFor(1));
	End();

	EXPECT_EQ(worker.Seen(), std::vector<std::string>{"container name 5 1 session!"});
	EXPECT_EQ(read.record.known.size, sizeof read.record - 8) << "the library changed the size";
	EXPECT_EQ(read.texts, "name session!");
	for (std::size_t i = 0; i < sizeof read.record.more; ++i)
		EXPECT_EQ(read.record.more[i], i < 8 ? 0 : 0xAB) << "byte " << i << " past this version's record";
	EXPECT_EQ(read.tooSmall, CORVNOTIF_BAD_ARGUMENT);
	const unsigned char* const pUntouched = reinterpret_cast<const unsigned char*>(&read.untouched);
	for (std::size_t i = sizeof read.untouched.size; i < sizeof read.untouched; ++i)
		EXPECT_EQ(pUntouched[i], 0xCD) << "a refused read wrote byte " << i;
}

TEST_F(CInterface, EverySuccessClearsItsThreadsLastErrorAndEachThreadKeepsItsOwn)
{
	corvnotif_observer* pObserver = nullptr;
	int number[4];
	const char* pText = nullptr;
	std::uint64_t count = 0;
	const corvnotif_worker idle = workerOfSize(sizeof(corvnotif_worker));
	const struct
	{
		const char* what;
		std::function<corvnotif_status()> call;
	} successes[] = {
		{"adding an observer", [&] { return corvnotif_add_observer(CORVNOTIF_KIND_FILE, &ignore, nullptr, &pObserver); }},
		{"posting a file to the observers", [] { return corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "f", 1); }},
		{"posting a container to the observers", [] { return corvnotif_post_container(CORVNOTIF_TO_OBSERVERS, &kRecord); }},
		{"posting a navigation to the observers", [] { return corvnotif_post_navigation(CORVNOTIF_TO_OBSERVERS, "n", 1); }},
		{"posting a session to the observers", [] { return corvnotif_post_session(CORVNOTIF_TO_OBSERVERS, "s", 1, CORVNOTIF_SESSION_CLOSED); }},
		{"removing the observer", [&] { return corvnotif_remove_observer(pObserver); }},
		{"posting to the queue", [] { return corvnotif_post_file(CORVNOTIF_TO_QUEUE, "f", 1); }},
		{"adding a worker", [&] { return corvnotif_add_worker(&idle); }},
		{"ending", [] { return corvnotif_end(); }},
		{"reading the version", [&] { return corvnotif_version(&number[0], &number[1], &number[2], &number[3]); }},
		{"reading the version text", [&] { return corvnotif_version_text(&pText); }},
		{"writing a line", [] { return corvnotif_write_line("t", "l", 1); }},
		{"reading the lost lines", [&] { return corvnotif_lost_lines(&count); }},
	};
	for (const auto& s: successes)
	{
		ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, nullptr, 0), CORVNOTIF_BAD_ARGUMENT);
		EXPECT_EQ(s.call(), CORVNOTIF_OK) << s.what << ": " << corvnotif_last_error();
		EXPECT_STREQ(corvnotif_last_error(), "") << s.what << " left the text of the failure before";
	}

	// Two threads fail at once, each with its own text, and read it back
	// once the other has failed too.
	std::promise<void> firstFailed;
	std::promise<void> secondFailed;
	std::future<void> firstHasFailed = firstFailed.get_future();
	std::future<void> secondHasFailed = secondFailed.get_future();
	std::string firstText;
	std::string secondText;
	std::thread first([&] {
		corvnotif_post_file(CORVNOTIF_TO_QUEUE, nullptr, 0);
		firstFailed.set_value();
		secondHasFailed.wait_for(kShortWait);
		firstText = corvnotif_last_error();
	});
	std::thread second([&] {
		firstHasFailed.wait_for(kShortWait);
		corvnotif_lost_lines(nullptr);
		secondFailed.set_value();
		secondText = corvnotif_last_error();
	});
	first.join();
	second.join();
	EXPECT_EQ(firstText, "file_name is a null pointer");
	EXPECT_EQ(secondText, "count is a null pointer");
	EXPECT_STREQ(corvnotif_last_error(), "") << "another thread's failure reached this thread's text";
}

TEST_F(CInterface, NestedCallbackReadsTheOuterHandleAndEveryGetterRefusesANullOutput)
{
	struct Reads
	{
		const corvnotif_notification* pOuter = nullptr;
		std::string outerFromInner;
		std::string outerAfterInner;
		std::vector<std::string> accepted; // getters that took a null output or wrote one given

		static std::string fileOf(const corvnotif_notification* pNotification)
		{
			const char* pText = nullptr;
			std::size_t size = 0;
			if (corvnotif_get_file(pNotification, &pText, &size) != CORVNOTIF_OK)
				return corvnotif_last_error();
			return std::string(pText, size);
		}

		// Each getter of the notification's kind, and the two of every kind,
		// with one output null: refused, and the outputs given untouched.
		void TryNullOutputs(const corvnotif_notification* p)
		{
			const char* const pSentinel = "sentinel";
			const char* pText = pSentinel;
			std::size_t size = 12345;
			// Sentinels no getter writes, inside the enumerations' ranges.
			const corvnotif_session_state noState = static_cast<corvnotif_session_state>(7);
			const corvnotif_kind noKind = NotificationKinds::FirstUnused();
			corvnotif_session_state state = noState;
			corvnotif_kind kind = noKind;
			ASSERT_EQ(corvnotif_get_kind(p, &kind), CORVNOTIF_OK);
			const corvnotif_kind own = kind;
			kind = noKind;
			struct Case
			{
				const char* what;
				corvnotif_kind kind; // CORVNOTIF_KIND_OTHER: every kind
				std::function<corvnotif_status()> call;
			};
			const Case cases[] = {
				{"get_kind without kind", CORVNOTIF_KIND_OTHER, [&] { return corvnotif_get_kind(p, nullptr); }},
				{"get_name without name_size", CORVNOTIF_KIND_OTHER, [&] { return corvnotif_get_name(p, &pText, nullptr); }},
				{"get_name without name", CORVNOTIF_KIND_OTHER, [&] { return corvnotif_get_name(p, nullptr, &size); }},
				{"get_container without record", CORVNOTIF_KIND_CONTAINER, [&] { return corvnotif_get_container(p, nullptr); }},
				{"get_file without file_name_size", CORVNOTIF_KIND_FILE, [&] { return corvnotif_get_file(p, &pText, nullptr); }},
				{"get_file without file_name", CORVNOTIF_KIND_FILE, [&] { return corvnotif_get_file(p, nullptr, &size); }},
				{"get_navigation without notif_id_size", CORVNOTIF_KIND_NAVIGATION, [&] { return corvnotif_get_navigation(p, &pText, nullptr); }},
				{"get_navigation without notif_id", CORVNOTIF_KIND_NAVIGATION, [&] { return corvnotif_get_navigation(p, nullptr, &size); }},
				{"get_session without session_name", CORVNOTIF_KIND_SESSION, [&] { return corvnotif_get_session(p, nullptr, &size, &state); }},
				{"get_session without session_name_size", CORVNOTIF_KIND_SESSION, [&] { return corvnotif_get_session(p, &pText, nullptr, &state); }},
				{"get_session without state", CORVNOTIF_KIND_SESSION, [&] { return corvnotif_get_session(p, &pText, &size, nullptr); }},
			};
			for (const Case& c: cases)
			{
				if (c.kind != CORVNOTIF_KIND_OTHER && c.kind != own)
					continue;
				if (c.call() != CORVNOTIF_BAD_ARGUMENT || pText != pSentinel || size != 12345 || state != noState || kind != noKind)
					accepted.push_back(c.what);
			}
		}
	} reads;

	// The outer call: a worker's, for a file, which posts a session to the
	// observers and so runs the inner call inside its own. (An observer that
	// posts to the observers would do as well, but the observer hub's locks
	// are then taken in the order that its removal reverses.)
	Callbacks worker;
	worker.onProcess = [&](const corvnotif_notification* pNotification) {
		reads.pOuter = pNotification;
		reads.TryNullOutputs(pNotification);
		corvnotif_post_session(CORVNOTIF_TO_OBSERVERS, "inner", 5, CORVNOTIF_SESSION_OPENED);
		reads.outerAfterInner = Reads::fileOf(pNotification);
		return 1;
	};
	corvnotif_observer* observers[3] = {};
	ASSERT_EQ(corvnotif_add_observer(
				  CORVNOTIF_KIND_SESSION, [](void* pUser, const corvnotif_notification* pNotification) {
					  Reads& r = *static_cast<Reads*>(pUser);
					  r.outerFromInner = Reads::fileOf(r.pOuter);
					  r.TryNullOutputs(pNotification);
				  },
				  &reads, &observers[0]),
		CORVNOTIF_OK);
	for (int i = 1; i < 3; ++i)
	{
		ASSERT_EQ(corvnotif_add_observer(
					  i == 1 ? CORVNOTIF_KIND_CONTAINER : CORVNOTIF_KIND_NAVIGATION, [](void* pUser, const corvnotif_notification* pNotification) { static_cast<Reads*>(pUser)->TryNullOutputs(pNotification); },
					  &reads, &observers[i]),
			CORVNOTIF_OK);
	}
	const corvnotif_worker callbacks = worker.Worker();
	ASSERT_EQ(corvnotif_add_worker(&callbacks), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, "outer.txt", CORVNOTIF_NUL_TERMINATED), CORVNOTIF_OK);
	ASSERT_TRUE(worker.WaitFor(1));
	End();
	ASSERT_EQ(corvnotif_post_container(CORVNOTIF_TO_OBSERVERS, &kRecord), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_navigation(CORVNOTIF_TO_OBSERVERS, "n", 1), CORVNOTIF_OK);
	for (corvnotif_observer* pObserver: observers)
		EXPECT_EQ(corvnotif_remove_observer(pObserver), CORVNOTIF_OK);

	EXPECT_EQ(reads.outerFromInner, "outer.txt") << "the inner call hid the outer call's handle";
	EXPECT_EQ(reads.outerAfterInner, "outer.txt");
	EXPECT_EQ(reads.accepted, std::vector<std::string>{});
}

TEST_F(CInterface, ControllingCallsWhileOneRunsOnAnotherThreadAreMisuseAndDoNothing)
{
	// corvnotif_end() runs on another thread, waiting for a worker held in
	// its process; meanwhile both controlling calls are refused.
	Poco::Event entered;
	Poco::Event release;
	Callbacks held;
	held.onProcess = [&](const corvnotif_notification*) {
		entered.set();
		release.tryWait(kShortWait.count());
		return 1;
	};
	const corvnotif_worker callbacks = held.Worker();
	ASSERT_EQ(corvnotif_add_worker(&callbacks), CORVNOTIF_OK);
	ASSERT_EQ(corvnotif_post_file(CORVNOTIF_TO_QUEUE, "held", 4), CORVNOTIF_OK);
	ASSERT_TRUE(entered.tryWait(kShortWait.count()));

	LineCapture lines;
	corvnotif_status ended = CORVNOTIF_INTERNAL_ERROR;
	std::thread controller([&] { ended = corvnotif_end(); });
	ASSERT_TRUE(lines.WaitFor(EndStart(1), 1, kShortWait)) << "corvnotif_end did not start";

	Callbacks refused;
	const corvnotif_worker refusedCallbacks = refused.Worker();
	const corvnotif_status added = corvnotif_add_worker(&refusedCallbacks);
	const std::string addedText = corvnotif_last_error();
	const corvnotif_status endedMeanwhile = corvnotif_end();
	const std::string endedText = corvnotif_last_error();
#if !defined(_WIN32)
	// A child made by fork() meanwhile has no call under way: its own
	// corvnotif_end is none of the parent's. Forked once End() waits, when
	// no thread writes a line.
	EXPECT_TRUE(lines.WaitFor(DispatchLines::kEndWait, 1, kShortWait));
	const pid_t child = fork();
	if (child == 0)
		_exit(corvnotif_end() == CORVNOTIF_OK ? 0 : 1);
	int childStatus = -1;
	EXPECT_TRUE(child > 0 && WaitForChild(child, kShortWait, childStatus));
	EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0)
		<< "corvnotif_end in a child forked while corvnotif_end ran was refused";
#endif
	release.set();
	{
		const Watchdog watchdog("corvnotif_end on the other thread to return", kShortWait);
		controller.join();
	}
	EXPECT_EQ(ended, CORVNOTIF_OK);
	const std::string rule = " called while corvnotif_add_worker or corvnotif_end runs on another thread: they are "
							 "called from one controlling thread, one at a time";
	EXPECT_EQ(added, CORVNOTIF_MISUSE);
	EXPECT_EQ(addedText, "corvnotif_add_worker" + rule);
	EXPECT_EQ(endedMeanwhile, CORVNOTIF_MISUSE);
	EXPECT_EQ(endedText, "corvnotif_end" + rule);
	EXPECT_EQ(lines.Count(DispatchLines::kEndDone), 1) << "a refused corvnotif_end ran End()";

	// Nothing was started: an End() now stops nothing more.
	ASSERT_EQ(corvnotif_end(), CORVNOTIF_OK);
	EXPECT_EQ(held.postRuns, 1);
	EXPECT_EQ(refused.postRuns, 0) << "a refused corvnotif_add_worker started a worker";
}
