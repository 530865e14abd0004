// The parent project's program: it prints what went through CorvNotif.

#include "ParentRelay.h"

#include <iostream>

int parentLogLevel();

int main()
{
	const std::string received = relayThroughCorvNotif("/tmp/relayed.txt");
	std::cout << "relayed: " << received << "\n";
	return received == "/tmp/relayed.txt" && parentLogLevel() == 0 ? 0 : 1;
}
