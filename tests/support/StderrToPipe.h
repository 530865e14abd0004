//
// StderrToPipe.h
//
// Points the process's standard error at the write end of a pipe, and
// collects what comes out of the read end once a reader is started.
//

#ifndef StderrToPipe_INCLUDED
#define StderrToPipe_INCLUDED

#include "RedirectDescriptor.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

class StderrToPipe
{
public:
	explicit StderrToPipe(bool bNonBlocking = false);
		/// Creates the pipe and points file descriptor 2 at its write end,
		/// made non-blocking if bNonBlocking. Nothing reads the pipe yet:
		/// a writer that fills it waits, or gets EAGAIN.

	~StderrToPipe();
		/// Finish(), then closes the pipe.

	StderrToPipe(const StderrToPipe&) = delete;
	StderrToPipe& operator = (const StderrToPipe&) = delete;

	void StartReading(std::chrono::microseconds pause);
		/// Starts the reader thread, which reads the pipe until its end and
		/// pauses for pause after each read of at most a page. The thread
		/// starts with the signal mask of the calling thread. Call it once.

	std::size_t Unread() const;
		/// The bytes in the pipe that nobody has read yet.

	std::string Finish();
		/// Points standard error back where it pointed before, so that the
		/// pipe has no writer left and the reader sees its end; waits for
		/// the reader at most 5 s (see Watchdog), and returns all that it
		/// read. Returns the same again when called once more.

private:
	int m_ReadFd;
	std::unique_ptr<RedirectDescriptor> m_pRedirect; // reset by Finish()
	std::thread m_Reader;
	std::string m_Received; // written by the reader thread until Finish() joins it
};

#endif // StderrToPipe_INCLUDED
