//
// NotificationKinds.cpp
//

#include "NotificationKinds.h"

#include <C_ContainerNotification.h>
#include <C_FileNotification.h>
#include <C_NavigationNotification.h>
#include <C_SessionNotification.h>

#include <algorithm>
#include <iterator>

namespace
{
	template <class N>
	bool isA(const Poco::Notification& notification)
	{
		return dynamic_cast<const N*>(&notification) != nullptr;
	}

	// As a navigation notification's name() has it: the ID follows. A cast
	// that finds the navigation part of a host's class of two kinds, posted
	// as its other base.
	void appendNotifID(const Poco::Notification& notification, std::string& name)
	{
		name += "##";
		name += dynamic_cast<const C_NavigationNotification&>(notification).getNotifID();
	}

	// One row per kind: its value, how it is told, its name, what follows
	// the name, and what error texts call it. A notification is of the
	// first row whose class it is of: a class of a host's own may derive
	// from two.
	const NotificationKinds::Row kRows[] = {
		{CORVNOTIF_KIND_FILE, &isA<C_FileNotification>, "C_FileNotification", nullptr, "a file notification"},
		{CORVNOTIF_KIND_CONTAINER, &isA<C_ContainerNotification>, "C_ContainerNotification", nullptr, "a container notification"},
		{CORVNOTIF_KIND_NAVIGATION, &isA<C_NavigationNotification>, "C_NavigationNotification", &appendNotifID, "a navigation notification"},
		{CORVNOTIF_KIND_SESSION, &isA<C_SessionNotification>, "C_SessionNotification", nullptr, "a session notification"},
	};

	// Hosts and tests compare this text, which counts the rows: a row added
	// or taken away changes what hosts see, and is to be decided, not missed.
	static_assert(std::size(kRows) == 4, "the text of a kind that is not one says \"four kinds\": change it and its test");
	const char kNotAKindText[] = "kind is not one of the four kinds of notification";

	const char kOtherWords[] = "a notification of another class";
}

const NotificationKinds::Row* NotificationKinds::Find(corvnotif_kind kind)
{
	const Row* const pFound = std::find_if(begin(), end(), [kind](const Row& row) { return row.kind == kind; });
	return pFound == end() ? nullptr : pFound;
}

const NotificationKinds::Row* NotificationKinds::Of(const Poco::Notification& notification)
{
	const Row* const pFound = std::find_if(begin(), end(), [&notification](const Row& row) { return row.isOfKind(notification); });
	return pFound == end() ? nullptr : pFound;
}

const char* NotificationKinds::Words(corvnotif_kind kind)
{
	const Row* const pRow = Find(kind);
	return pRow ? pRow->pWords : kOtherWords;
}

const char* NotificationKinds::NotAKindText()
{
	return kNotAKindText;
}

corvnotif_kind NotificationKinds::FirstUnused()
{
	int highest = CORVNOTIF_KIND_OTHER;
	for (const Row& row: kRows)
		highest = std::max(highest, static_cast<int>(row.kind));
	return static_cast<corvnotif_kind>(highest + 1);
}

const NotificationKinds::Row* NotificationKinds::begin()
{
	return std::begin(kRows);
}

const NotificationKinds::Row* NotificationKinds::end()
{
	return std::end(kRows);
}
