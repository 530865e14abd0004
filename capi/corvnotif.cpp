//
// corvnotif.cpp
//
// The functions of the C interface: each checks its arguments, calls the hub
// through the C++ classes, and turns every exception into a status and a text.
//

#include "corvnotif.h"

#include "BorrowedNotification.h"
#include "CallbackScope.h"
#include "CallbackWorker.h"
#include "HubLink.h"
#include "LastError.h"
#include "NotificationKinds.h"

#include <C_ContainerNotification.h>
#include <C_ContainerNotificationData.h>
#include <C_FileNotification.h>
#include <C_NavigationNotification.h>
#include <C_NotificationCenter.h>
#include <C_SessionNotification.h>
#include <DebugStream.h>

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

namespace
{
#define CORVNOTIF_TEXT(x) #x
#define CORVNOTIF_EXPANDED_TEXT(x) CORVNOTIF_TEXT(x)
	const char kVersionText[] = CORVNOTIF_EXPANDED_TEXT(CORVNOTIF_VERSION_MAJOR) "." CORVNOTIF_EXPANDED_TEXT(CORVNOTIF_VERSION_MINOR) "." CORVNOTIF_EXPANDED_TEXT(CORVNOTIF_VERSION_PATCH) "." CORVNOTIF_EXPANDED_TEXT(CORVNOTIF_VERSION_TWEAK);

	// What each status means, in the order of their values.
	const char* const kStatusTexts[] = {
		"success",
		"bad argument: a null pointer, a size that overflows, an unknown value, or a handle that is not live",
		"out of memory",
		"not running: the hub could not be started, or the process is exiting",
		"internal error: the hub reported a failure",
		"misuse: corvnotif_add_worker and corvnotif_end are called from one controlling thread, one at a time, never from a callback",
	};
	const char kUnknownStatusText[] = "not a corvnotif_status";

	// The exception's name and message; its name alone when there is no
	// memory for more.
	corvnotif_status pocoFailure(corvnotif_status status, const char* pDoing, const Poco::Exception& e)
	{
		try
		{
			return LastError::Set(status, pDoing, e.displayText().c_str());
		}
		catch (...)
		{
			return LastError::Set(status, pDoing, e.what());
		}
	}

	// What the call was doing when something below it threw, for the text.
	corvnotif_status failed(const char* pDoing)
	{
		try
		{
			throw;
		}
#ifdef __GLIBCXX__
		catch (abi::__forced_unwind&)
		{
			// The unwinding of a thread that pthread_exit() or
			// pthread_cancel() ends, say in a callback of the host: it must
			// go on, or the process aborts.
			throw;
		}
#endif
		catch (const std::bad_alloc&)
		{
			return LastError::Set(CORVNOTIF_OUT_OF_MEMORY, pDoing, "out of memory");
		}
		catch (const Poco::OutOfMemoryException&)
		{
			return LastError::Set(CORVNOTIF_OUT_OF_MEMORY, pDoing, "out of memory");
		}
		catch (const std::length_error&)
		{
			// A size no string can take, though it stays inside memory.
			return LastError::Set(CORVNOTIF_OUT_OF_MEMORY, pDoing, "out of memory: larger than the library can hold");
		}
		catch (const Poco::NoThreadAvailableException&)
		{
			return LastError::Set(CORVNOTIF_INTERNAL_ERROR, pDoing,
				"no thread available: the hub's pool already runs 16 workers");
		}
		catch (const Poco::Exception& e)
		{
			return pocoFailure(CORVNOTIF_INTERNAL_ERROR, pDoing, e);
		}
		catch (const std::exception& e)
		{
			return LastError::Set(CORVNOTIF_INTERNAL_ERROR, pDoing, e.what());
		}
		catch (...)
		{
			return LastError::Set(CORVNOTIF_INTERNAL_ERROR, pDoing, "an unknown exception");
		}
	}

	corvnotif_status badArgument(const char* pText)
	{
		return LastError::Set(CORVNOTIF_BAD_ARGUMENT, pText);
	}

	// Refuses, before anything is done, a call that belongs to the
	// controlling thread when a callback makes it: there End() would not stop
	// the worker it runs on and would discard its own quit, and a worker
	// added would run beside a shutdown.
	bool checkControllingThread(const char* pFunction, corvnotif_status* pStatus)
	{
		if (!CallbackScope::Inside())
			return true;
		*pStatus = LastError::Set(CORVNOTIF_MISUSE, pFunction,
			"called from a callback: corvnotif_add_worker and corvnotif_end are called from the controlling "
			"thread, never from a callback",
			" ");
		return false;
	}

	// Refuses a controlling call made while another runs on another thread:
	// the two would change the hub's worker count at once, and a worker
	// added while End() runs would escape it.
	bool checkAlone(const HubLink::ControllingCall& call, const char* pFunction, corvnotif_status* pStatus)
	{
		if (call.Alone())
			return true;
		*pStatus = LastError::Set(CORVNOTIF_MISUSE, pFunction,
			"called while corvnotif_add_worker or corvnotif_end runs on another thread: they are called from one "
			"controlling thread, one at a time",
			" ");
		return false;
	}

	// The hub, or null with the status in *pStatus when it is not running.
	HubLink* hubLink(corvnotif_status* pStatus)
	{
		try
		{
			HubLink* pLink = HubLink::Get();
			if (!pLink)
				*pStatus = LastError::Set(CORVNOTIF_NOT_RUNNING, "the hub has ended: the process is exiting");
			return pLink;
		}
		catch (const std::bad_alloc&)
		{
			*pStatus = LastError::Set(CORVNOTIF_OUT_OF_MEMORY, "starting the hub", "out of memory");
		}
		catch (const Poco::Exception& e)
		{
			*pStatus = pocoFailure(CORVNOTIF_NOT_RUNNING, "the hub could not be started", e);
		}
		catch (...)
		{
			*pStatus = LastError::Set(CORVNOTIF_NOT_RUNNING, "the hub could not be started");
		}
		return nullptr;
	}

	// Checks a text argument and tells its size; the names are those of the
	// header's parameters, for the error text.
	bool checkText(const char* pData, std::size_t& size, const char* pNullText, const char* pOverflowText,
		corvnotif_status* pStatus)
	{
		if (!pData)
		{
			*pStatus = badArgument(pNullText);
			return false;
		}
		if (size == CORVNOTIF_NUL_TERMINATED)
		{
			size = std::strlen(pData);
			return true;
		}
		const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(pData);
		if (size > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max())
			|| start + size < start)
		{
			*pStatus = badArgument(pOverflowText);
			return false;
		}
		return true;
	}

	// What the size check of a struct says of it.
	struct StructTexts
	{
		const char* pSmaller;
		const char* pLarger;
		const char* pNewerFieldsSet;
	};
	const StructTexts kWorkerTexts = {
		"worker->size is smaller than a corvnotif_worker: set it to sizeof(corvnotif_worker)",
		"worker->size is larger than any corvnotif_worker (CORVNOTIF_LARGEST_STRUCT)",
		"worker has fields past this library's corvnotif_worker that are not zero: the host's header is newer than the library",
	};
	const StructTexts kRecordTexts = {
		"record->size is smaller than a corvnotif_container: set it to sizeof(corvnotif_container)",
		"record->size is larger than any corvnotif_container (CORVNOTIF_LARGEST_STRUCT)",
		"record has fields past this library's corvnotif_container that are not zero: the host's header is newer than the library",
	};

	// Checks the size that the host set in a struct of ownSize bytes in
	// this version (the rule is corvnotif.h's "Structs that grow"). For a
	// struct that the host passes in, the bytes past this version's fields
	// are the newer fields, which must be unset.
	bool checkStructSize(const void* pStruct, std::size_t size, std::size_t ownSize, bool bPassedIn,
		const StructTexts& texts, corvnotif_status* pStatus)
	{
		if (size < ownSize)
		{
			*pStatus = badArgument(texts.pSmaller);
			return false;
		}
		if (size > CORVNOTIF_LARGEST_STRUCT)
		{
			*pStatus = badArgument(texts.pLarger);
			return false;
		}
		if (bPassedIn)
		{
			const unsigned char* const pBytes = static_cast<const unsigned char*>(pStruct);
			if (std::any_of(pBytes + ownSize, pBytes + size, [](unsigned char byte) { return byte != 0; }))
			{
				*pStatus = badArgument(texts.pNewerFieldsSet);
				return false;
			}
		}
		return true;
	}

	// Checks the destination before anything is built.
	bool checkDestination(corvnotif_destination destination, corvnotif_status* pStatus)
	{
		if (destination == CORVNOTIF_TO_QUEUE || destination == CORVNOTIF_TO_OBSERVERS)
			return true;
		*pStatus = badArgument("destination is neither CORVNOTIF_TO_QUEUE nor CORVNOTIF_TO_OBSERVERS");
		return false;
	}

	// Hands a notification, holding its one reference, to where it goes.
	corvnotif_status post(corvnotif_destination destination, Poco::Notification* pNotification)
	{
		Poco::AutoPtr<Poco::Notification> pHeld(pNotification);
		corvnotif_status status = CORVNOTIF_OK;
		HubLink* pLink = hubLink(&status);
		if (!pLink)
			return status;
		if (destination == CORVNOTIF_TO_QUEUE)
			pLink->Hub().PostQueueNotification(pHeld.duplicate());
		else
			pLink->Hub().GetNotificationCenter().postNotification(pHeld);
		return LastError::Clear();
	}

	// The lent notification of a handle, or null with the status.
	BorrowedNotification* findLoan(const corvnotif_notification* pHandle, corvnotif_status* pStatus)
	{
		if (!pHandle)
		{
			*pStatus = badArgument("notification is a null pointer");
			return nullptr;
		}
		BorrowedNotification* pLoan = BorrowedNotification::Find(pHandle);
		if (!pLoan)
			*pStatus = badArgument("notification is not a live handle: a handle is valid only during the "
								   "callback that received it, on that callback's thread");
		return pLoan;
	}

	// The lent notification of a handle, if it is of the kind the getter reads.
	BorrowedNotification* findLoanOfKind(const corvnotif_notification* pHandle, corvnotif_kind kind,
		const char* pGetter, corvnotif_status* pStatus)
	{
		BorrowedNotification* pLoan = findLoan(pHandle, pStatus);
		if (pLoan && pLoan->Kind() != kind)
		{
			LastError::Set(CORVNOTIF_BAD_ARGUMENT, pGetter, NotificationKinds::Words(pLoan->Kind()), " ");
			*pStatus = CORVNOTIF_BAD_ARGUMENT;
			return nullptr;
		}
		return pLoan;
	}

	// The payloads that a getter reads once and keeps with the loan: the
	// C++ classes hand them out as copies.
	C_ContainerNotificationData recordOf(const C_ContainerNotification& container)
	{
		return container.getData();
	}

	std::string sessionNameOf(const C_SessionNotification& session)
	{
		std::string name;
		session.GetSessionName(name);
		return name;
	}
}

extern "C"
{
	uint32_t CORVNOTIF_CALL corvnotif_version_number(void)
	{
		return CORVNOTIF_VERSION_NUMBER;
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_version(int* major, int* minor, int* patch, int* tweak)
	{
		if (!major || !minor || !patch || !tweak)
			return badArgument("major, minor, patch and tweak must all point to an int");
		*major = CORVNOTIF_VERSION_MAJOR;
		*minor = CORVNOTIF_VERSION_MINOR;
		*patch = CORVNOTIF_VERSION_PATCH;
		*tweak = CORVNOTIF_VERSION_TWEAK;
		return LastError::Clear();
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_version_text(const char** text)
	{
		if (!text)
			return badArgument("text is a null pointer");
		*text = kVersionText;
		return LastError::Clear();
	}

	const char* CORVNOTIF_CALL corvnotif_last_error(void)
	{
		return LastError::Text();
	}

	const char* CORVNOTIF_CALL corvnotif_status_text(corvnotif_status status)
	{
		// Compared as a number: a value that is no enumerator may be anything.
		const long value = status;
		if (value < 0 || value >= static_cast<long>(sizeof(kStatusTexts) / sizeof(kStatusTexts[0])))
			return kUnknownStatusText;
		return kStatusTexts[value];
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_post_container(corvnotif_destination destination,
		const corvnotif_container* record)
	{
		corvnotif_status status = CORVNOTIF_OK;
		if (!checkDestination(destination, &status))
			return status;
		if (!record)
			return badArgument("record is a null pointer");
		if (!checkStructSize(record, record->size, sizeof(corvnotif_container), true, kRecordTexts, &status))
			return status;
		std::size_t nameSize = record->name_size;
		std::size_t sessionSize = record->session_name_size;
		if (!checkText(record->name, nameSize, "record->name is a null pointer",
				"record->name_size overflows the address space", &status)
			|| !checkText(record->session_name, sessionSize, "record->session_name is a null pointer",
				"record->session_name_size overflows the address space", &status))
			return status;
		try
		{
			C_ContainerNotificationData data(std::string(record->name, nameSize), record->type, record->global != 0,
				std::string(record->session_name, sessionSize));
			return post(destination, new C_ContainerNotification(data));
		}
		catch (...)
		{
			return failed("posting a container notification");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_post_file(corvnotif_destination destination,
		const char* file_name, size_t file_name_size)
	{
		corvnotif_status status = CORVNOTIF_OK;
		if (!checkDestination(destination, &status)
			|| !checkText(file_name, file_name_size, "file_name is a null pointer",
				"file_name_size overflows the address space", &status))
			return status;
		try
		{
			return post(destination, new C_FileNotification(std::string(file_name, file_name_size)));
		}
		catch (...)
		{
			return failed("posting a file notification");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_post_navigation(corvnotif_destination destination,
		const char* notif_id, size_t notif_id_size)
	{
		corvnotif_status status = CORVNOTIF_OK;
		if (!checkDestination(destination, &status)
			|| !checkText(notif_id, notif_id_size, "notif_id is a null pointer",
				"notif_id_size overflows the address space", &status))
			return status;
		try
		{
			return post(destination, new C_NavigationNotification(std::string(notif_id, notif_id_size)));
		}
		catch (...)
		{
			return failed("posting a navigation notification");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_post_session(corvnotif_destination destination,
		const char* session_name, size_t session_name_size, corvnotif_session_state state)
	{
		corvnotif_status status = CORVNOTIF_OK;
		if (!checkDestination(destination, &status)
			|| !checkText(session_name, session_name_size, "session_name is a null pointer",
				"session_name_size overflows the address space", &status))
			return status;
		if (state < CORVNOTIF_SESSION_CREATED || state > CORVNOTIF_SESSION_CLOSED)
			return badArgument("state is not a corvnotif_session_state");
		try
		{
			return post(destination, new C_SessionNotification(std::string(session_name, session_name_size), static_cast<C_SessionNotification::E_SessionState>(state)));
		}
		catch (...)
		{
			return failed("posting a session notification");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_add_worker(const corvnotif_worker* worker)
	{
		corvnotif_status status = CORVNOTIF_OK;
		if (!checkControllingThread("corvnotif_add_worker", &status))
			return status;
		const HubLink::ControllingCall call;
		if (!checkAlone(call, "corvnotif_add_worker", &status))
			return status;
		if (!worker)
			return badArgument("worker is a null pointer");
		if (!checkStructSize(worker, worker->size, sizeof(corvnotif_worker), true, kWorkerTexts, &status))
			return status;
		if (!worker->process)
			return badArgument("worker->process is a null pointer");
		HubLink* pLink = hubLink(&status);
		if (!pLink)
			return status;
		CallbackWorker* pWorker = nullptr;
		try
		{
			pWorker = new CallbackWorker(*worker);
			// Once started, the worker belongs to its run, which deletes it.
			pLink->Hub().AddQueueWorker(*pWorker);
			return LastError::Clear();
		}
		catch (...)
		{
			delete pWorker;
			return failed("adding a worker");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_end(void)
	{
		corvnotif_status status = CORVNOTIF_OK;
		if (!checkControllingThread("corvnotif_end", &status))
			return status;
		const HubLink::ControllingCall call;
		if (!checkAlone(call, "corvnotif_end", &status))
			return status;
		HubLink* pLink = hubLink(&status);
		if (!pLink)
			return status;
		try
		{
			pLink->Hub().End();
			return LastError::Clear();
		}
		catch (...)
		{
			return failed("ending the hub");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_add_observer(corvnotif_kind kind,
		corvnotif_observer_fn callback, void* user, corvnotif_observer** observer)
	{
		if (!NotificationKinds::Find(kind))
			return badArgument(NotificationKinds::NotAKindText());
		if (!callback)
			return badArgument("callback is a null pointer");
		if (!observer)
			return badArgument("observer is a null pointer");
		corvnotif_status status = CORVNOTIF_OK;
		HubLink* pLink = hubLink(&status);
		if (!pLink)
			return status;
		try
		{
			*observer = pLink->AddObserver(kind, callback, user);
			return LastError::Clear();
		}
		catch (...)
		{
			return failed("adding an observer");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_remove_observer(corvnotif_observer* observer)
	{
		if (!observer)
			return badArgument("observer is a null pointer");
		corvnotif_status status = CORVNOTIF_OK;
		HubLink* pLink = hubLink(&status);
		if (!pLink)
			return status;
		try
		{
			if (!pLink->RemoveObserver(observer))
				return badArgument("observer is not a registered observer: it was removed already, or never added");
			return LastError::Clear();
		}
		catch (...)
		{
			return failed("removing an observer");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_get_kind(const corvnotif_notification* notification, corvnotif_kind* kind)
	{
		corvnotif_status status = CORVNOTIF_OK;
		BorrowedNotification* pLoan = findLoan(notification, &status);
		if (!pLoan)
			return status;
		if (!kind)
			return badArgument("kind is a null pointer");
		*kind = pLoan->Kind();
		return LastError::Clear();
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_get_name(const corvnotif_notification* notification,
		const char** name, size_t* name_size)
	{
		corvnotif_status status = CORVNOTIF_OK;
		BorrowedNotification* pLoan = findLoan(notification, &status);
		if (!pLoan)
			return status;
		if (!name || !name_size)
			return badArgument("name and name_size must both be given");
		try
		{
			const std::string& text = pLoan->Name();
			*name = text.c_str();
			*name_size = text.size();
			return LastError::Clear();
		}
		catch (...)
		{
			return failed("reading the notification's name");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_get_container(const corvnotif_notification* notification,
		corvnotif_container* record)
	{
		corvnotif_status status = CORVNOTIF_OK;
		BorrowedNotification* pLoan = findLoanOfKind(notification, CORVNOTIF_KIND_CONTAINER,
			"corvnotif_get_container needs a container notification, and this is", &status);
		if (!pLoan)
			return status;
		if (!record)
			return badArgument("record is a null pointer");
		if (!checkStructSize(record, record->size, sizeof(corvnotif_container), false, kRecordTexts, &status))
			return status;
		try
		{
			const C_ContainerNotificationData& data = pLoan->ReadOnce(&recordOf);
			record->name = data.GetName().c_str();
			record->name_size = data.GetName().size();
			record->type = data.GetType();
			record->global = data.IsGlobal() ? 1 : 0;
			record->session_name = data.GetSessionName().c_str();
			record->session_name_size = data.GetSessionName().size();
			// The fields of a newer header, unknown here, read as unset.
			std::memset(reinterpret_cast<unsigned char*>(record) + sizeof(corvnotif_container), 0,
				record->size - sizeof(corvnotif_container));
			return LastError::Clear();
		}
		catch (...)
		{
			return failed("reading the container record");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_get_file(const corvnotif_notification* notification,
		const char** file_name, size_t* file_name_size)
	{
		corvnotif_status status = CORVNOTIF_OK;
		BorrowedNotification* pLoan = findLoanOfKind(notification, CORVNOTIF_KIND_FILE,
			"corvnotif_get_file needs a file notification, and this is", &status);
		if (!pLoan)
			return status;
		if (!file_name || !file_name_size)
			return badArgument("file_name and file_name_size must both be given");
		const std::string& text = pLoan->As<C_FileNotification>().GetFileName();
		*file_name = text.c_str();
		*file_name_size = text.size();
		return LastError::Clear();
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_get_navigation(const corvnotif_notification* notification,
		const char** notif_id, size_t* notif_id_size)
	{
		corvnotif_status status = CORVNOTIF_OK;
		BorrowedNotification* pLoan = findLoanOfKind(notification, CORVNOTIF_KIND_NAVIGATION,
			"corvnotif_get_navigation needs a navigation notification, and this is", &status);
		if (!pLoan)
			return status;
		if (!notif_id || !notif_id_size)
			return badArgument("notif_id and notif_id_size must both be given");
		const std::string& text = pLoan->As<C_NavigationNotification>().getNotifID();
		*notif_id = text.c_str();
		*notif_id_size = text.size();
		return LastError::Clear();
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_get_session(const corvnotif_notification* notification,
		const char** session_name, size_t* session_name_size, corvnotif_session_state* state)
	{
		corvnotif_status status = CORVNOTIF_OK;
		BorrowedNotification* pLoan = findLoanOfKind(notification, CORVNOTIF_KIND_SESSION,
			"corvnotif_get_session needs a session notification, and this is", &status);
		if (!pLoan)
			return status;
		if (!session_name || !session_name_size || !state)
			return badArgument("session_name, session_name_size and state must all be given");
		try
		{
			const std::string& text = pLoan->ReadOnce(&sessionNameOf);
			C_SessionNotification::E_SessionState sessionState;
			pLoan->As<C_SessionNotification>().GetState(sessionState);
			*session_name = text.c_str();
			*session_name_size = text.size();
			*state = static_cast<corvnotif_session_state>(sessionState);
			return LastError::Clear();
		}
		catch (...)
		{
			return failed("reading the session");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_write_line(const char* tag, const char* text, size_t text_size)
	{
		corvnotif_status status = CORVNOTIF_OK;
		if (!checkText(text, text_size, "text is a null pointer", "text_size overflows the address space", &status))
			return status;
		try
		{
			DebugStream::acqFlux(tag) << std::string(text, text_size) << endl;
			return LastError::Clear();
		}
		catch (...)
		{
			return failed("writing a diagnostic line");
		}
	}

	corvnotif_status CORVNOTIF_CALL corvnotif_lost_lines(uint64_t* count)
	{
		if (!count)
			return badArgument("count is a null pointer");
		*count = DebugStream::LostLines();
		return LastError::Clear();
	}

} // extern "C"
