//
// HandOffBench.cpp
//
// Hand-off throughput and round-trip latency of CorvNotif against the raw POCO
// loop it is built on and the usual alternatives, side by side in one run.
//
//   HandOff<C>/P/W/cost   P producer threads post together; W workers handle
//                         each message with cost microseconds of busy work;
//                         timed until every message is handled.
//   RoundTrip<C>          one producer, one worker: post, then wait until handled.
//

#include "contenders/CorvNotifContender.h"
#include "contenders/PocoContender.h"
#ifdef CORVNOTIF_BENCH_ASIO
#include "contenders/AsioContender.h"
#endif
#ifdef CORVNOTIF_BENCH_MOODYCAMEL
#include "contenders/MoodycamelContender.h"
#endif
#include "contenders/StdQueueContender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
	// Enough messages per run for the work to dominate thread start-up, few
	// enough for the whole table to take minutes.
	long messagesFor(long costMicroseconds)
	{
		switch (costMicroseconds)
		{
		case 0:
		case 1:
			return 20000;
		case 10:
			return 4000;
		default:
			return 400;
		}
	}

	template <class Contender>
	void HandOff(benchmark::State& state)
	{
		const int producers = static_cast<int>(state.range(0));
		const int workers = static_cast<int>(state.range(1));
		const long cost = state.range(2);
		const long perProducer = messagesFor(cost) / producers;
		const long total = perProducer * producers;

		BenchHandler handler(cost * 1000);
		Contender contender(workers, handler);
		for (auto _: state)
		{
			handler.Reset();
			std::vector<std::thread> threads;
			for (int p = 0; p < producers; ++p)
			{
				threads.emplace_back([&contender, perProducer] {
					for (long i = 0; i < perProducer; ++i)
						contender.Post();
				});
			}
			for (std::thread& thread: threads)
				thread.join();
			handler.WaitFor(total);
		}
		contender.Stop();
		state.SetItemsProcessed(state.iterations() * total);
	}

	template <class Contender>
	void RoundTrip(benchmark::State& state)
	{
		BenchHandler handler(0);
		Contender contender(1, handler);
		std::vector<double> samples;
		samples.reserve(static_cast<std::size_t>(state.max_iterations));
		long expected = 0;
		for (auto _: state)
		{
			const auto start = std::chrono::steady_clock::now();
			contender.Post();
			handler.WaitFor(++expected);
			samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
		}
		contender.Stop();
		std::sort(samples.begin(), samples.end());
		state.counters["median_ns"] = samples[samples.size() / 2];
		state.counters["p99_ns"] = samples[samples.size() * 99 / 100];
	}

	void handOffArgs(benchmark::internal::Benchmark* pBenchmark)
	{
		pBenchmark->ArgsProduct({{1, 4}, {1, 2, 4, 8, 16}, {0, 1, 10, 100}})
			->ArgNames({"P", "W", "cost_us"})
			->Iterations(3)
			->UseRealTime()
			->Unit(benchmark::kMillisecond);
	}
}

BENCHMARK_TEMPLATE(HandOff, CorvNotifContender)->Apply(handOffArgs);
BENCHMARK_TEMPLATE(HandOff, PocoContender)->Apply(handOffArgs);
BENCHMARK_TEMPLATE(HandOff, StdQueueContender)->Apply(handOffArgs);
BENCHMARK_TEMPLATE(RoundTrip, CorvNotifContender)->Iterations(20000)->UseRealTime();
BENCHMARK_TEMPLATE(RoundTrip, PocoContender)->Iterations(20000)->UseRealTime();
BENCHMARK_TEMPLATE(RoundTrip, StdQueueContender)->Iterations(20000)->UseRealTime();
#ifdef CORVNOTIF_BENCH_ASIO
BENCHMARK_TEMPLATE(HandOff, AsioContender)->Apply(handOffArgs);
BENCHMARK_TEMPLATE(RoundTrip, AsioContender)->Iterations(20000)->UseRealTime();
#endif
#ifdef CORVNOTIF_BENCH_MOODYCAMEL
BENCHMARK_TEMPLATE(HandOff, MoodycamelContender)->Apply(handOffArgs);
BENCHMARK_TEMPLATE(RoundTrip, MoodycamelContender)->Iterations(20000)->UseRealTime();
#endif

BENCHMARK_MAIN();
