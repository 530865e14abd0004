/*
 * CRunBound.h
 *
 * Bounds the whole run of a POSIX C test host, its exit included: once the
 * run has taken its bound, a thread of its own writes why to standard output
 * and ends the host with status 1. So a call into the library that never
 * returns fails the host with a message, not at the test runner's limit.
 * Needs _POSIX_C_SOURCE 200809L and the threads library.
 */

#ifndef CRunBound_INCLUDED
#define CRunBound_INCLUDED

#include <pthread.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static int s_RunBoundSeconds;
static const char* s_pRunBoundWhat;

static void* watchRunBound(void* unused)
{
	struct timespec left;
	(void)unused;
	left.tv_sec = s_RunBoundSeconds;
	left.tv_nsec = 0;
	while (nanosleep(&left, &left) != 0)
		continue;
	printf("FAIL: the run did not end within %d s; %s\n", s_RunBoundSeconds, s_pRunBoundWhat);
	fflush(stdout);
	_exit(1);
	return NULL;
}

/* Starts watching the run, from now on, for seconds seconds. what says what
 * hangs when the bound runs out; it must live until the host ends. Call
 * once, from main. */
static void BoundRun(int seconds, const char* what)
{
	pthread_t watcher;
	s_RunBoundSeconds = seconds;
	s_pRunBoundWhat = what;
	if (pthread_create(&watcher, NULL, &watchRunBound, NULL) == 0)
		pthread_detach(watcher);
}

#endif /* CRunBound_INCLUDED */
