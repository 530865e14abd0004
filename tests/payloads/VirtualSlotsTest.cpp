//
// VirtualSlotsTest.cpp
//
// The virtual slot order that hosts built against the headers rely on. Under
// the Itanium C++ ABI (GCC and Clang, MinGW included) a pointer to a virtual
// member holds 1 + its slot's byte offset in the virtual table; a virtual
// destructor takes the first two slots (complete and deleting).
//

#include <C_ContainerNotification.h>
#include <C_FileNotification.h>
#include <C_NavigationNotification.h>
#include <C_SessionNotification.h>
#include <C_WorkerThreadInterface.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__GNUC__) && !defined(_MSC_VER)

namespace
{
	template <class Member>
	std::ptrdiff_t slotOf(Member member)
	{
		static_assert(sizeof(Member) >= sizeof(std::ptrdiff_t), "Itanium member pointer");
		std::ptrdiff_t raw = 0;
		std::memcpy(&raw, &member, sizeof(raw));
		EXPECT_EQ(raw % static_cast<std::ptrdiff_t>(sizeof(void*)), 1) << "not a virtual member";
		return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
	}
}

TEST(VirtualSlots, WorkerIsDestructorRunPreRunPostRunProcessNotification)
{
	EXPECT_TRUE(std::has_virtual_destructor<C_WorkerThreadInterface>::value);
	EXPECT_EQ(slotOf(&C_WorkerThreadInterface::run), 2);
	EXPECT_EQ(slotOf(&C_WorkerThreadInterface::PreRun), 3);
	EXPECT_EQ(slotOf(&C_WorkerThreadInterface::PostRun), 4);
	EXPECT_EQ(slotOf(&C_WorkerThreadInterface::ProcessNotification), 5);
}

template <class Kind>
class NotificationSlots: public testing::Test
{
};

typedef testing::Types<C_ContainerNotification, C_FileNotification, C_NavigationNotification, C_SessionNotification> Kinds;
TYPED_TEST_SUITE(NotificationSlots, Kinds, );

TYPED_TEST(NotificationSlots, AreDestructorThenName)
{
	EXPECT_TRUE(std::has_virtual_destructor<TypeParam>::value);
	EXPECT_EQ(slotOf(&TypeParam::name), 2);
}

#endif
