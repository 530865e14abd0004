// A host's source built with -fno-rtti: the headers must refuse it.
#include <C_NotificationCenter.h>
#include <C_WorkerThreadInterface.h>
