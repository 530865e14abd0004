/*
 * CHost.c
 *
 * A host written in plain C99 against corvnotif.h alone, built by each
 * compiler that C hosts use: GCC on Linux, MinGW-w64 and clang-cl for the
 * Visual C++ ABI on Windows. It posts each kind to the queue, served by
 * two callback workers, and to an observer; checks every payload as it
 * arrives, and that a callback may not end the hub; ends the hub; writes a line and checks the lost-line count.
 * Prints "C host: ok" and returns 0, or names what went wrong and returns 1.
 *
 * It uses from the C runtime only what every Windows runtime exports as a
 * function (puts, fflush, strlen, strcmp, memcmp), so that it links against ucrtbase alone.
 */

#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <corvnotif.h>

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#endif

/* A healthy run takes milliseconds, a slow start under Wine a second or two. */
#define WAIT_SECONDS 5
#define RUN_SECONDS 20

/* ---- A counter that the callbacks raise and main waits on, bounded */

#if defined(_WIN32)
static CRITICAL_SECTION s_Lock;
static CONDITION_VARIABLE s_Changed;
#else
static pthread_mutex_t s_Lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_Changed = PTHREAD_COND_INITIALIZER;
#endif

static int s_Processed; /* guarded by s_Lock */
static int s_PostRuns; /* guarded by s_Lock */
static int s_Observed; /* guarded by s_Lock */
static int s_Failures; /* guarded by s_Lock */

static void lockCounters(void)
{
#if defined(_WIN32)
	EnterCriticalSection(&s_Lock);
#else
	pthread_mutex_lock(&s_Lock);
#endif
}

static void unlockCounters(int changed)
{
#if defined(_WIN32)
	if (changed)
		WakeAllConditionVariable(&s_Changed);
	LeaveCriticalSection(&s_Lock);
#else
	if (changed)
		pthread_cond_broadcast(&s_Changed);
	pthread_mutex_unlock(&s_Lock);
#endif
}

/* Waits until *counter reaches target, at most about WAIT_SECONDS; returns whether it did. */
static int waitFor(const int* counter, int target)
{
	int reached;
#if defined(_WIN32)
	DWORD waited = 0;
	EnterCriticalSection(&s_Lock);
	while (*counter < target && waited < WAIT_SECONDS * 1000)
	{
		SleepConditionVariableCS(&s_Changed, &s_Lock, 100);
		waited += 100;
	}
#else
	struct timespec deadline;
	clock_gettime(CLOCK_REALTIME, &deadline);
	deadline.tv_sec += WAIT_SECONDS;
	pthread_mutex_lock(&s_Lock);
	while (*counter < target)
	{
		if (pthread_cond_timedwait(&s_Changed, &s_Lock, &deadline) != 0)
			break;
	}
#endif
	reached = *counter >= target;
	unlockCounters(0);
	return reached;
}

/* ---- The whole run, bounded: a call that never returns (corvnotif_end(), say)
 * fails the host with a message, not at the test runner's limit. */

static void runTooLong(void)
{
	puts("C host: FAIL:");
	puts("the run did not end within its bound; a call into the library never returned");
	fflush(stdout);
}

#if defined(_WIN32)
static DWORD WINAPI watchRun(LPVOID unused)
{
	(void)unused;
	Sleep(RUN_SECONDS * 1000);
	runTooLong();
	ExitProcess(1);
	return 0;
}

static void boundRun(void)
{
	HANDLE watcher = CreateThread(NULL, 0, &watchRun, NULL, 0, NULL);
	if (watcher != NULL)
		CloseHandle(watcher);
}
#else
static void* watchRun(void* unused)
{
	struct timespec left = {RUN_SECONDS, 0};
	(void)unused;
	while (nanosleep(&left, &left) != 0)
		continue;
	runTooLong();
	_exit(1);
	return NULL;
}

static void boundRun(void)
{
	pthread_t watcher;
	if (pthread_create(&watcher, NULL, &watchRun, NULL) == 0)
		pthread_detach(watcher);
}
#endif

static void fail(const char* what)
{
	lockCounters();
	++s_Failures;
	unlockCounters(1);
	puts("C host: FAIL:");
	puts(what);
}

static void expectOk(corvnotif_status status, const char* what)
{
	if (status != CORVNOTIF_OK)
	{
		fail(what);
		puts(corvnotif_last_error());
	}
}

static int sameBytes(const char* data, size_t size, const char* expected, size_t expectedSize)
{
	return size == expectedSize && memcmp(data, expected, size) == 0 && data[size] == '\0';
}

/* ---- What is posted, and the check of each payload */

static const char kSession[] = "s\0x"; /* three bytes, one of them NUL */

static void checkPayload(const corvnotif_notification* notification)
{
	corvnotif_kind kind = CORVNOTIF_KIND_OTHER;
	const char* text = NULL;
	size_t size = 0;
	corvnotif_container record;
	corvnotif_session_state state = CORVNOTIF_SESSION_CREATED;

	expectOk(corvnotif_get_kind(notification, &kind), "corvnotif_get_kind");
	switch (kind)
	{
	case CORVNOTIF_KIND_CONTAINER:
		record.size = sizeof record;
		expectOk(corvnotif_get_container(notification, &record), "corvnotif_get_container");
		if (!sameBytes(record.name, record.name_size, "boxes", 5) || record.type != -7 || record.global != 1
			|| !sameBytes(record.session_name, record.session_name_size, kSession, 3))
			fail("the container record came back changed");
		break;
	case CORVNOTIF_KIND_FILE:
		expectOk(corvnotif_get_file(notification, &text, &size), "corvnotif_get_file");
		if (!sameBytes(text, size, "C:\\report.txt", 13))
			fail("the file name came back changed");
		expectOk(corvnotif_get_name(notification, &text, &size), "corvnotif_get_name");
		if (!sameBytes(text, size, "C_FileNotification", 18))
			fail("the file notification's name is not C_FileNotification");
		break;
	case CORVNOTIF_KIND_NAVIGATION:
		expectOk(corvnotif_get_navigation(notification, &text, &size), "corvnotif_get_navigation");
		if (!sameBytes(text, size, "nav-42", 6))
			fail("the navigation ID came back changed");
		/* The kind's own name, whatever compiler built the library. */
		expectOk(corvnotif_get_name(notification, &text, &size), "corvnotif_get_name");
		if (!sameBytes(text, size, "C_NavigationNotification##nav-42", 32))
			fail("the navigation notification's name is not C_NavigationNotification##nav-42");
		break;
	case CORVNOTIF_KIND_SESSION:
		expectOk(corvnotif_get_session(notification, &text, &size, &state), "corvnotif_get_session");
		if (!sameBytes(text, size, kSession, 3) || state != CORVNOTIF_SESSION_SUSPENDED)
			fail("the session came back changed");
		/* Another kind's payload is refused, not misread. */
		if (corvnotif_get_file(notification, &text, &size) != CORVNOTIF_BAD_ARGUMENT)
			fail("a session notification gave a file name");
		break;
	default:
		fail("a notification of no known kind arrived");
	}
}

static int CORVNOTIF_CALL process(void* user, const corvnotif_notification* notification)
{
	(void)user;
	checkPayload(notification);
	lockCounters();
	++s_Processed;
	unlockCounters(1);
	return 1;
}

static void CORVNOTIF_CALL postRun(void* user)
{
	(void)user;
	/* The controlling thread's calls are refused in a callback, and do nothing. */
	if (corvnotif_end() != CORVNOTIF_MISUSE)
		fail("corvnotif_end() from post_run was not refused as misuse");
	lockCounters();
	++s_PostRuns;
	unlockCounters(1);
}

static void CORVNOTIF_CALL observe(void* user, const corvnotif_notification* notification)
{
	(void)user;
	checkPayload(notification);
	lockCounters();
	++s_Observed;
	unlockCounters(1);
}

/* Posts one notification of each kind to destination. */
static void postAll(corvnotif_destination destination)
{
	corvnotif_container record;
	record.size = sizeof record;
	record.name = "boxes";
	record.name_size = CORVNOTIF_NUL_TERMINATED;
	record.type = -7;
	record.global = 1;
	record.session_name = kSession;
	record.session_name_size = 3;
	expectOk(corvnotif_post_container(destination, &record), "corvnotif_post_container");
	expectOk(corvnotif_post_file(destination, "C:\\report.txt", CORVNOTIF_NUL_TERMINATED), "corvnotif_post_file");
	expectOk(corvnotif_post_navigation(destination, "nav-42", 6), "corvnotif_post_navigation");
	expectOk(corvnotif_post_session(destination, kSession, 3, CORVNOTIF_SESSION_SUSPENDED), "corvnotif_post_session");
}

int main(void)
{
	int major = 0, minor = 0, patch = 0, tweak = 0;
	const char* version = NULL;
	corvnotif_worker worker;
	corvnotif_observer* observers[4];
	uint64_t lost = 1;
	int i;

#if defined(_WIN32)
	InitializeCriticalSection(&s_Lock);
	InitializeConditionVariable(&s_Changed);
#endif
	boundRun();

	expectOk(corvnotif_version(&major, &minor, &patch, &tweak), "corvnotif_version");
	expectOk(corvnotif_version_text(&version), "corvnotif_version_text");
	if (major != CORVNOTIF_VERSION_MAJOR || minor != CORVNOTIF_VERSION_MINOR || patch != CORVNOTIF_VERSION_PATCH
		|| tweak != CORVNOTIF_VERSION_TWEAK || strlen(version) < 4 || memcmp(version, "9.11", 4) != 0)
		fail("the library's version is not the header's");
	if (corvnotif_version_number() != CORVNOTIF_VERSION_NUMBER
		|| corvnotif_version_number() != (uint32_t)(major * 1000000 + minor * 10000 + patch * 100 + tweak)
		|| corvnotif_version_number() < 9110000)
		fail("the library's version number is not its four numbers'");

	/* A bad input gives its status and its text through the C ABI; the
	 * status's own text leaves the last error alone. */
	if (corvnotif_post_file(CORVNOTIF_TO_QUEUE, NULL, 0) != CORVNOTIF_BAD_ARGUMENT
		|| strcmp(corvnotif_last_error(), "file_name is a null pointer") != 0)
		fail("a null file name was not refused with its text");
	if (strcmp(corvnotif_status_text(CORVNOTIF_OUT_OF_MEMORY), "out of memory") != 0
		|| strcmp(corvnotif_status_text((corvnotif_status)-1), "not a corvnotif_status") != 0
		|| strcmp(corvnotif_last_error(), "file_name is a null pointer") != 0)
		fail("corvnotif_status_text() gave another text, or changed the last error");

	for (i = 0; i < 4; ++i)
		expectOk(corvnotif_add_observer((corvnotif_kind)(CORVNOTIF_KIND_CONTAINER + i), &observe, NULL, &observers[i]),
			"corvnotif_add_observer");

	/* A worker whose size is not set is refused, and starts nothing. */
	worker.size = 0;
	worker.pre_run = NULL;
	worker.process = &process;
	worker.post_run = &postRun;
	worker.user = NULL;
	if (corvnotif_add_worker(&worker) != CORVNOTIF_BAD_ARGUMENT)
		fail("a worker whose size was not set was started");
	worker.size = sizeof worker;
	expectOk(corvnotif_add_worker(&worker), "corvnotif_add_worker (first)");
	expectOk(corvnotif_add_worker(&worker), "corvnotif_add_worker (second)");

	postAll(CORVNOTIF_TO_OBSERVERS);
	if (!waitFor(&s_Observed, 4))
		fail("the observer did not see every kind");
	postAll(CORVNOTIF_TO_QUEUE);
	if (!waitFor(&s_Processed, 4))
		fail("the workers did not handle every kind in time");

	expectOk(corvnotif_end(), "corvnotif_end");
	if (!waitFor(&s_PostRuns, 2))
		fail("corvnotif_end() returned before both workers ran post_run");

	for (i = 0; i < 4; ++i)
		expectOk(corvnotif_remove_observer(observers[i]), "corvnotif_remove_observer");
	if (corvnotif_remove_observer(observers[0]) != CORVNOTIF_BAD_ARGUMENT)
		fail("an observer was removed twice");

	expectOk(corvnotif_write_line("CHost.c", "C host done", CORVNOTIF_NUL_TERMINATED), "corvnotif_write_line");
	expectOk(corvnotif_lost_lines(&lost), "corvnotif_lost_lines");
	if (lost != 0)
		fail("diagnostic lines were lost");

	if (s_Failures != 0 || s_Processed != 4 || s_Observed != 4)
	{
		fail("see above");
		return 1;
	}
	puts("C host: ok");
	return 0;
}
