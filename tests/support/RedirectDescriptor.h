//
// RedirectDescriptor.h
//
// Points one of the process's descriptors at another open file while it
// lives, as a host's dup2() does, then back where it pointed before.
//

#ifndef RedirectDescriptor_INCLUDED
#define RedirectDescriptor_INCLUDED

class RedirectDescriptor
{
public:
	RedirectDescriptor(int fd, int target);
		/// Flushes the C streams, then points fd at what target refers to.
		/// target stays open and the caller's: close it when it is no
		/// longer needed, before or after this object goes.
		/// Throws std::runtime_error if fd cannot be saved or redirected.

	~RedirectDescriptor();
		/// Points fd back where it pointed before.

	RedirectDescriptor(const RedirectDescriptor&) = delete;
	RedirectDescriptor& operator = (const RedirectDescriptor&) = delete;

private:
	const int m_Fd;
	const int m_Saved;
};

#endif // RedirectDescriptor_INCLUDED
