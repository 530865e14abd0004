//
// LastError.h
//
// Definition of the LastError class. Internal to the C interface.
//

#ifndef LastError_INCLUDED
#define LastError_INCLUDED

#include "corvnotif.h"

class LastError
	/// The calling thread's last error of the C interface: the text that
	/// corvnotif_last_error() gives. Kept in a fixed buffer per thread, so
	/// that recording an error never allocates and never fails.
{
public:
	static corvnotif_status Set(corvnotif_status status, const char* pText, const char* pDetail = nullptr,
		const char* pSeparator = ": ");
		/// Records pText, followed by pSeparator and pDetail when pDetail is
		/// given (cut to the buffer's size), and returns status.
		/// Touches the calling thread's buffer only.

	static corvnotif_status Clear();
		/// Records a success (the empty text) and returns CORVNOTIF_OK.

	static const char* Text();
		/// The text last recorded on the calling thread; never null.
};

#endif // LastError_INCLUDED
