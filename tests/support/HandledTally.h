//
// HandledTally.h
//
// Counts, for each id of a range, how often workers handled the
// CountingNotification of that id: every id at most once, and, once
// everything posted was handled, none lost.
//

#ifndef HandledTally_INCLUDED
#define HandledTally_INCLUDED

#include <Poco/Notification.h>

#include <atomic>
#include <vector>

class HandledTally
{
public:
	explicit HandledTally(int ids);
		/// A tally of ids 0 to ids - 1, none handled yet.

	HandledTally(const HandledTally&) = delete;
	HandledTally& operator = (const HandledTally&) = delete;

	int Count(const Poco::Notification* pNotification);
		/// Counts one handling of pNotification, a CountingNotification
		/// whose id is in the range (else throws std::out_of_range), and
		/// returns the handlings counted so far, this one included, of
		/// every id: exactly one caller sees each number. Does not take
		/// over pNotification. Any thread may call it, many at once.

	int Handled() const;
		/// Handlings counted so far, of every id.

	std::vector<int> HandledMoreThanOnce() const;
		/// The ids counted more than once, in ascending order. Call once
		/// every handler that counts has returned.

private:
	std::vector<std::atomic<int>> m_ById;
	std::atomic<int> m_iHandled;
};

#endif // HandledTally_INCLUDED
