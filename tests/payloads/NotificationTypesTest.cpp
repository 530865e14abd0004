//
// NotificationTypesTest.cpp
//
// The notification kinds: their payloads and names, and their trip
// through the queue to a worker and through the observer hub to an observer.
//

#include "HubTest.h"
#include "LineCapture.h"
#include "ScriptedWorker.h"

#include <C_ContainerNotification.h>
#include <C_FileNotification.h>
#include <C_NavigationNotification.h>
#include <C_NotificationCenter.h>
#include <C_SessionNotification.h>

#include <Poco/AutoPtr.h>
#include <Poco/NObserver.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace
{
	std::atomic<int> g_iDestroyed(0);

	// A notification kind that counts its destructions, payload unchanged.
	template <class Kind>
	class Counted: public Kind
	{
	public:
		template <class... Args>
		explicit Counted(Args&&... args):
			Kind(std::forward<Args>(args)...)
		{
		}

	protected:
		~Counted()
		{
			++g_iDestroyed;
		}
	};

	// Every byte value, invalid UTF-8 and line breaks included, over 1 MiB.
	std::string oddBytes()
	{
		const char raw[] = "line\nbreak\rnul\0tab\t \xFF\xC3(";
		std::string bytes(raw, sizeof(raw) - 1);
		for (std::size_t i = 0; bytes.size() < (1u << 20); ++i)
			bytes += static_cast<char>(i % 256);
		return bytes;
	}

	const std::string kOddBytes = oddBytes();

	C_ContainerNotificationData containerRecord()
	{
		return C_ContainerNotificationData(kOddBytes, 12, true, "session\t1");
	}

	struct Kind
	{
		const char* pName;
		std::function<Poco::Notification*()> make;
		std::function<bool(Poco::Notification*)> isIntact; // right class, payload unchanged
	};

	void PrintTo(const Kind& kind, std::ostream* pOut)
	{
		*pOut << kind.pName;
	}

	const Kind kKinds[] = {
		{"Container",
			[] {
				C_ContainerNotificationData record = containerRecord();
				return new Counted<C_ContainerNotification>(record);
			},
			[](Poco::Notification* pNotification) {
				C_ContainerNotification* pContainer = dynamic_cast<C_ContainerNotification*>(pNotification);
				if (!pContainer)
					return false;
				const C_ContainerNotificationData data = pContainer->getData();
				return data.GetName() == kOddBytes && data.GetType() == 12 && data.IsGlobal()
					&& data.GetSessionName() == "session\t1";
			}},
		{"File",
			[] { return new Counted<C_FileNotification>(kOddBytes); },
			[](Poco::Notification* pNotification) {
				C_FileNotification* pFile = dynamic_cast<C_FileNotification*>(pNotification);
				return pFile && pFile->GetFileName() == kOddBytes;
			}},
		{"Navigation",
			[] { return new Counted<C_NavigationNotification>(kOddBytes); },
			[](Poco::Notification* pNotification) {
				C_NavigationNotification* pNavigation = dynamic_cast<C_NavigationNotification*>(pNotification);
				return pNavigation && pNavigation->getNotifID() == kOddBytes;
			}},
		{"Session",
			[] { return new Counted<C_SessionNotification>(kOddBytes, C_SessionNotification::SESSION_SUSPENDED); },
			[](Poco::Notification* pNotification) {
				C_SessionNotification* pSession = dynamic_cast<C_SessionNotification*>(pNotification);
				if (!pSession)
					return false;
				std::string name;
				C_SessionNotification::E_SessionState state = C_SessionNotification::SESSION_CREATED;
				pSession->GetSessionName(name);
				pSession->GetState(state);
				return name == kOddBytes && state == C_SessionNotification::SESSION_SUSPENDED;
			}},
	};

	class NotificationKind: public HubTest, public testing::WithParamInterface<Kind>
	{
	protected:
		void SetUp() override
		{
			HubTest::SetUp();
			m_iCountedBefore = g_iDestroyed.load();
		}

		// Counted notifications destroyed since the test started.
		int CountedDestroyed() const
		{
			return g_iDestroyed.load() - m_iCountedBefore;
		}

	private:
		int m_iCountedBefore = 0;
	};

	class Receiver
	{
	public:
		explicit Receiver(const Kind& kind):
			m_Kind(kind)
		{
		}

		void On(const Poco::AutoPtr<Poco::Notification>& pNotification)
		{
			Poco::AutoPtr<Poco::Notification> pHeld(pNotification);
			++m_iReceived;
			m_bIntact = m_Kind.isIntact(pHeld.get());
		}

		const Kind& m_Kind;
		int m_iReceived = 0;
		bool m_bIntact = false;
	};
}

TEST_P(NotificationKind, ReachesAWorkerThroughTheQueueIntactAndIsDestroyedOnce)
{
	const Kind& kind = GetParam();
	std::atomic<bool> intact(false);
	ScriptedWorker worker([&](Poco::Notification* pNotification) {
		intact = kind.isIntact(pNotification);
		return true;
	});
	Hub().AddQueueWorker(worker);

	Hub().PostQueueNotification(kind.make());
	ASSERT_TRUE(worker.WaitForHandlerCalls(1)) << "the worker did not take the notification";
	End();

	EXPECT_TRUE(intact);
	EXPECT_EQ(CountedDestroyed(), 1);
}

TEST_P(NotificationKind, ReachesAnObserverThroughTheObserverHubIntactAndIsDestroyedOnce)
{
	Receiver receiver(GetParam());
	Poco::NObserver<Receiver, Poco::Notification> observation(receiver, &Receiver::On);
	Poco::NotificationCenter& observers = Hub().GetNotificationCenter();
	observers.addObserver(observation);

	observers.postNotification(GetParam().make());

	EXPECT_EQ(receiver.m_iReceived, 1);
	EXPECT_TRUE(receiver.m_bIntact);
	EXPECT_EQ(CountedDestroyed(), 1);
	observers.removeObserver(observation);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotificationKind, testing::ValuesIn(kKinds),
	[](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.pName); });

TEST(NotificationTypes, NavigationNameIsTheBaseNameThenHashesThenTheId)
{
	for (const std::string& id: {std::string("X"), std::string(), std::string("page##2\n"), kOddBytes})
	{
		Poco::AutoPtr<C_NavigationNotification> pNavigation(new C_NavigationNotification(id));
		const std::string baseName = pNavigation->Poco::Notification::name();
		EXPECT_FALSE(baseName.empty());
		EXPECT_EQ(pNavigation->name(), baseName + "##" + id);
		EXPECT_EQ(pNavigation->getNotifID(), id);
	}
}

TEST(NotificationTypes, OtherKindsKeepTheBaseName)
{
	C_ContainerNotificationData record;
	Poco::AutoPtr<Poco::Notification> kinds[] = {
		new C_ContainerNotification(record),
		new C_FileNotification("f"),
		new C_SessionNotification("s", C_SessionNotification::SESSION_OPENED),
	};
	for (const Poco::AutoPtr<Poco::Notification>& pNotification: kinds)
		EXPECT_EQ(pNotification->name(), pNotification->Poco::Notification::name());
}

TEST(NotificationTypes, GetDataReturnsAnIndependentCopyAndTheSourceRecordStaysAsItWas)
{
	LineCapture quiet;
	C_ContainerNotificationData record = containerRecord();
	Poco::AutoPtr<C_ContainerNotification> pContainer(new C_ContainerNotification(record));
	EXPECT_EQ(record.GetName(), kOddBytes);

	C_ContainerNotificationData copy = pContainer->getData();
	copy = C_ContainerNotificationData("changed", 1, false, "other");

	const C_ContainerNotificationData kept = pContainer->getData();
	EXPECT_EQ(kept.GetName(), kOddBytes);
	EXPECT_EQ(kept.GetType(), 12);
	EXPECT_TRUE(kept.IsGlobal());
	EXPECT_EQ(kept.GetSessionName(), "session\t1");

	const C_ContainerNotificationData defaults = Poco::AutoPtr<C_ContainerNotification>(new C_ContainerNotification)->getData();
	EXPECT_TRUE(defaults == C_ContainerNotificationData());
}

TEST(NotificationTypes, ContainerCarriesAConstRecordATemporaryAndAnotherNotificationsData)
{
	LineCapture quiet;
	const C_ContainerNotificationData record = containerRecord();
	Poco::AutoPtr<C_ContainerNotification> fromConst(new C_ContainerNotification(record));
	Poco::AutoPtr<C_ContainerNotification> fromTemporary(new C_ContainerNotification(containerRecord()));
	Poco::AutoPtr<C_ContainerNotification> fromOther(new C_ContainerNotification(fromConst->getData()));
	for (C_ContainerNotification* pContainer: {fromConst.get(), fromTemporary.get(), fromOther.get()})
		EXPECT_TRUE(pContainer->getData() == record);
}

TEST(NotificationTypes, SessionGettersReplaceWhatTheCallersVariablesHeld)
{
	const C_SessionNotification::E_SessionState states[] = {
		C_SessionNotification::SESSION_CREATED,
		C_SessionNotification::SESSION_OPENED,
		C_SessionNotification::SESSION_SUSPENDED,
		C_SessionNotification::SESSION_RESUMED,
		C_SessionNotification::SESSION_CLOSED,
		static_cast<C_SessionNotification::E_SessionState>(-7),
	};
	for (const std::string& stored: {std::string("s"), std::string(), kOddBytes})
	{
		for (const C_SessionNotification::E_SessionState state: states)
		{
			Poco::AutoPtr<C_SessionNotification> pSession(new C_SessionNotification(stored, state));
			std::string name = "a much longer string that the caller held before";
			C_SessionNotification::E_SessionState read = C_SessionNotification::SESSION_CLOSED;
			if (state == read)
				read = C_SessionNotification::SESSION_CREATED;

			pSession->GetSessionName(name);
			pSession->GetState(read);

			EXPECT_EQ(name, stored);
			EXPECT_EQ(read, state);
		}
	}
}
