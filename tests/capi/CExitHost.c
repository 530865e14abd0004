/*
 * CExitHost.c
 *
 * A C host that leaves while other threads are inside the C interface:
 *   blocked  - an observer callback that never returns runs on a host thread;
 *   busy     - host threads keep adding, removing and posting to observers;
 *   ended    - the same, after corvnotif_end() with a worker started;
 *   post-run - a worker with a post_run is still running when main returns
 *              (as a managed runtime's host that has shut its runtime down);
 *   pthread-exit - an observer callback ends its thread with pthread_exit(),
 *              as a managed runtime ends a thread that calls back into it
 *              while it shuts down; the thread ends, the process goes on;
 *   after-mark - calls made at exit after the C interface's exit mark: those
 *              that reach the hub answer CORVNOTIF_NOT_RUNNING, the others
 *              (the version, the diagnostic line, the lost lines) work.
 *   after-exit - a post to two observers is under way, held in the first,
 *              when the exit begins: the second is not entered, and a call
 *              made once the exit has begun answers CORVNOTIF_NOT_RUNNING.
 * The exit must neither wait for the callback nor reach freed memory, and
 * calls no post_run once the process exits.
 */
#define _POSIX_C_SOURCE 200809L
#include "CRunBound.h"

#include <corvnotif.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* The threads reach main's handshake within milliseconds. */
#define HANDSHAKE_SECONDS 3
/* Longer than any exit may take, and shorter than the test's own limit: a
 * callback still blocked then means that the exit waits for it. */
#define BLOCKED_SECONDS 10
/* The whole run, its exit included: past it, something in the exit hangs. */
#define RUN_SECONDS 15

static sem_t entered;
static sem_t never;

static struct timespec secondsFromNow(int seconds)
{
	struct timespec deadline;
	clock_gettime(CLOCK_REALTIME, &deadline);
	deadline.tv_sec += seconds;
	return deadline;
}

/* Returns 0 once sem was posted, -1 if deadline came first. */
static int waitUntil(sem_t* sem, const struct timespec* deadline)
{
	int result;
	while ((result = sem_timedwait(sem, deadline)) != 0 && errno == EINTR)
		continue;
	return result;
}

static void CORVNOTIF_CALL blocking(void* user, const corvnotif_notification* notification)
{
	const struct timespec deadline = secondsFromNow(BLOCKED_SECONDS);
	(void)user;
	(void)notification;
	sem_post(&entered);
	/* Nobody posts never: only the exit ends this wait. */
	if (waitUntil(&never, &deadline) != 0)
	{
		printf("FAIL: the callback still blocked %d s later: the exit waits for it\n", BLOCKED_SECONDS);
		fflush(stdout);
		_exit(1);
	}
}

static void CORVNOTIF_CALL quiet(void* user, const corvnotif_notification* notification)
{
	const char* name;
	size_t size;
	(void)user;
	corvnotif_get_file(notification, &name, &size);
}

static void* postOnce(void* unused)
{
	(void)unused;
	corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "x", 1);
	return NULL;
}

static void* churn(void* unused)
{
	int round;
	(void)unused;
	for (round = 0;; ++round)
	{
		corvnotif_observer* observer;
		if (corvnotif_add_observer(CORVNOTIF_KIND_FILE, quiet, NULL, &observer) == CORVNOTIF_OK)
			corvnotif_remove_observer(observer);
		corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "x", 1);
		if (round % 2 == 0)
			sem_post(&entered);
	}
	return NULL;
}

static int CORVNOTIF_CALL processQuietly(void* user, const corvnotif_notification* notification)
{
	(void)user;
	(void)notification;
	return 1;
}

/* The worker stops only at exit, after the host's runtime may be gone. */
static void CORVNOTIF_CALL postRunAtExit(void* user)
{
	(void)user;
	printf("FAIL: post_run was called while the process exits\n");
	fflush(stdout);
	_exit(1);
}

static void* postForever(void* unused)
{
	(void)unused;
	for (;;)
	{
		corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "x", 1);
		corvnotif_post_file(CORVNOTIF_TO_QUEUE, "x", 1);
		sem_post(&entered);
	}
	return NULL;
}

static void CORVNOTIF_CALL exitThread(void* user, const corvnotif_notification* notification)
{
	(void)user;
	(void)notification;
	pthread_exit(NULL);
}

static void* postToExitingObserver(void* unused)
{
	(void)unused;
	corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "x", 1);
	printf("FAIL: the thread went on after its observer called pthread_exit()\n");
	fflush(stdout);
	_exit(1);
	return NULL;
}

static int pthreadExit(void)
{
	corvnotif_observer* observer;
	pthread_t thread;
	if (corvnotif_add_observer(CORVNOTIF_KIND_FILE, exitThread, NULL, &observer) != CORVNOTIF_OK)
	{
		printf("FAIL: %s\n", corvnotif_last_error());
		return 1;
	}
	pthread_create(&thread, NULL, postToExitingObserver, NULL);
	pthread_join(thread, NULL);
	/* The hub still serves: the observer hub's lock went with the thread. */
	if (corvnotif_remove_observer(observer) != CORVNOTIF_OK || corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "x", 1) != CORVNOTIF_OK)
	{
		printf("FAIL: %s\n", corvnotif_last_error());
		return 1;
	}
	printf("C exit host: the thread ended, the hub serves\n");
	return 0;
}

static sem_t exitBegun;
static sem_t heldPostDone;

static void CORVNOTIF_CALL holdUntilExit(void* user, const corvnotif_notification* notification)
{
	const struct timespec deadline = secondsFromNow(HANDSHAKE_SECONDS);
	(void)user;
	(void)notification;
	sem_post(&entered);
	if (waitUntil(&exitBegun, &deadline) != 0)
	{
		printf("FAIL: timed out after %d s waiting for the exit to begin\n", HANDSHAKE_SECONDS);
		fflush(stdout);
		_exit(1);
	}
}

static void CORVNOTIF_CALL enteredAfterExit(void* user, const corvnotif_notification* notification)
{
	(void)user;
	(void)notification;
	printf("FAIL: an observer was entered after the exit began\n");
	fflush(stdout);
	_exit(1);
}

static void* postHeld(void* unused)
{
	(void)unused;
	corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "x", 1);
	sem_post(&heldPostDone);
	return NULL;
}

/* Registered before the host's first call of the library, so it runs after
 * the library's exit step: the exit has begun. */
static void probeAtExit(void)
{
	const struct timespec deadline = secondsFromNow(HANDSHAKE_SECONDS);
	corvnotif_status status;
	sem_post(&exitBegun);
	if (waitUntil(&heldPostDone, &deadline) != 0)
	{
		printf("FAIL: timed out after %d s waiting for the post under way to return\n", HANDSHAKE_SECONDS);
		fflush(stdout);
		_exit(1);
	}
	status = corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "x", 1);
	if (status != CORVNOTIF_NOT_RUNNING)
	{
		printf("FAIL: a post once the exit had begun answered %d, not CORVNOTIF_NOT_RUNNING\n", (int)status);
		fflush(stdout);
		_exit(1);
	}
	printf("C exit host: no observer entered once the exit began\n");
	fflush(stdout);
}

static int afterExit(void)
{
	corvnotif_observer* held;
	corvnotif_observer* late;
	pthread_t thread;
	struct timespec deadline;
	sem_init(&exitBegun, 0, 0);
	sem_init(&heldPostDone, 0, 0);
	atexit(probeAtExit);
	/* The post calls them in this order. */
	if (corvnotif_add_observer(CORVNOTIF_KIND_FILE, holdUntilExit, NULL, &held) != CORVNOTIF_OK
		|| corvnotif_add_observer(CORVNOTIF_KIND_FILE, enteredAfterExit, NULL, &late) != CORVNOTIF_OK)
	{
		printf("FAIL: %s\n", corvnotif_last_error());
		return 1;
	}
	pthread_create(&thread, NULL, postHeld, NULL);
	deadline = secondsFromNow(HANDSHAKE_SECONDS);
	if (waitUntil(&entered, &deadline) != 0)
	{
		printf("FAIL: timed out after %d s waiting for the post to reach the first observer\n", HANDSHAKE_SECONDS);
		return 1;
	}
	printf("C exit host: leaving\n");
	fflush(stdout);
	return 0;
}

/* A worker with a post_run runs, an observer is registered and a host thread
 * posts to both when main returns without corvnotif_end(). */
static int postRun(void)
{
	corvnotif_worker worker;
	corvnotif_observer* observer;
	pthread_t thread;
	struct timespec deadline;
	memset(&worker, 0, sizeof worker);
	worker.size = sizeof worker;
	worker.process = processQuietly;
	worker.post_run = postRunAtExit;
	if (corvnotif_add_worker(&worker) != CORVNOTIF_OK
		|| corvnotif_add_observer(CORVNOTIF_KIND_FILE, quiet, NULL, &observer) != CORVNOTIF_OK)
	{
		printf("FAIL: %s\n", corvnotif_last_error());
		return 1;
	}
	pthread_create(&thread, NULL, postForever, NULL);
	deadline = secondsFromNow(HANDSHAKE_SECONDS);
	if (waitUntil(&entered, &deadline) != 0)
	{
		printf("FAIL: timed out after %d s waiting for the thread to post\n", HANDSHAKE_SECONDS);
		return 1;
	}
	printf("C exit host: leaving\n");
	fflush(stdout);
	return 0;
}

/* Registered before the first call that reaches the hub, so it runs after
 * the exit mark, which that call registers. */
static void callsAfterTheMark(void)
{
	int major, minor, patch, tweak;
	uint64_t lost;
	if (corvnotif_post_file(CORVNOTIF_TO_QUEUE, "x", 1) != CORVNOTIF_NOT_RUNNING
		|| corvnotif_end() != CORVNOTIF_NOT_RUNNING)
	{
		printf("FAIL: a call that reaches the hub did not answer CORVNOTIF_NOT_RUNNING after the exit mark\n");
		fflush(stdout);
		_exit(1);
	}
	if (corvnotif_version(&major, &minor, &patch, &tweak) != CORVNOTIF_OK
		|| corvnotif_write_line("CExitHost", "after the exit mark", CORVNOTIF_NUL_TERMINATED) != CORVNOTIF_OK
		|| corvnotif_lost_lines(&lost) != CORVNOTIF_OK)
	{
		printf("FAIL: after the exit mark: %s\n", corvnotif_last_error());
		fflush(stdout);
		_exit(1);
	}
	printf("C exit host: after the exit mark, the hub's calls answer CORVNOTIF_NOT_RUNNING and the others work\n");
	fflush(stdout);
}

static int afterTheMark(void)
{
	atexit(callsAfterTheMark);
	if (corvnotif_post_file(CORVNOTIF_TO_QUEUE, "x", 1) != CORVNOTIF_OK)
	{
		printf("FAIL: %s\n", corvnotif_last_error());
		return 1;
	}
	return 0;
}

int main(int argc, char** argv)
{
	corvnotif_observer* observer;
	pthread_t thread;
	struct timespec deadline;
	int i;
	const char* mode = argc > 1 ? argv[1] : "busy";
	const int blocked = strcmp(mode, "blocked") == 0;
	BoundRun(RUN_SECONDS, "the exit hangs");
	sem_init(&entered, 0, 0);
	sem_init(&never, 0, 0);
	if (strcmp(mode, "post-run") == 0)
		return postRun();
	if (strcmp(mode, "pthread-exit") == 0)
		return pthreadExit();
	if (strcmp(mode, "after-mark") == 0)
		return afterTheMark();
	if (strcmp(mode, "after-exit") == 0)
		return afterExit();
	if (strcmp(mode, "ended") == 0)
	{
		corvnotif_worker worker;
		memset(&worker, 0, sizeof worker);
		worker.size = sizeof worker;
		worker.process = processQuietly;
		if (corvnotif_add_worker(&worker) != CORVNOTIF_OK || corvnotif_end() != CORVNOTIF_OK)
		{
			printf("FAIL: %s\n", corvnotif_last_error());
			return 1;
		}
	}
	if (corvnotif_add_observer(CORVNOTIF_KIND_FILE, blocked ? blocking : quiet, NULL, &observer) != CORVNOTIF_OK)
	{
		printf("FAIL: %s\n", corvnotif_last_error());
		return 1;
	}
	for (i = 0; i < (blocked ? 1 : 4); ++i)
		pthread_create(&thread, NULL, blocked ? postOnce : churn, NULL);
	deadline = secondsFromNow(HANDSHAKE_SECONDS);
	for (i = 0; i < (blocked ? 1 : 400); ++i)
	{
		if (waitUntil(&entered, &deadline) != 0)
		{
			printf("FAIL: timed out after %d s waiting for the threads to enter the C interface\n", HANDSHAKE_SECONDS);
			fflush(stdout);
			_exit(1);
		}
	}
	printf("C exit host: leaving\n");
	fflush(stdout);
	return 0;
}
