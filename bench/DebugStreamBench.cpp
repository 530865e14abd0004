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
//   LineAboveTheWrite   the two above taken turn about, in timed blocks:
//                       nanoseconds per line of each (line_ns, write_ns)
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

	// Lines and bare writes taken turn about, in blocks timed one by one, so
	// that both meet the same load on the machine and, written to the same
	// file, the same contention in the kernel; the blocks swap their order
	// each time. The counters give the nanoseconds of one of each, as one
	// thread sees them.
	void LineAboveTheWrite(benchmark::State& state)
	{
		using Clock = std::chrono::steady_clock;
		static const int fd = [] {
			const char* pStream = std::getenv("DEBUGSTREAM");
			const bool bFile = pStream && *pStream && std::string(pStream) != "off";
			return ::open(bFile ? pStream : floorFile(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
		}();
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
		for (auto _: state)
		{
			const Clock::time_point start = Clock::now();
			if (bLineFirst)
				writeLines();
			else
				writeFloor();
			const Clock::time_point middle = Clock::now();
			if (bLineFirst)
				writeFloor();
			else
				writeLines();
			const Clock::time_point end = Clock::now();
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
