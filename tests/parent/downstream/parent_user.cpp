// Uses the parent's library and, through its PUBLIC link, CorvNotif's headers.

#include <ParentRelay.h>
#include <C_FileNotification.h>

#include <iostream>

int main()
{
	const std::string received = relayThroughCorvNotif("/tmp/downstream.txt");
	std::cout << "relayed: " << received << "\n";
	return received == "/tmp/downstream.txt" ? 0 : 1;
}
