//
// AsioContender.h
//
// boost::asio::thread_pool with post: each message is a posted handler.
//

#ifndef AsioContender_INCLUDED
#define AsioContender_INCLUDED

#include "BenchHandler.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

// Lets the pool's own threads run each message as a closure, so it needs no queue, worker loop or
// quit message of its own.
class AsioContender
{
public:
	static const char* Name() { return "asio"; }

	AsioContender(int workers, BenchHandler& handler):
		m_Pool(static_cast<std::size_t>(workers)),
		m_Handler(handler)
	{
	}

	void Post()
	{
		BenchHandler& handler = m_Handler;
		boost::asio::post(m_Pool, [&handler] { handler.Handle(); });
	}

	void Stop()
	{
		// Returns only after the handlers already posted have run.
		m_Pool.join();
	}

private:
	boost::asio::thread_pool m_Pool;
	BenchHandler& m_Handler;
};

#endif // AsioContender_INCLUDED
