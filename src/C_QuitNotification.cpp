//
// C_QuitNotification.cpp
//

#include "C_QuitNotification.h"

C_QuitNotification::C_QuitNotification()
{
}

C_QuitNotification::~C_QuitNotification()
{
}
