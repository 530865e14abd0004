//
// DebugStreamBench.cpp
//
// What a diagnostic line and a container record comparison cost. DEBUGSTREAM
// is read once per process, so the runner starts this once with a file and
// once with "off":
//
//   DebugStreamLine     one line of three items (about 95 bytes), from 1, 4 and 16 threads
//   WriteFloor          the same line's bytes, formatted once before the timing,
//                       written with one write(2)
//   LineAboveTheWrite   the two above taken turn about, in timed blocks that
//                       all threads write at once: nanoseconds per line of
//                       each (line_ns, write_ns)
//   LineFormat          the same line formatted by the stream's line format, not written
//   SpdlogFlushed       spdlog's basic_file_sink_mt, flushed after every line
//   Comparison          a record comparison, its line going where DEBUGSTREAM says
//   ComparisonToHook    a record comparison, its line handed to a no-op sink hook
//   BareComparison      the same four fields compared by hand, no line
//
// BENCH_FLOOR_FILE names the file of the floor and of spdlog.
//

#include <C_ContainerNotificationData.h>
#include <DebugLineFormat.h>
#include <DebugStream.h>

#include <benchmark/benchmark.h>

#ifdef CORVNOTIF_BENCH_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
	const char* floorFile()
	{
		const char* pPath = std::getenv("BENCH_FLOOR_FILE");
		return pPath ? pPath : "/tmp/corvnotif-bench-floor.log";
	}

	void threadArgs(benchmark::internal::Benchmark* pBenchmark)
	{
		pBenchmark->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
	}

	// The line that every case writes: a tag and three items, about 95 bytes
	// of them, as the hub's longest lines have.
	const char* const kTag = ".\\src\\Bench.cpp";
	const char* const kFirst = "Bench::Line";
	const char* const kSecond = " the items of a line as long as the hub's longest, for the stream's bench: n=";
	const int kThird = 12345;

	DebugStream& writeBenchLine()
	{
		return DebugStream::acqFlux(kTag) << kFirst << kSecond << kThird << endl;
	}

	// The floor: the very bytes that the stream writes for that line (its
	// time, the thread's id, the tag, a TAB, the items, LF), formatted once,
	// before any timing, by the stream's own line format. Its timed loop
	// writes them and does nothing else.
	std::string floorLine()
	{
		DebugLineFormat format(DebugLineFormat::CurrentThreadId());
		return format.Format(kTag, std::string(kFirst) + kSecond + std::to_string(kThird));
	}

	void DebugStreamLine(benchmark::State& state)
	{
		for (auto _: state)
			writeBenchLine();
		state.SetItemsProcessed(state.iterations());
	}

	void WriteFloor(benchmark::State& state)
	{
		static int fd = ::open(floorFile(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
		const std::string line = floorLine();
		for (auto _: state)
			benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
		state.SetItemsProcessed(state.iterations());
	}

	// Where several threads take lines and bare writes turn about, they all
	// write the same kind at the same time: each block begins when every
	// thread has ended the one before. Otherwise the lines, which go to the
	// file one at a time, would meet bare writes that the kernel lets in
	// ahead of them, and the difference would measure that unfairness.
	class BlockBarrier
	{
	public:
		void Reset(int threads)
		{
			m_Threads = threads;
			m_Arrived.store(0);
		}

		// Waits for the other threads, at most ten seconds: a bench that
		// stops says so rather than hang.
		void Wait()
		{
			const unsigned generation = m_Generation.load();
			if (m_Arrived.fetch_add(1) + 1 == m_Threads)
			{
				m_Arrived.store(0);
				m_Generation.fetch_add(1);
				return;
			}
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			while (m_Generation.load() == generation)
			{
				if (std::chrono::steady_clock::now() > deadline)
				{
					std::fprintf(stderr, "LineAboveTheWrite: a thread did not end its block within 10 s\n");
					std::abort();
				}
				std::this_thread::yield();
			}
		}

	private:
		int m_Threads = 1;
		std::atomic<int> m_Arrived{0};
		std::atomic<unsigned> m_Generation{0};
	};

	BlockBarrier g_BlockBarrier;

	// Lines and bare writes taken turn about, in blocks timed one by one, so
	// that both meet the same load on the machine and, written to the same
	// file, the same contention in the kernel; the blocks swap their order
	// each time. With several threads, every thread writes the same kind of
	// block at once (BlockBarrier), and a block's time is that of the
	// slowest thread. The counters give the nanoseconds of one of each, as
	// one thread sees them.
	void LineAboveTheWrite(benchmark::State& state)
	{
		using Clock = std::chrono::steady_clock;
		static const int fd = [] {
			const char* pStream = std::getenv("DEBUGSTREAM");
			const bool bFile = pStream && *pStream && std::string(pStream) != "off";
			return ::open(bFile ? pStream : floorFile(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
		}();
		if (state.thread_index() == 0)
			g_BlockBarrier.Reset(state.threads());
		const int kBlock = 32;
		Clock::duration lineTime(0);
		Clock::duration writeTime(0);
		const std::string line = floorLine();
		bool bLineFirst = true;
		const auto writeLines = [] {
			for (int k = 0; k < kBlock; ++k)
				writeBenchLine();
		};
		const auto writeFloor = [&line] {
			for (int k = 0; k < kBlock; ++k)
				benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
		};
		const bool bTogether = state.threads() > 1;
		const auto blockEnd = [bTogether] {
			if (bTogether)
				g_BlockBarrier.Wait();
			return Clock::now();
		};
		for (auto _: state)
		{
			const Clock::time_point start = blockEnd();
			if (bLineFirst)
				writeLines();
			else
				writeFloor();
			const Clock::time_point middle = blockEnd();
			if (bLineFirst)
				writeFloor();
			else
				writeLines();
			const Clock::time_point end = blockEnd();
			lineTime += bLineFirst ? middle - start : end - middle;
			writeTime += bLineFirst ? end - middle : middle - start;
			bLineFirst = !bLineFirst;
		}
		const double lines = static_cast<double>(state.iterations()) * kBlock;
		using Nanoseconds = std::chrono::duration<double, std::nano>;
		state.counters["line_ns"] = benchmark::Counter(Nanoseconds(lineTime).count() / lines, benchmark::Counter::kAvgThreads);
		state.counters["write_ns"] = benchmark::Counter(Nanoseconds(writeTime).count() / lines, benchmark::Counter::kAvgThreads);
		state.SetItemsProcessed(state.iterations() * 2 * kBlock);
	}

	void LineFormat(benchmark::State& state)
	{
		DebugLineFormat format(DebugLineFormat::CurrentThreadId());
		const std::string items = std::string(kFirst) + kSecond + std::to_string(kThird);
		for (auto _: state)
			benchmark::DoNotOptimize(format.Format(kTag, items).data());
		state.SetItemsProcessed(state.iterations());
	}

#ifdef CORVNOTIF_BENCH_SPDLOG
	void SpdlogFlushed(benchmark::State& state)
	{
		static std::shared_ptr<spdlog::logger> logger = spdlog::basic_logger_mt("bench", floorFile());
		for (auto _: state)
		{
			logger->info("{}{}{}", kFirst, kSecond, kThird);
			logger->flush();
		}
		state.SetItemsProcessed(state.iterations());
	}
#endif

	const C_ContainerNotificationData g_Left("container", 3, false, "session-1");
	const C_ContainerNotificationData g_Right("container", 3, true, "session-2");

	void Comparison(benchmark::State& state)
	{
		for (auto _: state)
			benchmark::DoNotOptimize(g_Left == g_Right);
		state.SetItemsProcessed(state.iterations());
	}

	void ComparisonToHook(benchmark::State& state)
	{
		DebugStream::SetSinkHook([](const char*, const std::string& items) { benchmark::DoNotOptimize(items.data()); });
		for (auto _: state)
			benchmark::DoNotOptimize(g_Left == g_Right);
		DebugStream::SetSinkHook(DebugStream::SinkHook());
		state.SetItemsProcessed(state.iterations());
	}

	void BareComparison(benchmark::State& state)
	{
		for (auto _: state)
		{
			benchmark::DoNotOptimize(g_Left.GetName() == g_Right.GetName() && g_Left.GetType() == g_Right.GetType()
				&& (g_Left.IsGlobal() || g_Left.GetSessionName() == g_Right.GetSessionName()));
		}
		state.SetItemsProcessed(state.iterations());
	}
}

BENCHMARK(DebugStreamLine)->Apply(threadArgs);
BENCHMARK(WriteFloor)->Apply(threadArgs);
BENCHMARK(LineAboveTheWrite)->Apply(threadArgs);
BENCHMARK(LineFormat);
#ifdef CORVNOTIF_BENCH_SPDLOG
BENCHMARK(SpdlogFlushed)->Apply(threadArgs);
#endif
BENCHMARK(Comparison);
BENCHMARK(ComparisonToHook);
BENCHMARK(BareComparison);

BENCHMARK_MAIN();
