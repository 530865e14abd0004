/*
 * CThreadsHost.c
 *
 * A C host under the sanitizers: four threads post to the queue and to the
 * observer hub while two callback workers and an observer run, then the
 * hub is ended. Every notification posted to the queue must be handled
 * once, every one posted to the observers seen once, and both workers must
 * have run post_run when corvnotif_end() returns.
 */

#define _POSIX_C_SOURCE 200809L

#include "CRunBound.h"

#include <corvnotif.h>

#include <pthread.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#define POSTERS 4
#define PER_POSTER 500

/* A healthy run takes well under a second, under the sanitizers too. */
#define WAIT_SECONDS 10
#define RUN_SECONDS 30

static pthread_mutex_t s_Lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_Changed = PTHREAD_COND_INITIALIZER;
static int s_Processed; /* guarded by s_Lock */
static int s_Observed; /* guarded by s_Lock */
static int s_PostRuns; /* guarded by s_Lock */
static int s_Failures; /* guarded by s_Lock */

static void count(int* counter, int failed)
{
	pthread_mutex_lock(&s_Lock);
	++*counter;
	s_Failures += failed;
	pthread_cond_broadcast(&s_Changed);
	pthread_mutex_unlock(&s_Lock);
}

/* Reads the payload, so that the sanitizers see the reads race with nothing. */
static int readsBack(const corvnotif_notification* notification)
{
	corvnotif_kind kind;
	const char* text;
	size_t size;
	corvnotif_session_state state;
	if (corvnotif_get_kind(notification, &kind) != CORVNOTIF_OK)
		return 0;
	if (kind == CORVNOTIF_KIND_FILE)
		return corvnotif_get_file(notification, &text, &size) == CORVNOTIF_OK && size == 6;
	if (kind == CORVNOTIF_KIND_SESSION)
		return corvnotif_get_session(notification, &text, &size, &state) == CORVNOTIF_OK
			&& state == CORVNOTIF_SESSION_OPENED;
	return 0;
}

static int process(void* user, const corvnotif_notification* notification)
{
	(void)user;
	count(&s_Processed, !readsBack(notification));
	return 1;
}

static void postRun(void* user)
{
	(void)user;
	count(&s_PostRuns, 0);
}

static void observe(void* user, const corvnotif_notification* notification)
{
	(void)user;
	count(&s_Observed, !readsBack(notification));
}

static void* poster(void* unused)
{
	int i;
	(void)unused;
	for (i = 0; i < PER_POSTER; ++i)
	{
		int failed = 0;
		if (i % 2 == 0)
			failed = corvnotif_post_file(CORVNOTIF_TO_QUEUE, "a.file", 6) != CORVNOTIF_OK;
		else
			failed = corvnotif_post_session(CORVNOTIF_TO_QUEUE, "s", 1, CORVNOTIF_SESSION_OPENED) != CORVNOTIF_OK;
		if (i % 10 == 0)
			failed |= corvnotif_post_file(CORVNOTIF_TO_OBSERVERS, "o.file", 6) != CORVNOTIF_OK;
		if (failed)
		{
			pthread_mutex_lock(&s_Lock);
			++s_Failures;
			pthread_mutex_unlock(&s_Lock);
		}
	}
	return NULL;
}

int main(void)
{
	const corvnotif_worker worker = {sizeof(corvnotif_worker), NULL, &process, &postRun, NULL};
	corvnotif_observer* observer = NULL;
	pthread_t threads[POSTERS];
	struct timespec deadline;
	int i;
	int ok;

	BoundRun(RUN_SECONDS, "a call into the library never returned");

	if (corvnotif_add_observer(CORVNOTIF_KIND_FILE, &observe, NULL, &observer) != CORVNOTIF_OK
		|| corvnotif_add_worker(&worker) != CORVNOTIF_OK || corvnotif_add_worker(&worker) != CORVNOTIF_OK)
	{
		printf("FAIL: setting up: %s\n", corvnotif_last_error());
		return 1;
	}
	for (i = 0; i < POSTERS; ++i)
		pthread_create(&threads[i], NULL, &poster, NULL);
	for (i = 0; i < POSTERS; ++i)
		pthread_join(threads[i], NULL);

	/* Everything posted is handled before the hub ends, within a bound. */
	clock_gettime(CLOCK_REALTIME, &deadline);
	deadline.tv_sec += WAIT_SECONDS;
	pthread_mutex_lock(&s_Lock);
	while (s_Processed < POSTERS * PER_POSTER)
	{
		if (pthread_cond_timedwait(&s_Changed, &s_Lock, &deadline) != 0)
			break;
	}
	pthread_mutex_unlock(&s_Lock);

	if (corvnotif_end() != CORVNOTIF_OK || corvnotif_remove_observer(observer) != CORVNOTIF_OK)
	{
		printf("FAIL: ending: %s\n", corvnotif_last_error());
		return 1;
	}
	pthread_mutex_lock(&s_Lock);
	ok = s_Processed == POSTERS * PER_POSTER && s_Observed == POSTERS * PER_POSTER / 10 && s_PostRuns == 2
		&& s_Failures == 0;
	printf("processed %d, observed %d, post_run %d, failures %d\n", s_Processed, s_Observed, s_PostRuns, s_Failures);
	pthread_mutex_unlock(&s_Lock);
	return ok ? 0 : 1;
}
