// The parent project's own diagnostics library, which happens to be called
// DebugStream too.

int parentLogLevel()
{
	return 0;
}
